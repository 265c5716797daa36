/*
 * Words an alarm as a message and encodes that message as the JSON body of a web hook.
 * AlarmMessage builds a subject and a text of several lines and keeps the alarm and step beside
 * them; HookBody then either wraps both texts as one chat message or lays the alarm out field by
 * field.
 */
#include "service/alarm_message.h"

#include "support/printable_text.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// Table text on one line, short, with every control character escaped.
QString Plain(const QString& Text) {
    return PrintableText(Text, 60);
}

QString TimeText(TDateTime Time) {
    return DateTimeToQDateTime(Time).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

// Step 0 is the first message; a higher one is a reminder, which marks the subject as
// unacknowledged and adds a line with its number, so Step 2 reads as the second reminder.
TAlarmMessage AlarmMessage(const TAlarm& Alarm, int Step) {
    TAlarmMessage m;
    m.Alarm = Alarm;
    m.Step = Step;
    const QString what =
        Alarm.Flood ? QStringLiteral("报警泛滥")
                    : QStringLiteral("%1 %2").arg(Plain(Alarm.Machine), QuantityName(Alarm.Quantity));
    const QString value = AlarmValueText(Alarm);
    // All five texts go into a single arg call, so a "%1" inside a workroom's name stays text and
    // is not filled in.
    m.Subject = QStringLiteral("【%1】%2%3 %4 %5")
                    .arg(AlarmPriorityName(Alarm.Priority), Step > 0 ? QStringLiteral("未确认·") : QString(),
                         Plain(Alarm.Workroom), what, value);
    QStringList lines;
    lines.append(QStringLiteral("车间：%1").arg(Plain(Alarm.Workroom)));
    // The lines depend on the kind of alarm: one of a machine names machine and quantity, one
    // about delivery shows the Machine field as the contact, and others get neither.
    if (Alarm.OfMachine()) {
        lines.append(QStringLiteral("机台：%1").arg(Plain(Alarm.Machine)));
        lines.append(QStringLiteral("量：%1").arg(QuantityName(Alarm.Quantity)));
    } else if (Alarm.Delivery) {
        lines.append(QStringLiteral("联系人：%1").arg(Plain(Alarm.Machine)));
    }
    lines.append(QStringLiteral("值：%1").arg(value));
    lines.append(QStringLiteral("开始：%1%2")
                     .arg(Alarm.StartOpen ? QStringLiteral("≤") : QString(), TimeText(Alarm.Start)));
    lines.append(QStringLiteral("优先级：%1").arg(AlarmPriorityName(Alarm.Priority)));
    lines.append(QStringLiteral("状态：%1").arg(AlarmStateName(Alarm.State)));
    if (Step > 0)
        lines.append(QStringLiteral("第 %1 次提醒：至今无人确认").arg(Step));
    lines.append(QStringLiteral("确认：在 zudazu 窗口点“报警…”，选中这条报警，点“确认…”"));
    lines.append(QStringLiteral("报警编号：%1").arg(Alarm.Id));
    m.Text = lines.join(QLatin1Char('\n'));
    return m;
}

QByteArray HookBody(THookForm Form, const TAlarmMessage& Message) {
    if (Form == THookForm::ChatText) {
        QJsonObject text;
        text[QStringLiteral("content")] = QString(Message.Subject + QLatin1Char('\n') + Message.Text);
        QJsonObject body;
        body[QStringLiteral("msgtype")] = QStringLiteral("text");
        body[QStringLiteral("text")] = text;
        return QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    // Names go in as the alarm holds them, without the shortening used in the texts; the JSON
    // encoding takes care of special characters.
    const TAlarm& a = Message.Alarm;
    QJsonObject body;
    body[QStringLiteral("alarm")] = a.Id;
    body[QStringLiteral("subject")] = Message.Subject;
    body[QStringLiteral("text")] = Message.Text;
    body[QStringLiteral("workroom")] = a.Workroom;
    body[QStringLiteral("machine")] = a.Machine;
    body[QStringLiteral("flood")] = a.Flood;
    body[QStringLiteral("delivery")] = a.Delivery;
    // The key is present for each kind of alarm, with an empty text where no machine's quantity
    // applies, so receivers find the same fields every time.
    body[QStringLiteral("quantity")] = a.OfMachine() ? QuantityName(a.Quantity) : QString();
    body[QStringLiteral("value")] = a.Peak;
    body[QStringLiteral("bound")] = a.Bound;
    body[QStringLiteral("direction")] = a.High ? QStringLiteral("high") : QStringLiteral("low");
    body[QStringLiteral("start")] = DateTimeToQDateTime(a.Start).toString(Qt::ISODate);
    body[QStringLiteral("start_open")] = a.StartOpen;
    body[QStringLiteral("priority")] = AlarmPriorityName(a.Priority);
    body[QStringLiteral("state")] = AlarmStateName(a.State);
    body[QStringLiteral("escalation")] = Message.Step;
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}
