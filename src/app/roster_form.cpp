/*
 * Edits the contacts for alarm messages and the order in which each shift notifies them. Reload
 * reads both lists through the channel into FContacts and FRoster, and Fill draws the tables from
 * them. Selecting a row copies it into the fields below; SaveContact and SaveShift check those
 * fields, store them and call Reload, so the tables show what the database holds. FChosen ties the
 * contact fields to a stored contact, with 0 for a new one. Results of reading and saving go
 * through Said, which sets the message and then calls the caller's function, if there is one.
 */
#include "app/roster_form.h"

#include "data/query_worker.h"
#include "plantdb/roster_store.h"
#include "support/contact_address.h"
#include "support/plain_text.h"
#include "support/plant_clock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The cells are read-only and whole single rows are selected, so a selection stands for one
// record; changes are made in the fields below the table. The parent owns the table.
QTableWidget* NewTable(QWidget* Parent, const char* Name, const QStringList& Headers) {
    auto* t = new QTableWidget(Parent);
    t->setObjectName(QString::fromLatin1(Name));
    t->setColumnCount(static_cast<int>(Headers.size()));
    t->setHorizontalHeaderLabels(Headers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->hide();
    return t;
}

} // namespace

TfmRoster::TfmRoster(QWidget* Parent, TQueryWorker& Worker) : QDialog(Parent), FChannel(Worker.NewChannel()) {
    setObjectName(QStringLiteral("fmRoster"));
    setWindowTitle(QStringLiteral("报警消息的值班名单"));
    resize(820, 520);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("联系人："), this));
    tblContacts = NewTable(this, "tblContacts",
                           {QStringLiteral("名字"), QStringLiteral("邮件"), QStringLiteral("钩子"),
                            QStringLiteral("格式"), QStringLiteral("状态")});
    layout->addWidget(tblContacts, 2);
    auto* contact = new QFormLayout;
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edMail = new QLineEdit(this);
    edMail->setObjectName(QStringLiteral("edMail"));
    edMail->setPlaceholderText(QStringLiteral("lihua@plant.example"));
    edHook = new QLineEdit(this);
    edHook->setObjectName(QStringLiteral("edHook"));
    edHook->setPlaceholderText(QStringLiteral("https://…"));
    cbHookForm = new QComboBox(this);
    cbHookForm->setObjectName(QStringLiteral("cbHookForm"));
    cbHookForm->addItems(
        {QStringLiteral("plain（报警的各项，JSON）"), QStringLiteral("chat（聊天机器人的文本消息）")});
    chkActive = new QCheckBox(QStringLiteral("启用"), this);
    chkActive->setObjectName(QStringLiteral("chkActive"));
    chkActive->setChecked(true);
    btnSaveContact = new QPushButton(QStringLiteral("保存联系人"), this);
    btnSaveContact->setObjectName(QStringLiteral("btnSaveContact"));
    auto* newContact = new QPushButton(QStringLiteral("新联系人"), this);
    auto* contactButtons = new QHBoxLayout;
    contactButtons->addWidget(chkActive);
    contactButtons->addStretch();
    contactButtons->addWidget(newContact);
    contactButtons->addWidget(btnSaveContact);
    contact->addRow(QStringLiteral("名字："), edName);
    contact->addRow(QStringLiteral("邮件："), edMail);
    contact->addRow(QStringLiteral("钩子："), edHook);
    contact->addRow(QStringLiteral("钩子格式："), cbHookForm);
    contact->addRow(contactButtons);
    layout->addLayout(contact);

    layout->addWidget(new QLabel(QStringLiteral("各班次的通知顺序（各位之间用“;”，同一位的联系人之间用“,”，"
                                                "名字后加“≥中”或“≥高”只收该优先级以上）："),
                                 this));
    tblShifts = NewTable(this, "tblShifts", {QStringLiteral("班次开始"), QStringLiteral("通知顺序")});
    layout->addWidget(tblShifts, 1);
    auto* shift = new QHBoxLayout;
    edShift = new QLineEdit(this);
    edShift->setObjectName(QStringLiteral("edShift"));
    edShift->setPlaceholderText(QStringLiteral("08:00"));
    edShift->setMaximumWidth(80);
    edChain = new QLineEdit(this);
    edChain->setObjectName(QStringLiteral("edChain"));
    btnSaveShift = new QPushButton(QStringLiteral("保存班次"), this);
    btnSaveShift->setObjectName(QStringLiteral("btnSaveShift"));
    shift->addWidget(edShift);
    shift->addWidget(edChain, 1);
    shift->addWidget(btnSaveShift);
    layout->addLayout(shift);
    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setTextFormat(Qt::PlainText);
    lbMessage->setWordWrap(true);
    layout->addWidget(lbMessage);

    // The row number is used as an index into FContacts, so the table must keep the order in which
    // Fill wrote it; sorting the view would pick the wrong contact.
    connect(tblContacts, &QTableWidget::itemSelectionChanged, this,
            [this] { ChooseContact(tblContacts->currentRow()); });
    connect(tblShifts, &QTableWidget::itemSelectionChanged, this, [this] {
        const int row = tblShifts->currentRow();
        if (row < 0)
            return;
        // Both fields take the cell texts, which SaveShift later parses again; the start is
        // therefore shown in the same HH:mm form that it expects.
        edShift->setText(tblShifts->item(row, 0)->text());
        edChain->setText(tblShifts->item(row, 1)->text());
    });
    connect(newContact, &QPushButton::clicked, this, [this] {
        // clearSelection leaves the current row as it is, so its signal fills the fields with that
        // contact again. ChooseContact(-1) has to come afterwards to empty them and set FChosen to
        // 0.
        tblContacts->clearSelection();
        ChooseContact(-1);
    });
    connect(btnSaveContact, &QPushButton::clicked, this, [this] { SaveContact(); });
    connect(btnSaveShift, &QPushButton::clicked, this, [this] { SaveShift(); });
    // Comes last because the answer fills the tables and the message label made above.
    Reload();
}

