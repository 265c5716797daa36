// The roster's tables against the private server: contacts and shifts stored only when valid,
// every change in the log with the text before and after (a web hook's key left out), and the
// messages owed kept unique however many services owe them, with their attempts. Each test on
// contact names, a shift and alarm numbers of its own.

#include "plantdb/roster_store.h"

#include "common/qt_print.h"
#include "common/test_db.h"
#include "sql/sql_db.h"
#include "support/exception.h"

#include <gtest/gtest.h>

namespace {

// TDateTime counts in days, so one minute is 1/1440 of a day and kNow + 5 * kMinute is 10:05.
constexpr double kMinute = 1.0 / 1440;

class RosterStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        admin = std::make_unique<TAdminDb>(db);
        // Two connections, each with a transaction of its own, let one test act as two services on
        // the same tables.
        for (TSQLConnection* c : {&connection, &other}) {
            db.Configure(*c);
            c->Open();
        }
        connection.Transaction = &transaction;
        other.Transaction = &otherTransaction;
        // The tables must exist before Clean, whose deletes name them.
        RosterStore::CreateTables(transaction);
        Clean();
    }
    void TearDown() override { Clean(); }
    // Runs before and after each test, so rows left by a run that broke off cannot upset the
    // counts. It deletes only what carries this test's name prefix, shift or alarm numbers.
    void Clean() {
        admin->Exec(QStringLiteral("delete from climate_roster where shift_start = :s"),
                    {{QStringLiteral("s"), kShift}});
        admin->Exec(QStringLiteral("delete from climate_contacts where name like :n"),
                    {{QStringLiteral("n"), QString(kName + QStringLiteral("%"))}});
        // The log has no key of the test's own, so its rows are found by their subject: "联系人 " and
        // the name for a contact, the shift's time and " 班" for a shift.
        admin->Exec(QStringLiteral("delete from climate_roster_log where what like :n or what = :s"),
                    {{QStringLiteral("n"), QString(QStringLiteral("联系人 ") + kName + QStringLiteral("%"))},
                     {QStringLiteral("s"), QString(kShift + QStringLiteral(" 班"))}});
        admin->Exec(QStringLiteral("delete from climate_deliveries where alarm_id between :a and :b"),
                    {{QStringLiteral("a"), kAlarm}, {QStringLiteral("b"), kAlarm + 99}});
    }
    TContact Contact(const QString& Suffix, const QString& Mail) const {
        // Id 0 marks a contact not stored yet; SaveContact writes the new number back into the
        // object.
        return {0, kName + Suffix, Mail, QString(), THookKind::None, true};
    }
    std::vector<RosterStore::TLogLine> MyLog() {
        std::vector<RosterStore::TLogLine> mine;
        for (const RosterStore::TLogLine& l : RosterStore::Log(transaction))
            if (l.What.contains(kName) || l.What == kShift + QStringLiteral(" 班"))
                mine.push_back(l);
        return mine;
    }

    // The line of the running test tells the tests of this file apart. It must be declared before
    // the three members computed from it. With 130, the shift is 03:10 (130 % 60 = 10) and the
    // alarms are 9000013000 to 9000013099, the range Clean removes. Tests a multiple of 60 lines
    // apart would get the same shift.
    const int kCase = ::testing::UnitTest::GetInstance()->current_test_info()->line();
    const QString kName = QStringLiteral("名单测试%1-").arg(kCase);
    const QString kShift = QStringLiteral("03:%1").arg(kCase % 60, 2, 10, QLatin1Char('0'));
    const qint64 kAlarm = 9000000000LL + kCase * 100;
    const TDateTime kNow = QDateTimeToDateTime(QDateTime(QDate(2031, 3, 3), QTime(10, 0)));
    const TActor kBy{QStringLiteral("lihua"), QStringLiteral("PC-3")};
    TTestDb db = TTestDb::FromEnvironment();
    std::unique_ptr<TAdminDb> admin;
    // Declared before the transactions, which take the connections' addresses and so must be
    // destroyed first.
    TSQLConnection connection{QStringLiteral("AppDB")}, other{QStringLiteral("Other")};
    TSQLTransaction transaction{&connection}, otherTransaction{&other};
};

} // namespace

