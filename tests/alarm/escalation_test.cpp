// Who is told of an alarm and when: the shift that covers a time, the chain's step an alarm has
// reached, what stops the messages, and what a roster may hold.

#include "alarm/escalation.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// Checks the rules that turn a roster and an alarm into the contacts to be told, on values made in
// place, with nothing sent. The parts form a chain: ShiftAt finds the start of the shift covering
// a time, EscalationStep counts how far an alarm has climbed, and ChainContacts takes both to pick
// the contacts at that position. The refusal functions guard what goes into a roster and answer
// with an empty string when it is acceptable.
constexpr double kMinute = 1.0 / 1440;

TDateTime At(int Hour, int Minute, int Second = 0) {
    return QDateTimeToDateTime(QDateTime(QDate(2027, 1, 3), QTime(Hour, Minute, Second)));
}

// Shift must be written as HH:mm, or QTime::fromString gives an invalid time. Least is the lowest
// priority the contact is told of, so the default lets every alarm through.
TRosterEntry Entry(const char* Shift, int Position, qint64 Contact,
                   TAlarmPriority Least = TAlarmPriority::Low) {
    return {QTime::fromString(QString::fromLatin1(Shift), QStringLiteral("HH:mm")), Position, Contact, Least};
}

// State and Notify keep their defaults, which must make an alarm that wants messages; the tests
// below change one field at a time from there.
TAlarm Active(TAlarmPriority Priority) {
    TAlarm a;
    a.Workroom = QStringLiteral("三车间");
    a.Machine = QStringLiteral("BF3070");
    a.Priority = Priority;
    return a;
}

} // namespace

// The shift is the one with the latest start not after the time, whatever the order of the
// entries: 00:00 stands last in the first roster. Before the day's first start it wraps round, so
// 05:59 with starts at 06:00 and 18:00 belongs to the 18:00 shift of the evening before.
TEST(Escalation, TheShiftThatCoversATime) {
    const std::vector<TRosterEntry> three{Entry("08:00", 0, 1), Entry("16:00", 0, 2), Entry("00:00", 0, 3)};
    const std::vector<TRosterEntry> two{Entry("06:00", 0, 1), Entry("18:00", 0, 2)};
    struct TCase {
        const std::vector<TRosterEntry>* Roster;
        int Hour, Minute;
        const char* Shift;
    };
    const TCase cases[] = {
        {&three, 7, 59, "00:00"},  {&three, 8, 0, "08:00"}, {&three, 15, 59, "08:00"},
        {&three, 23, 59, "16:00"}, {&three, 0, 0, "00:00"}, {&two, 5, 59, "18:00"},
        {&two, 6, 0, "06:00"},     {&two, 18, 30, "18:00"},
    };
    for (const TCase& c : cases) {
        const std::optional<QTime> shift = ShiftAt(*c.Roster, At(c.Hour, c.Minute));
        ASSERT_TRUE(shift.has_value());
        EXPECT_EQ(shift->toString(QStringLiteral("HH:mm")), QString::fromLatin1(c.Shift))
            << c.Hour << ":" << c.Minute;
    }
    EXPECT_FALSE(ShiftAt({}, At(8, 0)).has_value());
}

TEST(Escalation, StepsFollowThePriorityAndStopWithTheAcknowledgement) {
    const TEscalationTimes times; // 5, 15, 60 minutes
    const TDateTime first = At(10, 0);
    struct TCase {
        TAlarmPriority Priority;
        double AfterMinutes;
        int Step;
    };
    // The step is the count of whole waiting times gone by: high waits 5 minutes, so 12 minutes
    // give step 2 and 4.99 still 0. Exactly 5 must give 1, although times kept as fractions of a
    // day may come out a hair short.
    const TCase cases[] = {
        {TAlarmPriority::High, 0, 0},  {TAlarmPriority::High, 4.99, 0},   {TAlarmPriority::High, 5, 1},
        {TAlarmPriority::High, 12, 2}, {TAlarmPriority::Medium, 14.9, 0}, {TAlarmPriority::Medium, 15, 1},
        {TAlarmPriority::Low, 59, 0},  {TAlarmPriority::Low, 120, 2},
    };
    for (const TCase& c : cases) {
        const TAlarm a = Active(c.Priority);
        EXPECT_EQ(EscalationStep(a, first, first + c.AfterMinutes * kMinute, times), c.Step)
            << AlarmPriorityName(c.Priority).toStdString() << " after " << c.AfterMinutes;
        // EscalationDue goes the other way, from step to time: step 2 at high is due 10 minutes
        // after the first.
        EXPECT_NEAR((EscalationDue(a, first, c.Step, times) - first) / kMinute,
                    c.Step * times.Minutes(c.Priority), 1e-6);
    }
    // Nothing more once anybody acknowledged, once it returned, while shelved, or for a raise
    // silenced by a flood.
    TAlarm acked = Active(TAlarmPriority::High), returned = acked, shelved = acked, flooded = acked;
    // The four alarms were copied before this line, so each differs from an active high alarm in
    // one field; a copy taken after it would be acknowledged as well.
    acked.State = TAlarmState::ActiveAcked;
    returned.State = TAlarmState::ReturnedUnacked;
    shelved.ShelvedUntil = At(12, 0);
    flooded.Notify = false;
    for (const TAlarm* a : {&acked, &returned, &shelved, &flooded}) {
        EXPECT_FALSE(AlarmWantsMessages(*a));
        // By time alone 30 minutes at high would be step 6, so the empty answer comes from the
        // changed field.
        EXPECT_FALSE(EscalationStep(*a, first, first + 30 * kMinute, times).has_value());
    }
    EXPECT_TRUE(AlarmWantsMessages(Active(TAlarmPriority::Low)));
}

