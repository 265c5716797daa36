#pragma once
// What a message about an alarm says: one subject line and a few lines of plain text, and the
// JSON a web hook gets. Table text (workroom, machine) is made plain: it can neither add a line
// nor carry markup or control characters.

#include "alarm/alarm.h"
#include "service/delivery.h"

#include <QByteArray>
#include <QString>

struct TAlarmMessage {
    QString Subject; // "【高】三车间 BF3070 温度 40.0℃（高于 35℃）"
    QString Text;    // the lines, "\n" between them
    TAlarm Alarm;
    int Step = 0; // 0: the first message; N: the N-th escalation
};

// The message for Alarm; Step above 0 says that nobody has acknowledged it yet and since when.
TAlarmMessage AlarmMessage(const TAlarm& Alarm, int Step = 0);
// The body of a web hook's POST in Form.
QByteArray HookBody(THookForm Form, const TAlarmMessage& Message);
