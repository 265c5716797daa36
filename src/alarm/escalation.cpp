/*
 * Works out which contacts an alarm's message goes to from the roster, the clock and the time
 * since its first message, and converts and checks the rosters behind that. ShiftAt yields the
 * shift start that selects a chain, EscalationStep the number that ChainContacts matches against
 * Position. No state is kept here: the caller must remember FirstSent and the shift for as long as
 * the alarm escalates. ParseChain checks names and priorities only, so its entries still need
 * RosterRefusal before they are stored.
 */
#include "alarm/escalation.h"

#include "support/app_cfg.h"
#include "support/contact_address.h"
#include "support/printable_text.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Times count in days, so a minute is this fraction of one.
constexpr double kMinute = 1.0 / 1440;
constexpr int kMaxPosition = 9;
constexpr qsizetype kMaxNameChars = 60;

} // namespace

int TEscalationTimes::Minutes(TAlarmPriority Priority) const {
    switch (Priority) {
    case TAlarmPriority::High:
        return HighMinutes;
    case TAlarmPriority::Medium:
        return MediumMinutes;
    case TAlarmPriority::Low:
        break;
    }
    return LowMinutes;
}

// The lower limit of 1 matters: EscalationStep divides by the period, which must not be zero.
TEscalationTimes TEscalationTimes::FromSettings() {
    TEscalationTimes t;
    t.HighMinutes = static_cast<int>(ConfigNumber(QStringLiteral("报警.升级高分钟"), t.HighMinutes, 1, 1440));
    t.MediumMinutes =
        static_cast<int>(ConfigNumber(QStringLiteral("报警.升级中分钟"), t.MediumMinutes, 1, 1440));
    t.LowMinutes = static_cast<int>(ConfigNumber(QStringLiteral("报警.升级低分钟"), t.LowMinutes, 1, 1440));
    return t;
}

std::optional<QTime> ShiftAt(const std::vector<TRosterEntry>& Roster, TDateTime Time) {
    if (Roster.empty())
        return std::nullopt;
    const QTime clock = DateTimeToQDateTime(Time).time();
    // Both candidates are gathered in one pass, so the roster may be in any order. With starts at
    // 08:00 and 20:00, 08:00 itself gives 08:00, while 03:00 finds no start before it and falls
    // back to 20:00, the shift begun the evening before.
    std::optional<QTime> latest, last;
    for (const TRosterEntry& e : Roster) {
        if (!last || e.ShiftStart > *last)
            last = e.ShiftStart;
        if (e.ShiftStart <= clock && (!latest || e.ShiftStart > *latest))
            latest = e.ShiftStart;
    }
    return latest ? latest : last;
}

// A returned alarm gets no messages even though nobody has acknowledged it.
bool AlarmWantsMessages(const TAlarm& Alarm) {
    return Alarm.State == TAlarmState::ActiveUnacked && !Alarm.Shelved() && Alarm.Notify;
}

std::optional<int> EscalationStep(const TAlarm& Alarm, TDateTime FirstSent, TDateTime Now,
                                  const TEscalationTimes& Times) {
    if (!AlarmWantsMessages(Alarm))
        return std::nullopt;
    // The alarm's present priority applies to the whole time since FirstSent. With the default
    // periods, an alarm 30 minutes old that rises from low to high goes from step 0 to step 6 at
    // once, so steps can be skipped.
    const double period = Times.Minutes(Alarm.Priority) * kMinute;
    // A hair of rounding does not hold a step back.
    return std::max(0, static_cast<int>(std::floor((Now - FirstSent) / period + 1e-9)));
}

TDateTime EscalationDue(const TAlarm& Alarm, TDateTime FirstSent, int Step, const TEscalationTimes& Times) {
    return FirstSent + Step * Times.Minutes(Alarm.Priority) * kMinute;
}

// Comparing priorities relies on the enum running from low to high. An empty result does not prove
// that the chain is over: a place whose contacts all want a higher priority is empty too, and
// ChainEnd tells the two apart.
std::vector<qint64> ChainContacts(const std::vector<TRosterEntry>& Roster, QTime Shift, int Step,
                                  const TAlarm& Alarm) {
    std::vector<qint64> contacts;
    for (const TRosterEntry& e : Roster)
        if (e.ShiftStart == Shift && e.Position == Step && Alarm.Priority >= e.Least)
            contacts.push_back(e.Contact);
    return contacts;
}

int ChainEnd(const std::vector<TRosterEntry>& Roster, QTime Shift) {
    int end = -1;
    for (const TRosterEntry& e : Roster)
        if (e.ShiftStart == Shift)
            end = std::max(end, e.Position);
    return end;
}

