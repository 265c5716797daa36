#pragma once
// The plant's alarms: one per excursion of one machine's quantity, with its lifecycle. An alarm
// is raised active and unacknowledged; the excursion's end returns it; an acknowledgement by
// anyone ends a returned alarm and marks an active one. Shelving hides an alarm from notices
// for a while (with a reason, at most eight hours) and ends by itself; a machine out of service
// raises nothing. The functions here decide; the store writes what they decide, each step with
// its line in the append-only log. Pure: no clock, no database, no window.

#include "model/excursions.h"
#include "support/date_time.h"

#include <QString>

#include <optional>

enum class TAlarmState { ActiveUnacked, ActiveAcked, ReturnedUnacked, Ended };
enum class TAlarmPriority { Low, Medium, High };

// "报警中·未确认", "报警中·已确认", "已恢复·未确认", "结束".
QString AlarmStateName(TAlarmState State);
// "低", "中", "高".
QString AlarmPriorityName(TAlarmPriority Priority);

// Who acts: the system user and the computer, as stored plans record them.
struct TActor {
    QString User, Computer;
    // The service itself (its own steps: raising, returning, shelving's end).
    static TActor Service();
    // Whoever runs this program: the system user and computer, as plans record them.
    static TActor ThisUser();
    QString Text() const; // "user@computer"
};

struct TAlarm {
    qint64 Id = 0; // the store's row, 0 before it is stored
    QString Workroom;
    QString Machine; // empty for a flood alarm
    TExcursionQuantity Quantity = TExcursionQuantity::Temperature;
    bool High = true;
    bool Flood = false; // the one alarm that stands for a flood of its workroom
    // The service's own alarm: its messages to a contact (Machine: the contact's name) keep
    // failing; Peak: the failed attempts so far.
    bool Delivery = false;
    TDateTime Start = 0;    // the excursion's true start
    bool StartOpen = false; // it began before the look-back limit: "≤ Start"
    TDateTime End = 0;      // 0 while the excursion lasts
    double Peak = 0, Bound = 0;
    TDateTime PeakTime = 0;
    TAlarmPriority Priority = TAlarmPriority::Low;
    TAlarmState State = TAlarmState::ActiveUnacked;
    bool Notify = true;      // false: raised during a flood, recorded without notices
    bool Chattering = false; // the third raise of its machine and quantity within an hour
    TDateTime ShelvedUntil = 0;
    QString ShelveReason;

    // An alarm of a machine's excursion (not a flood, not the service's own).
    bool OfMachine() const { return !Flood && !Delivery; }
    bool Active() const { return State == TAlarmState::ActiveUnacked || State == TAlarmState::ActiveAcked; }
    bool Acknowledged() const { return State == TAlarmState::ActiveAcked || State == TAlarmState::Ended; }
    bool Shelved() const { return ShelvedUntil != 0; }
};

// The alarm's value beside its bound as lists and messages show it: "40.0℃（高于 35℃）"; for a
// flood "10 分钟内超过 10 条"; for the service's own "连续 3 次发送失败".
QString AlarmValueText(const TAlarm& A);
// What the alarm is of: "温度", "绝对湿度", "报警泛滥" or "消息发送失败".
QString AlarmWhatName(const TAlarm& A);
// The workroom the service's own alarms are listed under.
inline const QString kServiceWorkroom = QStringLiteral("全厂报警服务");

// One line of the alarm log: who did what when, the state before and after, the comment.
struct TAlarmAction {
    TDateTime At = 0;
    TActor By;
    QString Action; // raise, return, acknowledge, shelve, unshelve, comment, priority
    TAlarmState From = TAlarmState::ActiveUnacked, To = TAlarmState::ActiveUnacked;
    QString Comment;
};

// What a step did: the log's line, or why it was refused (nothing changed then).
struct TAlarmStep {
    QString Refusal;
    std::optional<TAlarmAction> Action;
    bool Done() const { return Refusal.isEmpty(); }
};

// Longest shelving, in minutes.
constexpr int kMaxShelveMinutes = 8 * 60;