TEST(Escalation, TheChainsPlacesAndTheLeastPriority) {
    const std::vector<TRosterEntry> roster{
        Entry("08:00", 0, 1),
        Entry("08:00", 0, 2, TAlarmPriority::High), // the shift's second reader: high
                                                    // alarms only
        Entry("08:00", 1, 3),
        Entry("08:00", 2, 4, TAlarmPriority::Medium),
        Entry("16:00", 0, 5),
    };
    // The chain functions want the start of a shift, as ShiftAt returns it, and not the time of
    // day.
    const QTime morning(8, 0);
    EXPECT_EQ(ChainContacts(roster, morning, 0, Active(TAlarmPriority::High)), (std::vector<qint64>{1, 2}));
    EXPECT_EQ(ChainContacts(roster, morning, 0, Active(TAlarmPriority::Medium)), std::vector<qint64>{1});
    EXPECT_EQ(ChainContacts(roster, morning, 1, Active(TAlarmPriority::Low)), std::vector<qint64>{3});
    // An empty answer is not the chain's end: position 2 holds a contact, but one told from medium
    // upwards. ChainEnd looks at positions alone, and gives -1 for a shift without entries.
    EXPECT_TRUE(ChainContacts(roster, morning, 2, Active(TAlarmPriority::Low)).empty());
    EXPECT_EQ(ChainContacts(roster, morning, 2, Active(TAlarmPriority::Medium)), std::vector<qint64>{4});
    EXPECT_TRUE(ChainContacts(roster, morning, 3, Active(TAlarmPriority::High)).empty())
        << "past the chain's end";
    EXPECT_EQ(ChainEnd(roster, morning), 2);
    EXPECT_EQ(ChainEnd(roster, QTime(16, 0)), 0);
    EXPECT_EQ(ChainEnd(roster, QTime(0, 0)), -1);
}

TEST(Escalation, WhatARosterAndItsContactsMayHold) {
    TContact ok{1,         QStringLiteral("李华"), QStringLiteral("lihua@plant.example"),
                QString(), THookKind::None,        true};
    TContact hook{2,
                  QStringLiteral("值班群"),
                  QString(),
                  QStringLiteral("https://chat.example/robot?key=k"),
                  THookKind::ChatText,
                  true};
    EXPECT_EQ(ContactRefusal(ok), QString());
    EXPECT_EQ(ContactRefusal(hook), QString());
    struct TCase {
        TContact Contact;
        const char* Says;
    };
    const TCase contacts[] = {
        {{3, QString(), QStringLiteral("a@plant.example"), {}, THookKind::None, true}, "没有名字"},
        {{3, QString(61, QLatin1Char('x')), QStringLiteral("a@plant.example"), {}, THookKind::None, true},
         "超过 60"},
        {{3, QStringLiteral("王\n五"), QStringLiteral("a@plant.example"), {}, THookKind::None, true},
         "控制字符"},
        {{3, QStringLiteral("王五"), {}, {}, THookKind::None, true}, "既没有"},
        {{3, QStringLiteral("王五"), QStringLiteral("王五 <a@plant.example>"), {}, THookKind::None, true},
         "邮件地址"},
        {{3, QStringLiteral("王五"), {}, QStringLiteral("file:///etc/passwd"), THookKind::Plain, true},
         "钩子地址"},
        {{3, QStringLiteral("王五"), {}, QStringLiteral("https://chat.example/r"), THookKind::None, true},
         "没有格式"},
    };
    for (const TCase& c : contacts)
        EXPECT_TRUE(ContactRefusal(c.Contact).contains(QString::fromUtf8(c.Says)))
            << c.Says << ": " << ContactRefusal(c.Contact).toStdString();

    // Known but inactive, to be told apart from id 7, which no contact has.
    TContact retired = ok;
    retired.Id = 9;
    retired.Active = false;
    const std::vector<TContact> known{ok, hook, retired};
    // Contact 1 stands in two shifts, which is allowed; twice within one shift is refused below.
    EXPECT_EQ(RosterRefusal({Entry("08:00", 0, 1), Entry("08:00", 1, 2), Entry("16:00", 0, 1)}, known),
              QString());
    struct TRosterCase {
        std::vector<TRosterEntry> Roster;
        const char* Says;
    };
    const TRosterCase rosters[] = {
        {{Entry("08:00", 0, 7)}, "不是已有的联系人"},
        {{Entry("08:00", 0, 9)}, "已停用"},
        {{Entry("08:00", 0, 1), Entry("08:00", 1, 1)}, "出现了两次"},
        {{Entry("08:00", 10, 1)}, "超出 0 到 9"},
    };
    for (const TRosterCase& c : rosters)
        EXPECT_TRUE(RosterRefusal(c.Roster, known).contains(QString::fromUtf8(c.Says)))
            << c.Says << ": " << RosterRefusal(c.Roster, known).toStdString();
}