std::vector<TRosterEntry> ParseChain(QTime Shift, const QString& Text, const std::vector<TContact>& Contacts,
                                     QString* Error) {
    std::vector<TRosterEntry> entries;
    // One bad name discards the entries read so far, so a chain is never half taken over. An empty
    // chain returns the same empty list, and only Error distinguishes them.
    const auto fail = [&](const QString& Why) {
        if (Error)
            *Error = Why;
        return std::vector<TRosterEntry>();
    };
    // Empty places are dropped before numbering: "A;;B" puts B at position 1, not 2.
    const QStringList places = Text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (int p = 0; p < places.size(); ++p)
        for (QString name : places[p].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            TAlarmPriority least = TAlarmPriority::Low;
            if (const qsizetype at = name.indexOf(QStringLiteral("≥")); at >= 0) {
                const QString priority = name.mid(at + 1).trimmed();
                if (priority == QStringLiteral("高"))
                    least = TAlarmPriority::High;
                else if (priority == QStringLiteral("中"))
                    least = TAlarmPriority::Medium;
                else if (priority != QStringLiteral("低"))
                    return fail(QStringLiteral("通知顺序中 %1 的优先级应为 高、中 或 低")
                                    .arg(PrintableText(name, kShownValueChars)));
                // The priority is cut off before the name is looked up: "厂长≥高" leaves "厂长" to
                // match exactly.
                name = name.left(at);
            }
            name = name.trimmed();
            if (name.isEmpty())
                continue;
            const auto c = std::find_if(Contacts.begin(), Contacts.end(),
                                        [&](const TContact& C) { return C.Name == name; });
            if (c == Contacts.end())
                return fail(QStringLiteral("通知顺序中的 %1 不是已有的联系人")
                                .arg(PrintableText(name, kShownValueChars)));
            entries.push_back({Shift, p, c->Id, least});
        }
    // Clears text left from an earlier call, which would otherwise read as a failure.
    if (Error)
        Error->clear();
    return entries;
}

QString ChainText(const std::vector<TRosterEntry>& Roster, QTime Shift,
                  const std::vector<TContact>& Contacts) {
    QStringList places;
    for (int p = 0; p <= ChainEnd(Roster, Shift); ++p) {
        QStringList names;
        for (const TRosterEntry& e : Roster) {
            if (e.ShiftStart != Shift || e.Position != p)
                continue;
            const auto c = std::find_if(Contacts.begin(), Contacts.end(),
                                        [&](const TContact& C) { return C.Id == e.Contact; });
            // An entry whose contact is unknown shows its number, so it stays visible in the text
            // instead of vanishing.
            QString name = c == Contacts.end() ? QString::number(e.Contact) : c->Name;
            if (e.Least != TAlarmPriority::Low)
                name += QStringLiteral("≥") + AlarmPriorityName(e.Least);
            names.append(name);
        }
        places.append(names.join(QLatin1Char(',')));
    }
    return places.join(QLatin1Char(';'));
}

QString ContactRefusal(const TContact& Contact) {
    const QString name = Contact.Name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("联系人没有名字");
    if (name.size() > kMaxNameChars)
        return QStringLiteral("联系人的名字超过 %1 个字符").arg(kMaxNameChars);
    // A name passes only if PrintableText returns it unchanged, which is why the later messages
    // can quote it directly.
    if (PrintableText(name) != name)
        return QStringLiteral("联系人的名字 %1 含有控制字符").arg(PrintableText(name, kShownValueChars));
    if (Contact.Mail.isEmpty() && Contact.Hook.isEmpty())
        return QStringLiteral("联系人 %1 既没有邮件地址也没有钩子地址").arg(name);
    if (!Contact.Mail.isEmpty() && !IsMailAddress(Contact.Mail))
        return QStringLiteral("联系人 %1 的邮件地址 %2 无效（只写一个地址，如 lihua@plant.example）")
            .arg(name, PrintableText(Contact.Mail, kShownValueChars));
    if (!Contact.Hook.isEmpty() && !IsHookUrl(Contact.Hook))
        return QStringLiteral("联系人 %1 的钩子地址无效（应以 http:// 或 https:// 开头）").arg(name);
    if (!Contact.Hook.isEmpty() && Contact.HookKind == THookKind::None)
        return QStringLiteral("联系人 %1 的钩子没有格式（plain 或 chat）").arg(name);
    return QString();
}

QString RosterRefusal(const std::vector<TRosterEntry>& Roster, const std::vector<TContact>& Contacts) {
    QSet<QString> seen;
    for (const TRosterEntry& e : Roster) {
        const QString shift = e.ShiftStart.toString(QStringLiteral("HH:mm"));
        if (!e.ShiftStart.isValid())
            return QStringLiteral("值班表中有无效的班次开始时刻");
        if (e.Position < 0 || e.Position > kMaxPosition)
            return QStringLiteral("%1 班的第 %2 位超出 0 到 %3").arg(shift).arg(e.Position).arg(kMaxPosition);
        // The lookup must succeed before Active is read, as the end iterator cannot be
        // dereferenced.
        const auto contact = std::find_if(Contacts.begin(), Contacts.end(),
                                          [&](const TContact& C) { return C.Id == e.Contact; });
        if (contact == Contacts.end())
            return QStringLiteral("%1 班的第 %2 位不是已有的联系人").arg(shift).arg(e.Position);
        if (!contact->Active)
            return QStringLiteral("%1 班的联系人 %2 已停用").arg(shift, contact->Name);
        // The key leaves out the position, so a contact cannot stand at two places of one shift;
        // "08:00/7" and "20:00/7" differ, so the same contact may serve in both shifts.
        const QString key = shift + QLatin1Char('/') + QString::number(e.Contact);
        if (seen.contains(key))
            return QStringLiteral("%1 班中联系人 %2 出现了两次").arg(shift, contact->Name);
        seen.insert(key);
    }
    return QString();
}
