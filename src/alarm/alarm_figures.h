#pragma once
// The alarm figures of a workroom over a span (a shift), from its alarms and their log as the
// tables keep them: what was raised and when, who acknowledged what after how long, what was
// still open, shelved or out of service at the end, and the load figures a plant judges its
// alarms by: alarms per 10 minutes (about one is manageable), the share of time in flood (under
// 1 %), the ten most frequent, the chattering ones and the standing ones (active over 24 h),
// and the mean time to acknowledge. A raise counts in the span its annunciation falls in (its
// raise line); a state at the end is the one the log had reached by then, so that the report of
// a past shift says what that shift saw. Pure: no database.

#include "alarm/alarm.h"

#include <QString>
#include <QStringList>

#include <vector>

// An alarm with its log, oldest line first.
struct TLoggedAlarm {
    TAlarm Alarm;
    std::vector<TAlarmAction> Log;
    // The time of its raise line (its start when the log has none).
    TDateTime RaisedAt() const;
    // Its state once every line before Time had been written (active and unacknowledged before
    // its raise).
    TAlarmState StateAt(TDateTime Time) const;
    // The first acknowledgement's line, or null.
    const TAlarmAction* FirstAcknowledgement() const;
};

// A step on a machine (out of service, back in service), as the log keeps it.
struct TMachineStep {
    QString Machine;
    TAlarmAction Action;
};

struct TAlarmHistory {
    std::vector<TLoggedAlarm> Alarms; // of one workroom, machines' and floods'
    std::vector<TMachineStep> MachineSteps;
};

// The alarms of one machine's quantity and direction, counted.
struct TAlarmCount {
    QString Machine;
    QString What; // "温度高", "绝对湿度低"
    int Count = 0;
};

struct TAcknowledger {
    QString By; // "user@computer"
    int Count = 0;
    double MeanMinutes = 0; // from raise to acknowledgement
};

// An alarm as the report lists it.
struct TAlarmRow {
    TAlarm Alarm;
    TDateTime RaisedAt = 0;
    QString AckedBy;        // empty while not acknowledged by the span's end
    double AckMinutes = -1; // from raise to acknowledgement; -1 without
    TAlarmState StateAtEnd = TAlarmState::ActiveUnacked;
    bool ShelvedInSpan = false;
};

struct TAlarmFigures {
    TDateTime From = 0, To = 0;
    int Raised = 0;                     // machines' alarms annunciated in the span
    int RaisedByPriority[3] = {};       // by TAlarmPriority
    int RaisedSilently = 0;             // of them, raised during a flood (recorded without notices)
    int Acknowledged = 0;               // acknowledgements made in the span
    double MeanMinutesToAck = -1;       // of those, from raise to acknowledgement; -1 without any
    std::vector<TAcknowledger> AckedBy; // most first
    int OpenAtEnd = 0;                  // machines' alarms not ended at the span's end
    int UnackedAtEnd = 0;               // of those, not acknowledged
    int Shelved = 0;                    // alarms shelved in the span
    int Standing = 0;                   // machines' alarms active at the end for over 24 h
    int TakenOutOfService = 0;
    QStringList OutOfServiceAtEnd;
    double PerTenMinutes = 0;              // Raised per 10 minutes of the span
    int Floods = 0;                        // flood alarms raised in the span
    double FloodShare = 0;                 // share of the span the workroom was in flood (0..1)
    std::vector<TAlarmCount> MostFrequent; // the ten most raised, most first
    std::vector<TAlarmCount> Chattering;   // those with a chattering raise in the span
    // The machines' alarms raised in the span and those raised before it still open at its
    // start, by raise.
    std::vector<TAlarmRow> Rows;
};

// A day, for standing alarms.
inline constexpr double kStandingDays = 1;

// The figures of History over From .. To (events at From and up to, not at, To). Machines: the
// workroom's machine numbers, whose steps count (a machine's steps name no workroom).
TAlarmFigures ComputeAlarmFigures(const TAlarmHistory& History, const QStringList& Machines, TDateTime From,
                                  TDateTime To);
// The figures in lines of text, as the report's first alarm section and the alarm list's
// figures of the shift write them (the same words and numbers in both).
QStringList AlarmFiguresLines(const TAlarmFigures& Figures);

// "温度高" for a machine's temperature alarm above its bound.
QString AlarmCountWhat(const TAlarm& A);