TfmRoster::~TfmRoster() = default;

// An empty Error means success and shows Done. Then receives the same Error and runs last, so it
// may set another message over this one.
void TfmRoster::Said(const QString& Error, const QString& Done,
                     const std::function<void(const QString&)>& Then) {
    lbMessage->setText(Error.isEmpty() ? Done : Error);
    if (Then)
        Then(Error);
}

// Reads contacts and roster in one request. The lists are filled in shared vectors and copied to
// the members only in the answer, so a failed reading leaves the members and tables as they were.
// FKnown then stays unchanged too, and if no reading has succeeded yet, the next one calls
// CreateTables again.
void TfmRoster::Reload(std::function<void(const QString&)> Done) {
    auto contacts = std::make_shared<std::vector<TContact>>();
    auto roster = std::make_shared<std::vector<TRosterEntry>>();
    FChannel->Request(
        [contacts, roster, first = !FKnown](TSQLTransaction& Transaction) {
            // The tables are looked for once, at the first reading.
            if (first)
                RosterStore::CreateTables(Transaction);
            *contacts = RosterStore::Contacts(Transaction);
            *roster = RosterStore::Roster(Transaction);
        },
        [this, contacts, roster, Done](const QString& Error, bool) {
            if (Error.isEmpty()) {
                FContacts = *contacts;
                FRoster = *roster;
                FKnown = true;
                Fill();
            }
            // On success this empties the message; a save passes a Done that puts its own text
            // there afterwards.
            Said(Error, QString(), Done);
        });
}

// Writes contact r to row r, the order ChooseContact relies on. setItem takes ownership and
// deletes the item it replaces, so filling again does not pile up items.
void TfmRoster::Fill() {
    tblContacts->setRowCount(static_cast<int>(FContacts.size()));
    for (int r = 0; r < static_cast<int>(FContacts.size()); ++r) {
        const TContact& c = FContacts[static_cast<size_t>(r)];
        // The table shows the hook as HookWithoutKey returns it, while ChooseContact puts the
        // stored hook in the field, because SaveContact stores whatever the field holds.
        const QStringList texts{PlainLine(c.Name), PlainLine(c.Mail), PlainLine(HookWithoutKey(c.Hook)),
                                c.Hook.isEmpty()                    ? QString()
                                : c.HookKind == THookKind::ChatText ? QStringLiteral("chat")
                                                                    : QStringLiteral("plain"),
                                c.Active ? QStringLiteral("启用") : QStringLiteral("停用")};
        for (int col = 0; col < texts.size(); ++col)
            tblContacts->setItem(r, col, new QTableWidgetItem(texts[col]));
    }
    tblContacts->resizeColumnsToContents();
    // One row for each different start, in the order of first appearance: three entries at 08:00
    // and one at 20:00 give two rows. ChainText then builds the text of a row from the whole
    // roster.
    QList<QTime> shifts;
    for (const TRosterEntry& e : FRoster)
        if (!shifts.contains(e.ShiftStart))
            shifts.append(e.ShiftStart);
    tblShifts->setRowCount(static_cast<int>(shifts.size()));
    for (int r = 0; r < static_cast<int>(shifts.size()); ++r) {
        tblShifts->setItem(r, 0, new QTableWidgetItem(shifts[r].toString(QStringLiteral("HH:mm"))));
        tblShifts->setItem(r, 1, new QTableWidgetItem(PlainLine(ChainText(FRoster, shifts[r], FContacts))));
    }
}

