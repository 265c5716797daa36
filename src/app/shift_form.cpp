/*
 * Lets a shift leader pick a shift, see its alarm figures, keep its notes and write or sign its
 * handover. The chosen entry of cbShift fixes the period, and Reload reads that period's records
 * through FChannel into FRecords and FDraft, from which Fill redraws the widgets. A change is
 * first checked in the window, then stored by a request, and its reply goes through Stored, which
 * reads the shift again before the result is shown. FRecords, FDraft and FChosenNote are changed
 * only in the window's methods and reply callbacks; the database steps work on captured copies or
 * shared objects. An empty error text means success throughout.
 */
#include "app/shift_form.h"

#include "data/query_worker.h"
#include "plantdb/shift_store.h"
#include "report/shift_report.h"
#include "support/plain_text.h"
#include "support/plant_clock.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace {

// Counts the finished shifts only: the constructor gathers one entry more, seven in all, because
// the shift under way comes first.
constexpr int kShiftsOffered = 6;

} // namespace

// The plan is copied into FPlan, so later requests do not depend on the caller's object. The shift
// list has to be filled before anything calls From or To, which read its current entry; the first
// ChooseNote and Reload therefore come last.
TfmShift::TfmShift(QWidget* Parent, TQueryWorker& Worker, const TRoomPlan& Plan, TDateTime Now)
    : QDialog(Parent), FChannel(Worker.NewChannel()), FPlan(Plan) {
    setObjectName(QStringLiteral("fmShift"));
    setWindowTitle(QStringLiteral("%1 交接班").arg(PlainLine(Plan.Workroom)));
    resize(860, 760);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("班次："), this));
    cbShift = new QComboBox(this);
    cbShift->setObjectName(QStringLiteral("cbShift"));
    // The shift under way and the last whole ones, newest first (each one's start is the end of
    // the one before it); the one whose end is nearest to Now is chosen: a leader hands over
    // just before or just after it.
    const QList<QTime> starts = ShiftStarts();
    std::vector<std::pair<TDateTime, TDateTime>> shifts;
    // TDateTime counts days, so the search starts a day ahead, when the shift under way will be
    // whole. With starts at 08:00 and 20:00 and Now at 19:50, the first find begins at 20:00 today
    // and is skipped; the next, 08:00 to 20:00, contains Now and becomes entry 0.
    for (TDateTime at = Now + 1; shifts.size() < kShiftsOffered + 1;) {
        TDateTime from = 0, to = 0;
        LastWholeShift(at, starts, from, to);
        // A shift that has not begun yet is passed over, but the search still steps back from its
        // start.
        if (from <= Now)
            shifts.emplace_back(from, to);
        // Moving to the start just found makes the next call return the shift ending there;
        // without this step the loop would find the same shift forever.
        at = from;
    }
    int nearest = 0;
    for (int k = 0; k < static_cast<int>(shifts.size()); ++k) {
        // Only entry 0 can end after Now, so at most one entry gets the mark for the current
        // shift.
        const auto& [from, to] = shifts[static_cast<size_t>(k)];
        cbShift->addItem(
            QStringLiteral("%1 ～ %2%3")
                .arg(MinuteText(from), MinuteText(to), to > Now ? QStringLiteral("（本班）") : QString()),
            QVariant::fromValue(from));
        // The start is the entry's ordinary data and the end lies one role further; From and To
        // read them back by these same roles.
        cbShift->setItemData(k, QVariant::fromValue(to), Qt::UserRole + 1);
        // Compares the ends only. At 20:10 with starts at 08:00 and 20:00, the running shift ends
        // 11 h 50 min away and the previous one ended 10 minutes ago, so entry 1 wins. On a tie
        // the newer shift stays chosen, as the comparison is strict.
        if (std::abs(to - Now) < std::abs(shifts[static_cast<size_t>(nearest)].second - Now))
            nearest = k;
    }
    cbShift->setCurrentIndex(nearest);
    top->addWidget(cbShift, 1);
    layout->addLayout(top);

    layout->addWidget(new QLabel(QStringLiteral("本班报警："), this));
    lbFigures = new QLabel(this);
    lbFigures->setObjectName(QStringLiteral("lbFigures"));
    // A QLabel left to itself guesses whether its text is rich text; the fixed format shows markup
    // characters in the records as they are.
    lbFigures->setTextFormat(Qt::PlainText);
    lbFigures->setWordWrap(true);
    lbFigures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lbFigures);

    layout->addWidget(new QLabel(QStringLiteral("本班备注（画在这段时间的温湿度场上）："), this));
    tblNotes = new QTableWidget(this);
    tblNotes->setObjectName(QStringLiteral("tblNotes"));
    tblNotes->setColumnCount(4);
    tblNotes->setHorizontalHeaderLabels({QStringLiteral("编号"), QStringLiteral("备注"),
                                         QStringLiteral("写入人"), QStringLiteral("写入时间")});
    tblNotes->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, because FChosenNote holds a single Id and the selection handler passes on
    // just the current row.
    tblNotes->setSelectionMode(QAbstractItemView::SingleSelection);
    tblNotes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblNotes->horizontalHeader()->setStretchLastSection(true);
    tblNotes->verticalHeader()->hide();
    layout->addWidget(tblNotes, 1);
    auto* note = new QFormLayout;
    cbMachine = new QComboBox(this);
    cbMachine->setObjectName(QStringLiteral("cbMachine"));
    // The shown name is passed through PlainLine, while the item's data keeps the trimmed name
    // itself. SaveNote, ChooseNote and NoteAt match on that data, so it must stay trimmed the same
    // way.
    for (const TPlanMachine& m : Plan.Machines)
        cbMachine->addItem(PlainLine(m.Name.trimmed()), m.Name.trimmed());
    dteFrom = new QDateTimeEdit(this);
    dteFrom->setObjectName(QStringLiteral("dteFrom"));
    dteTo = new QDateTimeEdit(this);
    dteTo->setObjectName(QStringLiteral("dteTo"));
    for (QDateTimeEdit* e : {dteFrom, dteTo})
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm"));
    auto* span = new QHBoxLayout;
    span->addWidget(dteFrom);
    span->addWidget(new QLabel(QStringLiteral("～"), this));
    span->addWidget(dteTo);
    span->addStretch();
    edNote = new QLineEdit(this);
    edNote->setObjectName(QStringLiteral("edNote"));
    edNote->setPlaceholderText(QStringLiteral("空调检修"));
    edNote->setMaxLength(kMaxNoteChars);
    auto* newNote = new QPushButton(QStringLiteral("新备注"), this);
    btnSaveNote = new QPushButton(QStringLiteral("保存备注"), this);
    btnSaveNote->setObjectName(QStringLiteral("btnSaveNote"));
    btnRemoveNote = new QPushButton(QStringLiteral("删除备注"), this);
    btnRemoveNote->setObjectName(QStringLiteral("btnRemoveNote"));
    auto* noteButtons = new QHBoxLayout;
    noteButtons->addStretch();
    noteButtons->addWidget(newNote);
    noteButtons->addWidget(btnRemoveNote);
    noteButtons->addWidget(btnSaveNote);
    note->addRow(QStringLiteral("机台："), cbMachine);
    note->addRow(QStringLiteral("时间："), span);
    note->addRow(QStringLiteral("内容："), edNote);
    note->addRow(noteButtons);
    layout->addLayout(note);

    layout->addWidget(
        new QLabel(QStringLiteral("交接（程序已填好所知的情况；写好后不能再改，由接班的人签收）："), this));
    edHandover = new QPlainTextEdit(this);
    edHandover->setObjectName(QStringLiteral("edHandover"));
    layout->addWidget(edHandover, 2);
    lbHandover = new QLabel(this);
    lbHandover->setObjectName(QStringLiteral("lbHandover"));
    lbHandover->setTextFormat(Qt::PlainText);
    lbHandover->setWordWrap(true);
    layout->addWidget(lbHandover);
    auto* handover = new QHBoxLayout;
    edComment = new QLineEdit(this);
    edComment->setObjectName(QStringLiteral("edComment"));
    edComment->setPlaceholderText(QStringLiteral("签收意见（可不填）"));
    edComment->setMaxLength(500);
    btnWrite = new QPushButton(QStringLiteral("写交接"), this);
    btnWrite->setObjectName(QStringLiteral("btnWrite"));
    btnSign = new QPushButton(QStringLiteral("签收"), this);
    btnSign->setObjectName(QStringLiteral("btnSign"));
    handover->addWidget(edComment, 1);
    handover->addWidget(btnWrite);
    handover->addWidget(btnSign);
    layout->addLayout(handover);
    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setTextFormat(Qt::PlainText);
    lbMessage->setWordWrap(true);
    layout->addWidget(lbMessage);

    // Connected after the list is filled and its entry chosen, so those index changes start no
    // reading of their own; the single Reload at the end of the constructor does the first one.
    connect(cbShift, &QComboBox::currentIndexChanged, this, [this] { Reload(); });
    connect(tblNotes, &QTableWidget::itemSelectionChanged, this,
            [this] { ChooseNote(tblNotes->currentRow()); });
    connect(newNote, &QPushButton::clicked, this, [this] {
        // Clearing the selection leaves the table's current row in place, and the selection
        // handler then fills the fields from that row again. ChooseNote(-1) must therefore come
        // after it, or the old note would stay chosen.
        tblNotes->clearSelection();
        ChooseNote(-1);
    });
    connect(btnSaveNote, &QPushButton::clicked, this, [this] { SaveNote(); });
    connect(btnRemoveNote, &QPushButton::clicked, this, [this] { RemoveNote(); });
    connect(btnWrite, &QPushButton::clicked, this, [this] { WriteHandover(); });
    connect(btnSign, &QPushButton::clicked, this, [this] { SignHandover(); });
    // Gives the time fields the chosen shift's span and sets the form to a new note before any
    // records have arrived.
    ChooseNote(-1);
    Reload();
}

