/*
 * Shows the board's alarms and the machines out of service in two tables and turns button clicks
 * into requests to the board. Fill copies the alarms into FShown and sorts them; row r of
 * tblAlarms then stands for FShown[r], which is how Selected finds the alarm to act on. The click
 * handlers ask for a text or a duration and call the public methods, which pass the work to FBoard
 * with a callback. Said shows the answer and hands it to the caller's Done. The steps do not touch
 * the tables themselves: those are refilled when the board signals Changed.
 */
#include "app/alarm_form.h"

#include "session/alarm_board.h"
#include "support/plain_text.h"
#include "support/plant_clock.h"
#include "support/user_session.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// TDateTime counts days, so a minute is 1/1440 of one: 60 minutes make 60 / 1440, about 0.0417.
constexpr double kMinute = 1.0 / 1440;

QString Stamp(TDateTime Time) {
    return DateTimeToQDateTime(Time).toString(QStringLiteral("MM-dd HH:mm"));
}

// Unacknowledged high first, then by priority, then the newest first.
bool ShownBefore(const TAlarm& A, const TAlarm& B) {
    // The tens place puts unacknowledged high alarms ahead of the rest, and the units place falls
    // as the enum value grows. A priority other than High with value 1 ranks 10 + 1 = 11,
    // acknowledged or not.
    const auto rank = [](const TAlarm& X) {
        return (X.Priority == TAlarmPriority::High && !X.Acknowledged() ? 0 : 1) * 10 +
               (2 - static_cast<int>(X.Priority));
    };
    if (rank(A) != rank(B))
        return rank(A) < rank(B);
    // Strictly greater, as the sort requires: two alarms with the same start are then equal, and
    // stable_sort leaves them in the board's order.
    return A.Start > B.Start;
}

} // namespace