// A row outside the list, such as -1 when nothing is current, prepares the fields for a new
// contact: empty texts, the plain form and active.
void TfmRoster::ChooseContact(int Row) {
    if (Row < 0 || Row >= static_cast<int>(FContacts.size())) {
        FChosen = 0;
        for (QLineEdit* e : {edName, edMail, edHook})
            e->clear();
        cbHookForm->setCurrentIndex(0);
        chkActive->setChecked(true);
        return;
    }
    const TContact& c = FContacts[static_cast<size_t>(Row)];
    // Kept so that the next SaveContact changes this contact instead of adding one.
    FChosen = c.Id;
    edName->setText(c.Name);
    edMail->setText(c.Mail);
    edHook->setText(c.Hook);
    cbHookForm->setCurrentIndex(c.HookKind == THookKind::ChatText ? 1 : 0);
    chkActive->setChecked(c.Active);
}

// The contact is shared between the two functions, so that an Id set while storing can be read
// back in the answer.
void TfmRoster::SaveContact(std::function<void(const QString&)> Done) {
    auto contact = std::make_shared<TContact>();
    contact->Id = FChosen;
    contact->Name = edName->text();
    contact->Mail = edMail->text();
    contact->Hook = edHook->text().trimmed();
    // An empty hook gives None whatever the box shows. Otherwise index 1 is chat and index 0
    // plain, matching the order of the items added in the constructor.
    contact->HookKind = contact->Hook.isEmpty()           ? THookKind::None
                        : cbHookForm->currentIndex() == 1 ? THookKind::ChatText
                                                          : THookKind::Plain;
    contact->Active = chkActive->isChecked();
    // Told at once when it cannot be stored, without asking the server.
    if (const QString refusal = ContactRefusal(*contact); !refusal.isEmpty())
        return Said(refusal, QString(), Done);
    FChannel->Request(
        [contact](TSQLTransaction& Transaction) {
            // The user and the time are taken when the request runs, not when the button is
            // pressed.
            RosterStore::SaveContact(Transaction, *contact, TActor::ThisUser(), PlantNow());
        },
        [this, contact, Done](const QString& Error, bool) {
            // On failure FChosen and the fields stay, so the user can correct them and save again.
            if (!Error.isEmpty())
                return Said(Error, QString(), Done);
            // From here on the fields belong to the stored contact; saving a new contact twice
            // would otherwise send Id 0 again.
            FChosen = contact->Id;
            // The message waits for the reload. If that fails, its error is shown and passed to
            // Done, although the contact has been stored by then.
            Reload([this, contact, Done](const QString& Reloaded) {
                Said(Reloaded, QStringLiteral("联系人 %1 已保存").arg(PlainLine(contact->Name)), Done);
            });
        });
}

// Stores the whole notification order of one shift. The start and the chain are both checked
// first, so input that cannot be read is refused without a request.
void TfmRoster::SaveShift(std::function<void(const QString&)> Done) {
    const QString text = edShift->text().trimmed();
    const QTime shift = QTime::fromString(text, QStringLiteral("HH:mm"));
    // A text such as "25:00" gives an invalid time and stops here.
    if (!shift.isValid())
        return Said(QStringLiteral("班次开始应为 hh:mm（如 08:00）"), QString(), Done);
    QString error;
    // Parsed against FContacts as last read, so a contact just added can be used in a chain only
    // after the reload that follows its saving.
    const std::vector<TRosterEntry> entries = ParseChain(shift, edChain->text(), FContacts, &error);
    if (!error.isEmpty())
        return Said(error, QString(), Done);
    // The start and the parsed entries are captured by value, so later typing in the fields does
    // not change what is stored.
    FChannel->Request(
        [shift, entries](TSQLTransaction& Transaction) {
            RosterStore::SaveShift(Transaction, shift, entries, TActor::ThisUser(), PlantNow());
        },
        [this, shift, Done](const QString& Error, bool) {
            if (!Error.isEmpty())
                return Said(Error, QString(), Done);
            // As with a contact, the success text appears only after the tables have been read
            // again, and an error of that reading takes its place.
            Reload([this, shift, Done](const QString& Reloaded) {
                Said(Reloaded,
                     QStringLiteral("%1 班的通知顺序已保存").arg(shift.toString(QStringLiteral("HH:mm"))),
                     Done);
            });
        });
}