TEST_F(RosterStoreTest, ContactsAndShiftsAreStoredOnlyWhenValidAndEveryChangeIsLogged) {
    TContact li = Contact(QStringLiteral("李华"), QStringLiteral("lihua@plant.example"));
    RosterStore::SaveContact(transaction, li, kBy, kNow);
    ASSERT_GT(li.Id, 0);
    TContact group = Contact(QStringLiteral("值班群"), QString());
    group.Hook = QStringLiteral("https://chat.example/robot/send?key=robot-secret");
    group.HookKind = THookKind::ChatText;
    RosterStore::SaveContact(transaction, group, kBy, kNow);

    // A second contact of the same name, and invalid ones, are refused and change nothing.
    TContact twin = Contact(QStringLiteral("李华"), QStringLiteral("other@plant.example"));
    TContact bad = Contact(QStringLiteral("王五"), QStringLiteral("王五 <w@plant.example>"));
    for (TContact* c : {&twin, &bad})
        EXPECT_THROW(RosterStore::SaveContact(transaction, *c, kBy, kNow), Exception)
            << c->Name.toStdString();
    // The table may hold contacts of others, so only names with this test's prefix count: the
    // first 李华 and the group.
    int mine = 0;
    for (const TContact& c : RosterStore::Contacts(transaction))
        mine += c.Name.startsWith(kName);
    EXPECT_EQ(mine, 2);

    // The mail changes: the log has both texts.
    li.Mail = QStringLiteral("li.hua@plant.example");
    // li now carries its Id, so this save changes the stored row instead of meeting the refusal of
    // a second 李华.
    RosterStore::SaveContact(transaction, li, kBy, kNow + kMinute);
    const QTime shift = QTime::fromString(kShift, QStringLiteral("HH:mm"));
    RosterStore::SaveShift(
        transaction, shift,
        {{shift, 0, li.Id, TAlarmPriority::Low}, {shift, 1, group.Id, TAlarmPriority::Medium}}, kBy,
        kNow + 2 * kMinute);
    // A chain naming a contact that is not there is refused; the stored one stays.
    EXPECT_THROW(
        RosterStore::SaveShift(transaction, shift, {{shift, 0, 987654321, TAlarmPriority::Low}}, kBy, kNow),
        Exception);
    std::vector<TRosterEntry> stored;
    for (const TRosterEntry& e : RosterStore::Roster(transaction))
        if (e.ShiftStart == shift)
            stored.push_back(e);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].Contact, li.Id);
    EXPECT_EQ(stored[1].Contact, group.Id);
    EXPECT_EQ(stored[1].Least, TAlarmPriority::Medium);

    const std::vector<RosterStore::TLogLine> log = MyLog();
    // Two new contacts, one changed mail and one shift make four lines, oldest first; the three
    // refused saves left none.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].Before, QString());
    EXPECT_TRUE(log[0].After.contains(QStringLiteral("lihua@plant.example")));
    EXPECT_EQ(log[0].By.User, QStringLiteral("lihua"));
    // The address is logged up to its question mark, with "…" in place of the query that holds the
    // key.
    EXPECT_TRUE(log[1].After.contains(QStringLiteral("https://chat.example/robot/send?…")));
    EXPECT_TRUE(log[2].Before.contains(QStringLiteral("lihua@plant.example")));
    EXPECT_TRUE(log[2].After.contains(QStringLiteral("li.hua@plant.example")));
    EXPECT_EQ(log[3].Before, QString());
    // Each step is written as number, contact name and least priority, joined by a space; names
    // stand in the text, not Ids.
    EXPECT_EQ(log[3].After, QStringLiteral("0:%1≥低 1:%2≥中").arg(li.Name, group.Name));
    for (const RosterStore::TLogLine& l : log)
        EXPECT_FALSE(QString(l.Before + l.After).contains(QStringLiteral("robot-secret")));
}

// Two services owe the same message: one row, and only the first is told to send it. Its
// attempts: a failure to try again, then sent; another given up on.
TEST_F(RosterStoreTest, AMessageIsOwedOnceAndItsAttemptsAreKept) {
    using RosterStore::TChannel;
    EXPECT_TRUE(RosterStore::Owe(transaction, kAlarm, 0, 7, TChannel::Mail, kNow));
    // Alarm, step, contact and channel together make a message unique. The later due time does not
    // make this a new one, while the other channel below does.
    EXPECT_FALSE(RosterStore::Owe(otherTransaction, kAlarm, 0, 7, TChannel::Mail, kNow + kMinute));
    EXPECT_TRUE(RosterStore::Owe(otherTransaction, kAlarm, 0, 7, TChannel::Hook, kNow));
    EXPECT_TRUE(RosterStore::Owe(transaction, kAlarm, 1, 8, TChannel::Mail, kNow + 5 * kMinute));
    EXPECT_NEAR(RosterStore::FirstOwed(transaction).at(kAlarm), kNow, 1e-9);
    // Steps 0 and 1 are owed: the answer is the highest step, not the count of two.
    EXPECT_EQ(RosterStore::StepsOwed(transaction).at(kAlarm), 1);

    const auto mineDue = [&](TDateTime At) {
        std::vector<RosterStore::TDelivery> due;
        for (const RosterStore::TDelivery& d : RosterStore::Due(transaction, At))
            if (d.Alarm == kAlarm)
                due.push_back(d);
        return due;
    };
    const std::vector<RosterStore::TDelivery> first = mineDue(kNow);
    ASSERT_EQ(first.size(), 2u) << "the escalation is not due yet";
    // An error with a next time keeps the message owed and moves its due time to 10:01.
    RosterStore::NoteAttempt(transaction, first[0].Id, kNow, QStringLiteral("连接被拒绝"), kNow + kMinute);
    // An error without a next time gives the message up.
    RosterStore::NoteAttempt(transaction, first[1].Id, kNow, QStringLiteral("HTTP 403"), std::nullopt);
    // At 10:00:30 the mail waits for 10:01, the hook is given up and the escalation waits for
    // 10:05.
    EXPECT_TRUE(mineDue(kNow + 0.5 * kMinute).empty());
    const std::vector<RosterStore::TDelivery> retry = mineDue(kNow + 5 * kMinute);
    // The mail to try again and the escalation, now due.
    ASSERT_EQ(retry.size(), 2u);
    EXPECT_EQ(retry[0].Id, first[0].Id);
    EXPECT_EQ(retry[0].Attempts, 1);
    // An empty error means sent, so here the missing next time does not mark a failure.
    RosterStore::NoteAttempt(transaction, retry[0].Id, kNow + 5 * kMinute, QString(), std::nullopt);
    const std::vector<RosterStore::TDelivery> all = RosterStore::Deliveries(transaction, kAlarm);
    ASSERT_EQ(all.size(), 3u);
    // The tolerance of 1e-6 days is about 0.09 seconds.
    EXPECT_NEAR(all[0].Sent, kNow + 5 * kMinute, 1e-6);
    EXPECT_EQ(all[0].Attempts, 2);
    EXPECT_TRUE(all[1].Failed);
    EXPECT_EQ(all[1].Error, QStringLiteral("HTTP 403"));
    // Zero stands for not sent: the escalation was due but never attempted.
    EXPECT_EQ(all[2].Sent, 0);
}