// The widgets are children of the dialog and are deleted with it, while the board is only
// referenced. Both tables and lbMessage must be built before the Fill at the end, which writes to
// them.
TfmAlarms::TfmAlarms(QWidget* Parent, TAlarmBoard& Board) : QDialog(Parent), FBoard(Board) {
    setObjectName(QStringLiteral("fmAlarms"));
    setWindowTitle(QStringLiteral("全厂报警"));
    resize(900, 420);
    auto* layout = new QVBoxLayout(this);
    tblAlarms = new QTableWidget(this);
    tblAlarms->setObjectName(QStringLiteral("tblAlarms"));
    tblAlarms->setColumnCount(8);
    // These captions must keep the order of the texts in RowTexts, since Fill places text c in
    // column c.
    tblAlarms->setHorizontalHeaderLabels(
        {QStringLiteral("优先级"), QStringLiteral("状态"), QStringLiteral("车间"), QStringLiteral("机台"),
         QStringLiteral("量"), QStringLiteral("开始"), QStringLiteral("峰值"), QStringLiteral("搁置")});
    tblAlarms->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblAlarms->setSelectionMode(QAbstractItemView::SingleSelection);
    tblAlarms->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblAlarms->horizontalHeader()->setStretchLastSection(true);
    tblAlarms->verticalHeader()->hide();
    layout->addWidget(tblAlarms, 3);
    auto* outCaption = new QLabel(QStringLiteral("停用的机台："), this);
    layout->addWidget(outCaption);
    tblOutOfService = new QTableWidget(this);
    tblOutOfService->setObjectName(QStringLiteral("tblOutOfService"));
    tblOutOfService->setColumnCount(4);
    tblOutOfService->setHorizontalHeaderLabels({QStringLiteral("机台"), QStringLiteral("原因"),
                                                QStringLiteral("停用人"), QStringLiteral("停用时间")});
    tblOutOfService->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblOutOfService->setSelectionMode(QAbstractItemView::SingleSelection);
    tblOutOfService->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblOutOfService->horizontalHeader()->setStretchLastSection(true);
    tblOutOfService->verticalHeader()->hide();
    layout->addWidget(tblOutOfService, 1);
    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    // A QLabel otherwise guesses whether its text is rich text, and a message can contain a
    // machine's name, which must show as typed.
    lbMessage->setTextFormat(Qt::PlainText);
    layout->addWidget(lbMessage);
    auto* buttons = new QHBoxLayout;
    // Creates a button, names it and appends it to the row, so the order of the calls below is the
    // order on screen.
    const auto button = [&](const QString& Caption, const char* Name) {
        auto* b = new QPushButton(Caption, this);
        b->setObjectName(QString::fromLatin1(Name));
        buttons->addWidget(b);
        return b;
    };
    btnAcknowledge = button(QStringLiteral("确认…"), "btnAcknowledge");
    btnShelve = button(QStringLiteral("搁置…"), "btnShelve");
    btnComment = button(QStringLiteral("备注…"), "btnComment");
    btnOutOfService = button(QStringLiteral("停用机台…"), "btnOutOfService");
    btnBackInService = button(QStringLiteral("恢复机台"), "btnBackInService");
    buttons->addStretch();
    btnShift = button(QStringLiteral("交接班…"), "btnShift");
    btnRoster = button(QStringLiteral("值班名单…"), "btnRoster");
    layout->addLayout(buttons);

    connect(btnAcknowledge, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString comment =
            QInputDialog::getText(this, QStringLiteral("确认报警"), QStringLiteral("备注（可不填）："),
                                  QLineEdit::Normal, QString(), &ok);
        // ok tells a cancelled box from an empty comment: both return an empty string, but an
        // empty comment still acknowledges.
        if (ok)
            Acknowledge(comment);
    });
    connect(btnShelve, &QPushButton::clicked, this, [this] {
        bool ok = false;
        // Starts at 60 minutes and moves in steps of 5, from 5 up to kMaxShelveMinutes.
        const int minutes = QInputDialog::getInt(this, QStringLiteral("搁置报警"),
                                                 QStringLiteral("搁置多少分钟（最长 480）："), 60, 5,
                                                 kMaxShelveMinutes, 5, &ok);
        // Cancelling the duration skips the question for the reason; cancelling either box leaves
        // the alarm untouched.
        if (!ok)
            return;
        const QString reason = QInputDialog::getText(
            this, QStringLiteral("搁置报警"), QStringLiteral("原因："), QLineEdit::Normal, QString(), &ok);
        if (ok)
            Shelve(minutes, reason);
    });
    connect(btnComment, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("备注"), QStringLiteral("备注："),
                                                   QLineEdit::Normal, QString(), &ok);
        if (ok)
            AddComment(text);
    });
    connect(btnOutOfService, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString reason = QInputDialog::getText(
            this, QStringLiteral("停用机台"),
            QStringLiteral("停用 %1 的报警（例如传感器坏了），原因：").arg(PlainLine(Selected().Machine)),
            QLineEdit::Normal, QString(), &ok);
        if (ok)
            TakeMachineOutOfService(reason);
    });
    // The lambda drops the bool that clicked carries and leaves Done at its default, so the
    // outcome shows in lbMessage alone.
    connect(btnBackInService, &QPushButton::clicked, this, [this] { PutMachineBack(); });
    connect(btnRoster, &QPushButton::clicked, this, &TfmAlarms::RosterAsked);
    connect(btnShift, &QPushButton::clicked, this, &TfmAlarms::ShiftAsked);
    // With this as the context object, Qt drops the connection when the dialog is destroyed, so a
    // later change of the board does not call into it.
    connect(&FBoard, &TAlarmBoard::Changed, this, [this] { Fill(); });
    Fill();
}

// Returns one text per column of tblAlarms, in column order. A flood alarm shows a dash in place
// of a machine, and an alarm that is not shelved leaves the last column empty.
QStringList TfmAlarms::RowTexts(const TAlarm& A) {
    const QString peak = AlarmValueText(A);
    QString state = AlarmStateName(A.State);
    if (A.Chattering)
        state += QStringLiteral("（反复）");
    return {AlarmPriorityName(A.Priority),
            state,
            PlainLine(A.Workroom),
            A.Flood ? QStringLiteral("—") : PlainLine(A.Machine),
            AlarmWhatName(A),
            (A.StartOpen ? QStringLiteral("≤") : QString()) + Stamp(A.Start),
            peak,
            A.Shelved() ? QStringLiteral("至 %1：%2").arg(Stamp(A.ShelvedUntil), PlainLine(A.ShelveReason))
                        : QString()};
}