// The alarm of a new excursion (active, unacknowledged), and its log line.
TAlarmStep Raise(TAlarm& Alarm, TDateTime Now);
// The excursion ended at End: an active alarm returns (an acknowledged one ends).
TAlarmStep Return(TAlarm& Alarm, TDateTime End, TDateTime Now);
TAlarmStep Acknowledge(TAlarm& Alarm, const TActor& By, TDateTime Now, const QString& Comment);
// Hidden until Until (after Now, at most kMaxShelveMinutes later), for a reason.
TAlarmStep Shelve(TAlarm& Alarm, const TActor& By, TDateTime Now, TDateTime Until, const QString& Reason);
TAlarmStep Unshelve(TAlarm& Alarm, const TActor& By, TDateTime Now);
// A shelving whose time has come ends by itself (nothing to do otherwise: no action).
TAlarmStep ShelvingDue(TAlarm& Alarm, TDateTime Now);
TAlarmStep Comment(TAlarm& Alarm, const TActor& By, TDateTime Now, const QString& Text);
// A lasting excursion's priority rises as it grows or lasts; it never falls.
TAlarmStep Reprioritize(TAlarm& Alarm, TAlarmPriority Priority, TDateTime Now);

// An alarm's priority from how far its value went beyond the bound and how long it has lasted.
struct TPriorityRules {
    double TempMedium = 1.0, TempHigh = 3.0;     // degC beyond the bound
    double AbsHumMedium = 1.0, AbsHumHigh = 3.0; // g/m3 beyond the bound
    int MediumMinutes = 30, HighMinutes = 120;   // lasting this long raises it as well
    // The settings file's "报警.温度中" … ("报警.温度高", "报警.绝对湿度中", "报警.绝对湿度高",
    // "报警.中分钟", "报警.高分钟"), each missing or unusable one at its default.
    static TPriorityRules FromSettings();
};
TAlarmPriority PriorityOf(const TPriorityRules& Rules, TExcursionQuantity Quantity, double Excess,
                          int Minutes);

// A reason to put a machine out of service, or to shelve: empty when it will do, else why not.
QString ReasonRefusal(const QString& Reason);

// Floods and chattering, from the raises of the plant in time order. A workroom floods when
// more than kFloodCount alarms are raised within kFloodMinutes: the raise that crosses it
// brings one flood alarm, the raises during the flood are recorded without notices, and the
// flood ends once the last kFloodMinutes hold no more than half the count. A machine's quantity
// raised kChatterCount times within an hour chatters.
class TRaiseCounter {
public:
    static constexpr int kFloodCount = 10;
    static constexpr int kFloodMinutes = 10;
    static constexpr int kChatterCount = 3;

    struct TVerdict {
        // The workroom's flood had calmed down before this raise, at this time: its flood alarm
        // returns then (a raise hours after a flood is no part of it).
        std::optional<TDateTime> FloodEnded;
        bool FloodBegins = false; // raise the workroom's flood alarm now
        bool InFlood = false;     // this raise is recorded without notices
        bool Chattering = false;
    };
    // One raise of Machine's Quantity in Workroom at At.
    TVerdict Note(const QString& Workroom, const QString& Machine, TExcursionQuantity Quantity, TDateTime At);
    // True while Workroom floods.
    bool Flooding(const QString& Workroom) const;
    // The moment Workroom's flood calmed down (its last kFloodMinutes held no more than half of
    // kFloodCount raises) when that is no later than At; nothing while it floods on, or when it
    // does not flood. The flood alarm returns then.
    std::optional<TDateTime> FloodEnds(const QString& Workroom, TDateTime At);

private:
    struct TRoom {
        std::vector<TDateTime> Raises; // the last kFloodMinutes' raises
        bool Flooding = false;
    };
    static void Drop(std::vector<TDateTime>& Times, TDateTime Before);
    QHash<QString, TRoom> FRooms;
    QHash<QString, std::vector<TDateTime>> FChatter; // machine and quantity: the last hour's raises
};