// Defined here because the header only forward-declares TQueryChannel, and the unique_ptr needs
// the complete type to delete it.
TfmShift::~TfmShift() = default;

TDateTime TfmShift::From() const {
    return cbShift->currentData().toDouble();
}

TDateTime TfmShift::To() const {
    return cbShift->currentData(Qt::UserRole + 1).toDouble();
}

// Shows the error, or Done when there is none, and then hands the error text to Then; Then never
// receives the success message.
void TfmShift::Said(const QString& Error, const QString& Done,
                    const std::function<void(const QString&)>& Then) {
    lbMessage->setText(Error.isEmpty() ? Done : Error);
    if (Then)
        Then(Error);
}

void TfmShift::Stored(const QString& Error, const QString& Done,
                      const std::function<void(const QString&)>& Then) {
    // A refused or failed store skips the reading, so what the user typed stays in the fields for
    // another try.
    if (!Error.isEmpty())
        return Said(Error, QString(), Then);
    // Reload's own reply blanks lbMessage before it calls this callback, so the success message
    // has to be set here, afterwards. Then gets the outcome of the reading: if the store succeeded
    // but the reading failed, it receives the reading's error.
    Reload([this, Done, Then](const QString& Reloaded) { Said(Reloaded, Done, Then); });
}

// The results travel in shared objects that the database step fills and the reply moves into the
// members. Period, plan and first-time flag are captured when the request is made, so a shift
// chosen meanwhile does not alter a request already queued.
void TfmShift::Reload(std::function<void(const QString&)> Done) {
    auto records = std::make_shared<TShiftRecords>();
    auto draft = std::make_shared<QString>();
    FChannel->Request(
        [records, draft, plan = FPlan, from = From(), to = To(),
         first = !FKnown](TSQLTransaction& Transaction) {
            // The tables are looked for once, at the first reading.
            if (first)
                ShiftStore::CreateTables(Transaction);
            *records = ShiftStore::Records(Transaction, plan.Workroom, PlanMachineNames(plan), from, to);
            // The draft is worked out only while the shift has no handover; otherwise it stays
            // empty, and Fill shows the written text instead.
            if (records->Handovers.empty())
                *draft = HandoverDraft(ShiftStore::HandoverFacts(Transaction, plan, from, to));
        },
        [this, records, draft, Done](const QString& Error, bool) {
            if (Error.isEmpty()) {
                // The records must be replaced before Fill runs: resizing the table can change the
                // selection, and ChooseNote then looks up the row in FRecords.Notes. On an error
                // the members and the display keep their former content.
                FRecords = std::move(*records);
                FDraft = *draft;
                // Set only by a successful reading, so after a failed first one the next request
                // looks for the tables again.
                FKnown = true;
                Fill();
            }
            Said(Error, QString(), Done);
        });
}