void TfmAlarms::Fill() {
    // Read before FShown is replaced, because Selected looks the current row up in the old list.
    // The Id, unlike the row number, still finds the alarm after a new sort.
    const qint64 selected = Selected().Id;
    FShown = FBoard.Alarms();
    // Sorts the dialog's own copy. The table must not be sorted separately, or its rows would no
    // longer match the FShown indexes.
    std::stable_sort(FShown.begin(), FShown.end(), ShownBefore);
    tblAlarms->setRowCount(static_cast<int>(FShown.size()));
    for (int r = 0; r < static_cast<int>(FShown.size()); ++r) {
        const QStringList texts = RowTexts(FShown[static_cast<size_t>(r)]);
        for (int c = 0; c < texts.size(); ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            // The same condition gives ShownBefore its lowest ranks, so the red rows are the ones
            // at the top.
            if (FShown[static_cast<size_t>(r)].Priority == TAlarmPriority::High &&
                !FShown[static_cast<size_t>(r)].Acknowledged())
                item->setForeground(QColor(215, 0, 0));
            // The table takes ownership of the item and deletes the one it replaces, so refilling
            // existing rows leaks nothing.
            tblAlarms->setItem(r, c, item);
        }
    }
    tblAlarms->resizeColumnsToContents();
    Select(selected);
    // No copy is kept here: PutMachineBack uses the row number directly in FBoard.OutOfService(),
    // so this table has to be refilled whenever that list changes.
    const std::vector<AlarmStore::TOutOfService>& out = FBoard.OutOfService();
    tblOutOfService->setRowCount(static_cast<int>(out.size()));
    for (int r = 0; r < static_cast<int>(out.size()); ++r) {
        const AlarmStore::TOutOfService& m = out[static_cast<size_t>(r)];
        const QStringList texts{PlainLine(m.Machine), PlainLine(m.Reason), PlainLine(m.By.Text()),
                                Stamp(m.Since)};
        for (int c = 0; c < texts.size(); ++c)
            tblOutOfService->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
    tblOutOfService->resizeColumnsToContents();
    if (FShown.empty())
        lbMessage->setText(QStringLiteral("没有未结束的报警"));
}

// Returns a copy, which stays valid when a later Fill replaces FShown. With no current row,
// currentRow is -1 and the result is a default TAlarm, so callers test Id before using it.
TAlarm TfmAlarms::Selected() const {
    const int row = tblAlarms->currentRow();
    return row >= 0 && row < static_cast<int>(FShown.size()) ? FShown[static_cast<size_t>(row)] : TAlarm();
}

void TfmAlarms::Select(qint64 Id) {
    for (int r = 0; r < static_cast<int>(FShown.size()); ++r)
        if (FShown[static_cast<size_t>(r)].Id == Id && Id != 0) {
            tblAlarms->selectRow(r);
            return;
        }
    // With no current row, as on the first fill, the top alarm is taken, which is the most
    // pressing one by ShownBefore.
    if (!FShown.empty() && tblAlarms->currentRow() < 0)
        tblAlarms->selectRow(0);
}

// An empty Refusal means the step was taken and Done is shown. Then receives the Refusal in both
// cases, so its caller also reads empty as success; it may be null.
void TfmAlarms::Said(const QString& Refusal, const QString& Done,
                     const std::function<void(const QString&)>& Then) {
    lbMessage->setText(Refusal.isEmpty() ? Done : Refusal);
    if (Then)
        Then(Refusal);
}

// Shared path of acknowledging, shelving and commenting. The Step works on the alarm the board
// passes to it, not on the copy in the list, which can be older; only the Id is taken from the
// selection.
void TfmAlarms::ActOnSelected(std::function<TAlarmStep(TAlarm&, const TActor&, TDateTime)> Step,
                              const QString& DoneText, std::function<void(const QString&)> Done) {
    const TAlarm a = Selected();
    // Nothing is sent to the board without a selection, but Done is still called, with this
    // message as the refusal.
    if (a.Id == 0)
        return Said(QStringLiteral("请先选一条报警"), QString(), Done);
    // Taken on the stored row, by this PC's user at the plant's time.
    FBoard.Act(
        a.Id,
        [me = TActor::ThisUser(), Step = std::move(Step)](TAlarm& A) { return Step(A, me, PlantNow()); },
        [this, Done, DoneText](const QString& R) { Said(R, DoneText, Done); });
}

void TfmAlarms::Acknowledge(const QString& Comment, std::function<void(const QString&)> Done) {
    // The leading :: picks the free function that changes the alarm; without it the name would
    // find this class's own method. Shelve and AddComment do the same.
    ActOnSelected(
        [Comment](TAlarm& A, const TActor& By, TDateTime Now) { return ::Acknowledge(A, By, Now, Comment); },
        QStringLiteral("已确认"), std::move(Done));
}

void TfmAlarms::Shelve(int Minutes, const QString& Reason, std::function<void(const QString&)> Done) {
    ActOnSelected(
        [Minutes, Reason](TAlarm& A, const TActor& By, TDateTime Now) {
            // The end is counted from the Now given when the step runs, not from the click: 90
            // minutes add 90 / 1440 = 0.0625 day. Minutes is not checked here; for clicks, the
            // input box sets the range.
            return ::Shelve(A, By, Now, Now + Minutes * kMinute, Reason);
        },
        QStringLiteral("已搁置 %1 分钟").arg(Minutes), std::move(Done));
}

void TfmAlarms::AddComment(const QString& Text, std::function<void(const QString&)> Done) {
    ActOnSelected([Text](TAlarm& A, const TActor& By, TDateTime Now) { return ::Comment(A, By, Now, Text); },
                  QStringLiteral("备注已记下"), std::move(Done));
}

// Works on the machine and not on the alarm, so it bypasses ActOnSelected and sends the board a
// machine name instead of an alarm Id.
void TfmAlarms::TakeMachineOutOfService(const QString& Reason, std::function<void(const QString&)> Done) {
    const TAlarm a = Selected();
    // An alarm that is not of a machine is refused as well, since there would be no machine to
    // take out.
    if (a.Id == 0 || !a.OfMachine())
        return Said(QStringLiteral("请先选一台机台的报警"), QString(), Done);
    // The name is copied into the callback, so the message names the machine the request was for
    // even if the selection has moved by the time the board answers.
    FBoard.TakeOutOfService(
        a.Machine, TActor::ThisUser(), Reason, [this, Done, m = a.Machine](const QString& R) {
            Said(R, QStringLiteral("机台 %1 已停用：它的超限不再报警，直到恢复").arg(PlainLine(m)), Done);
        });
}

void TfmAlarms::PutMachineBack(std::function<void(const QString&)> Done) {
    QString machine;
    // A row current in tblOutOfService wins over the selected alarm. The alarm is consulted only
    // when that table has no usable row, and then only if it belongs to a machine.
    const int row = tblOutOfService->currentRow();
    if (row >= 0 && row < static_cast<int>(FBoard.OutOfService().size()))
        machine = FBoard.OutOfService()[static_cast<size_t>(row)].Machine;
    else if (const TAlarm a = Selected(); a.Id != 0 && a.OfMachine())
        machine = a.Machine;
    // Reached with an empty name when neither table gave a machine; the board is not called, and
    // Done gets the refusal.
    if (machine.isEmpty())
        return Said(QStringLiteral("请先选一台停用的机台"), QString(), Done);
    FBoard.PutBackInService(machine, TActor::ThisUser(), [this, Done, m = machine](const QString& R) {
        Said(R, QStringLiteral("机台 %1 已恢复报警").arg(PlainLine(m)), Done);
    });
}
