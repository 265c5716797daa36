#pragma once
// The plant's alarm list ("报警…"): every alarm not yet ended (and those still shelved), the
// unacknowledged high ones first, as the alarm board last read them; from here an alarm is
// acknowledged, shelved for a while with a reason, or commented on, and its machine taken out of
// service or put back. Each step is taken on the stored row and shows on every PC within a poll.

#include "alarm/alarm.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;
class TAlarmBoard;

class TfmAlarms : public QDialog {
    Q_OBJECT
public:
    TfmAlarms(QWidget* Parent, TAlarmBoard& Board);

    // The list as the board holds it.
    void Fill();
    // The alarm of the selected row (Id 0 when none is selected).
    TAlarm Selected() const;
    void Select(qint64 Id);

    // The steps on the selected alarm; the outcome shows in lbMessage (and Done gets it).
    void Acknowledge(const QString& Comment, std::function<void(const QString&)> Done = nullptr);
    void Shelve(int Minutes, const QString& Reason, std::function<void(const QString&)> Done = nullptr);
    void AddComment(const QString& Text, std::function<void(const QString&)> Done = nullptr);
    void TakeMachineOutOfService(const QString& Reason, std::function<void(const QString&)> Done = nullptr);
    // The machine selected among those out of service, else the selected alarm's.
    void PutMachineBack(std::function<void(const QString&)> Done = nullptr);

    // One row's texts: priority, state, workroom, machine, quantity, start ("≤" before the
    // look-back), peak beside its bound, shelving.
    static QStringList RowTexts(const TAlarm& Alarm);

    QTableWidget* tblAlarms;
    // The machines out of service (a machine out of service raises nothing, so it may have no
    // alarm left in the list): 恢复机台 puts the one selected here back.
    QTableWidget* tblOutOfService;
    QLabel* lbMessage;
    QPushButton* btnAcknowledge;
    QPushButton* btnShelve;
    QPushButton* btnComment;
    QPushButton* btnOutOfService;
    QPushButton* btnBackInService;
    QPushButton* btnRoster;
    QPushButton* btnShift;

Q_SIGNALS:
    // "交接班…": the shift of the workroom shown (its figures, notes and handover) is asked for.
    void ShiftAsked();
    // "值班名单…": the roster of the messages is asked for.
    void RosterAsked();

private:
    // Step on the selected alarm; DoneText is said when it was taken.
    void ActOnSelected(std::function<TAlarmStep(TAlarm&, const TActor&, TDateTime)> Step,
                       const QString& DoneText, std::function<void(const QString&)> Done);
    void Said(const QString& Refusal, const QString& Done, const std::function<void(const QString&)>& Then);
    TAlarmBoard& FBoard;
    std::vector<TAlarm> FShown;
};