// Puts note r in row r, an order ChooseNote relies on when it turns a row into a note. Sorting the
// table would break that link.
void TfmShift::Fill() {
    QStringList figures = AlarmFiguresLines(FRecords.Alarms);
    if (!FRecords.Unreadable.isEmpty())
        figures.prepend(FRecords.Unreadable);
    lbFigures->setText(figures.join(QLatin1Char('\n')));
    tblNotes->setRowCount(static_cast<int>(FRecords.Notes.size()));
    for (int r = 0; r < static_cast<int>(FRecords.Notes.size()); ++r) {
        const TFloorNote& n = FRecords.Notes[static_cast<size_t>(r)];
        const QStringList texts{QString::number(n.Id), PlainLine(NoteLabel(n)), PlainLine(n.By.Text()),
                                MinuteText(n.At)};
        for (int c = 0; c < texts.size(); ++c)
            tblNotes->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
    tblNotes->resizeColumnsToContents();
    // The shift's handover once written (never changed again), else the draft to write.
    const THandover* written = FRecords.Handovers.empty() ? nullptr : &FRecords.Handovers.back();
    edHandover->setReadOnly(written != nullptr);
    edHandover->setPlainText(written ? written->Text : FDraft);
    btnWrite->setEnabled(!written);
    // Signing needs a handover that is written and not yet signed, while writing needs none at
    // all, so the two buttons are never enabled together.
    btnSign->setEnabled(written && !written->Signed());
    edComment->setEnabled(written && !written->Signed());
    if (!written)
        lbHandover->setText(QStringLiteral("本班还没有写交接。"));
    else
        lbHandover->setText(
            QStringLiteral("%1 于 %2 写交接；%3")
                .arg(PlainLine(written->WrittenBy.Text()), MinuteText(written->WrittenAt),
                     written->Signed()
                         ? QStringLiteral("%1 于 %2 签收%3")
                               .arg(PlainLine(written->SignedBy.Text()), MinuteText(written->SignedAt),
                                    written->SignComment.isEmpty()
                                        ? QString()
                                        : QStringLiteral("，意见：") + PlainLine(written->SignComment))
                         : QStringLiteral("尚未签收")));
}

// Any row outside the list, not just -1, gives a new note: FChosenNote becomes 0, the text is
// emptied and the span is set to the whole shift, while the machine chosen stays.
void TfmShift::ChooseNote(int Row) {
    const bool known = Row >= 0 && Row < static_cast<int>(FRecords.Notes.size());
    btnRemoveNote->setEnabled(known);
    if (!known) {
        FChosenNote = 0;
        edNote->clear();
        dteFrom->setDateTime(DateTimeToQDateTime(From()));
        dteTo->setDateTime(DateTimeToQDateTime(To()));
        return;
    }
    const TFloorNote& n = FRecords.Notes[static_cast<size_t>(Row)];
    FChosenNote = n.Id;
    // Takes the stored text rather than the PlainLine form in the table, because SaveNote writes
    // this field back.
    edNote->setText(n.Text);
    dteFrom->setDateTime(DateTimeToQDateTime(n.From));
    dteTo->setDateTime(DateTimeToQDateTime(n.To));
    if (const int i = cbMachine->findData(n.Machine); i >= 0)
        cbMachine->setCurrentIndex(i);
}

void TfmShift::NoteAt(const QString& Machine) {
    // The selection goes first, since clearing it can refill the fields from the current row;
    // ChooseNote(-1) then empties them. A machine that is not in the list leaves the previous
    // choice.
    tblNotes->clearSelection();
    ChooseNote(-1);
    if (const int i = cbMachine->findData(Machine); i >= 0)
        cbMachine->setCurrentIndex(i);
    edNote->setFocus();
}

// FChosenNote decides between the two ways of storing: 0 adds a note, another value edits the note
// with that Id. The position is not typed but taken from the plan's machine whose trimmed name
// matches the chosen entry.
void TfmShift::SaveNote(std::function<void(const QString&)> Done) {
    auto note = std::make_shared<TFloorNote>();
    note->Id = FChosenNote;
    note->Workroom = FPlan.Workroom;
    note->Machine = cbMachine->currentData().toString();
    for (const TPlanMachine& m : FPlan.Machines)
        if (m.Name.trimmed() == note->Machine) {
            note->X = MachineX(FPlan, m);
            note->Y = m.Y;
        }
    note->From = QDateTimeToDateTime(dteFrom->dateTime());
    note->To = QDateTimeToDateTime(dteTo->dateTime());
    note->Text = edNote->text();
    // Told at once when it cannot be stored, without asking the server.
    if (const QString refusal = NoteRefusal(*note); !refusal.isEmpty())
        return Said(refusal, QString(), Done);
    FChannel->Request(
        [note](TSQLTransaction& Transaction) {
            // User and time are taken when the step runs, so the time recorded is that of storing
            // and not of the click.
            if (note->Id == 0)
                ShiftStore::AddNote(Transaction, *note, TActor::ThisUser(), PlantNow());
            else
                ShiftStore::EditNote(Transaction, *note, TActor::ThisUser(), PlantNow());
        },
        [this, note, Done](const QString& Error, bool) {
            if (Error.isEmpty()) {
                // The reply reads the Id from the same object the database step worked on; while
                // it is not 0, saving the fields again edits that note instead of adding another.
                FChosenNote = note->Id;
                // Emitted before the shift is read again, so listeners learn of the stored note
                // even if that reading fails.
                Q_EMIT NoteStored(*note);
            }
            Stored(Error, QStringLiteral("备注 %1 已保存").arg(note->Id), Done);
        });
}

void TfmShift::RemoveNote(std::function<void(const QString&)> Done) {
    if (FChosenNote == 0)
        return Said(QStringLiteral("请先在列表里选一条备注"), QString(), Done);
    // Copies the note now, because FRecords may have been replaced by the time the reply comes;
    // the signal then still carries its full content, marked as removed.
    auto note = std::make_shared<TFloorNote>();
    for (const TFloorNote& n : FRecords.Notes)
        if (n.Id == FChosenNote)
            *note = n;
    FChannel->Request(
        [id = FChosenNote](TSQLTransaction& Transaction) {
            ShiftStore::RemoveNote(Transaction, id, TActor::ThisUser(), PlantNow());
        },
        [this, note, Done](const QString& Error, bool) {
            if (Error.isEmpty()) {
                note->Removed = true;
                Q_EMIT NoteStored(*note);
                // The removed note must not stay chosen, or the next save would try to edit it.
                FChosenNote = 0;
            }
            Stored(Error, QStringLiteral("备注 %1 已删除（修改记录保留）").arg(note->Id), Done);
        });
}

// Takes the text as it stands in the editor, draft or reworked, and checks it before asking the
// server. Once stored, the new reading finds the handover, and Fill locks the editor and enables
// signing.
void TfmShift::WriteHandover(std::function<void(const QString&)> Done) {
    auto handover = std::make_shared<THandover>();
    handover->Workroom = FPlan.Workroom;
    handover->From = From();
    handover->To = To();
    handover->Text = edHandover->toPlainText();
    if (const QString refusal = HandoverRefusal(handover->Text); !refusal.isEmpty())
        return Said(refusal, QString(), Done);
    FChannel->Request(
        [handover](TSQLTransaction& Transaction) {
            ShiftStore::WriteHandover(Transaction, *handover, TActor::ThisUser(), PlantNow());
        },
        [this, Done](const QString& Error, bool) {
            Stored(Error, QStringLiteral("交接已写好，等接班的人签收"), Done);
        });
}

void TfmShift::SignHandover(std::function<void(const QString&)> Done) {
    if (FRecords.Handovers.empty())
        return Said(QStringLiteral("这个班还没有写交接"), QString(), Done);
    const THandover& h = FRecords.Handovers.back();
    // The user is fixed here, unlike in the other changes, so that the person SignRefusal checked
    // is the very one recorded as signer.
    const TActor by = TActor::ThisUser();
    if (const QString refusal = SignRefusal(h, by); !refusal.isEmpty())
        return Said(refusal, QString(), Done);
    FChannel->Request(
        [id = h.Id, by, comment = edComment->text()](TSQLTransaction& Transaction) {
            ShiftStore::SignHandover(Transaction, id, by, PlantNow(), comment);
        },
        [this, Done](const QString& Error, bool) { Stored(Error, QStringLiteral("交接已签收"), Done); });
}
