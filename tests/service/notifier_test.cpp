// The service's messages into real receivers (a mail server with STARTTLS and a login, a web hook
// receiver) on a server of the test's own, on the test's clock: twenty alarms arrive by mail and
// by hook within a minute; an unacknowledged alarm goes to the next of the chain at its time and
// one acknowledgement stops every further message; a receiver that hangs holds up nobody else.

#include "service/notifier.h"

#include "common/own_server.h"
#include "common/receivers.h"
#include "common/until.h"
#include "plantdb/alarm_store.h"
#include "plantdb/roster_store.h"
#include "sql/sql_db.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr double kSecond = 1.0 / 86400, kMinute = 1.0 / 1440;

class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZUDAZU_SKIP_WITHOUT_OWN_SERVER();
        ASSERT_NE(mail.Port, 0);
        ASSERT_NE(hook.Port, 0);
        LoadSystemClientLibrary();
        server.Db.Configure(connection);
        connection.Transaction = &transaction;
        connection.Open();
        AlarmStore::CreateTables(transaction);
        RosterStore::CreateTables(transaction);
        settings.Mail.Host = QStringLiteral("127.0.0.1");
        settings.Mail.Port = mail.Port;
        settings.Mail.User = QStringLiteral("zudazu");
        settings.Mail.Password = password;
        settings.Mail.From = QStringLiteral("climate@plant.example");
        settings.Mail.CaFile = certificate.Cert();
        settings.Hooks.TimeoutMs = 1500;
    }
    qint64 AddContact(const QString& Name, const QString& Mail, const QString& HookPath = QString(),
                      THookKind Kind = THookKind::Plain) {
        TContact c{0, Name, Mail, QString(), THookKind::None, true};
        if (!HookPath.isEmpty()) {
            c.Hook = QStringLiteral("http://127.0.0.1:%1%2").arg(hook.Port).arg(HookPath);
            c.HookKind = Kind;
        }
        RosterStore::SaveContact(transaction, c, kAdmin, kT0);
        return c.Id;
    }
    void Chain(const std::vector<std::vector<qint64>>& Places) {
        std::vector<TRosterEntry> entries;
        for (int p = 0; p < static_cast<int>(Places.size()); ++p)
            for (const qint64 c : Places[static_cast<size_t>(p)])
                entries.push_back({QTime(0, 0), p, c, TAlarmPriority::Low});
        RosterStore::SaveShift(transaction, QTime(0, 0), entries, kAdmin, kT0);
    }
    TAlarm Raise(const QString& Machine, TDateTime At, TAlarmPriority Priority = TAlarmPriority::High) {
        TAlarm a;
        a.Workroom = QStringLiteral("三车间");
        a.Machine = Machine;
        a.Start = At - 20 * kMinute;
        a.Peak = 40;
        a.Bound = 35;
        a.Priority = Priority;
        const TAlarmStep step = ::Raise(a, At);
        AlarmStore::Raise(transaction, a, *step.Action);
        return a;
    }
    // A step at At, and the attempts it handed out finished (their outcomes come in at the next).
    TNotifier::TReport Step(TNotifier& Notifier, TDateTime At) {
        const TNotifier::TReport r = Notifier.Step(At);
        EXPECT_TRUE(Notifier.WaitForSenders(10000));
        return r;
    }

    TOwnServer server;
    TTestCertificate certificate;
    const QString password = QStringLiteral("pw-%1").arg(::testing::UnitTest::GetInstance()->random_seed());
    TReceiver mail{QStringLiteral("smtp_receiver.py"),
                   {QStringLiteral("--cert"), certificate.Cert(), QStringLiteral("--key"), certificate.Key(),
                    QStringLiteral("--password"), password}};
    TReceiver hook{QStringLiteral("http_receiver.py"), {}};
    TSQLConnection connection{QStringLiteral("AppDB")};
    TSQLTransaction transaction{&connection};
    TNotifier::TSettings settings;
    const TActor kAdmin{QStringLiteral("admin"), QStringLiteral("PC-1")};
    const TDateTime kT0 = QDateTimeToDateTime(QDateTime(QDate(2027, 1, 3), QTime(10, 0)));
};

} // namespace

// Twenty alarms three seconds apart: each reaches the mail contact and the hook contact within
// a minute of its raise (at most one message a minute each: the later ones come as digests).
TEST_F(NotifierTest, TwentyAlarmsArriveByMailAndHookWithinAMinute) {
    const qint64 byMail = AddContact(QStringLiteral("李华"), QStringLiteral("lihua@plant.example"));
    const qint64 byHook = AddContact(QStringLiteral("值班群"), QString(), QStringLiteral("/ok"));
    Chain({{byMail, byHook}});
    TNotifier notifier(transaction, settings);
    std::vector<std::pair<qint64, TDateTime>> raised;
    for (int s = 0; s <= 150; ++s) {
        const TDateTime now = kT0 + s * kSecond;
        if (s % 3 == 0 && raised.size() < 20)
            raised.push_back({Raise(QStringLiteral("BF%1").arg(3001 + s / 3), now).Id, now});
        Step(notifier, now);
    }
    std::vector<double> latency[2];
    for (const auto& [id, at] : raised)
        for (const RosterStore::TDelivery& d : RosterStore::Deliveries(transaction, id)) {
            ASSERT_NE(d.Sent, 0) << "alarm " << id << ": " << d.Error.toStdString();
            latency[d.Channel == RosterStore::TChannel::Hook].push_back((d.Sent - at) / kSecond);
        }
    for (std::vector<double>& l : latency) {
        ASSERT_EQ(l.size(), 20u);
        std::sort(l.begin(), l.end());
        const double p95 = l[18];
        std::printf("delivery after the raise: median %.0f s, 95th percentile %.0f s, longest %.0f s\n",
                    l[10], p95, l.back());
        EXPECT_LE(p95, 60);
    }
    // Each alarm named in what arrived; at most one message a minute to each.
    const QList<QByteArray> mails = mail.Kept(QStringLiteral(".eml")),
                            hooks = hook.Kept(QStringLiteral(".json"));
    EXPECT_LE(mails.size(), 4);
    EXPECT_EQ(mails.size(), hooks.size());
    QString seen;
    for (const QByteArray& h : hooks)
        seen += QJsonDocument::fromJson(h).object().value(QStringLiteral("text")).toString();
    for (int k = 0; k < 20; ++k)
        EXPECT_TRUE(seen.contains(QStringLiteral("BF%1").arg(3001 + k))) << k;
}

TEST_F(NotifierTest, AnUnacknowledgedAlarmGoesToTheNextAtItsTimeAndOneAcknowledgementStopsIt) {
    const qint64 first = AddContact(QStringLiteral("班长"), QStringLiteral("leader@plant.example"));
    const qint64 second = AddContact(QStringLiteral("车间主任"), QStringLiteral("head@plant.example"));
    const qint64 third = AddContact(QStringLiteral("厂长"), QStringLiteral("boss@plant.example"));
    Chain({{first}, {second}, {third}});
    TNotifier notifier(transaction, settings);
    const TAlarm a = Raise(QStringLiteral("BF3070"), kT0); // high: 5 minutes a place
    const auto sentTo = [&](qint64 Contact) -> TDateTime {
        for (const RosterStore::TDelivery& d : RosterStore::Deliveries(transaction, a.Id))
            if (d.Contact == Contact)
                return d.Sent;
        return -1;
    };
    for (int s = 0; s <= 300 + 10; s += 2)
        Step(notifier, kT0 + s * kSecond);
    EXPECT_GE(sentTo(first), kT0);
    EXPECT_LE((sentTo(first) - kT0) / kSecond, 5);
    ASSERT_GT(sentTo(second), 0) << "escalated at 5 min";
    EXPECT_NEAR((sentTo(second) - (kT0 + 5 * kMinute)) / kSecond, 0, 5);
    EXPECT_EQ(sentTo(third), -1);
    // Acknowledged from a PC: nothing more, however long it stays active.
    ASSERT_TRUE(AlarmStore::Act(transaction, a.Id, [&](TAlarm& A) {
                    return Acknowledge(A, {QStringLiteral("lihua"), QStringLiteral("PC-3")},
                                       kT0 + 6 * kMinute, QString());
                }).Done());
    for (int m = 6; m <= 30; ++m)
        Step(notifier, kT0 + m * kMinute);
    EXPECT_EQ(sentTo(third), -1);
    EXPECT_EQ(mail.Kept(QStringLiteral(".eml")).size(), 2);
}

// A hook that answers nothing and a mail contact beside it: the mail goes out at once, the step
// itself waits for neither, and the hook's failure is tried again later.
TEST_F(NotifierTest, AHangingReceiverHoldsUpNobodyElse) {
    const qint64 byMail = AddContact(QStringLiteral("李华"), QStringLiteral("lihua@plant.example"));
    const qint64 hanging = AddContact(QStringLiteral("坏掉的群"), QString(), QStringLiteral("/hang"));
    Chain({{byMail, hanging}});
    TNotifier notifier(transaction, settings);
    const TAlarm a = Raise(QStringLiteral("BF3070"), kT0);
    QElapsedTimer took;
    took.start();
    notifier.Step(kT0);
    EXPECT_LT(took.elapsed(), 1000) << "the step handed the attempts out and went on";
    ASSERT_TRUE(Until([&] { return mail.Kept(QStringLiteral(".eml")).size() == 1; }));
    EXPECT_LT(took.elapsed(), settings.Hooks.TimeoutMs) << "the mail did not wait for the hook";
    ASSERT_TRUE(notifier.WaitForSenders(10000));
    notifier.Step(kT0 + 2 * kSecond);
    const std::vector<RosterStore::TDelivery> all = RosterStore::Deliveries(transaction, a.Id);
    ASSERT_EQ(all.size(), 2u);
    for (const RosterStore::TDelivery& d : all) {
        if (d.Contact == byMail) {
            EXPECT_NE(d.Sent, 0);
        } else {
            EXPECT_EQ(d.Sent, 0);
            EXPECT_FALSE(d.Failed) << "tried again later";
            EXPECT_EQ(d.Attempts, 1);
            // 30 s after the attempt ended, which took its time limit.
            const double retry = (d.NextTry - kT0) / kSecond;
            EXPECT_GE(retry, 30 + settings.Hooks.TimeoutMs / 1000.0 - 0.01);
            EXPECT_LE(retry, 30 + settings.Hooks.TimeoutMs / 1000.0 + 3);
            EXPECT_FALSE(d.Error.isEmpty());
        }
    }
}

// A receiver that keeps answering 503 beside a mail contact: the mail goes on time, the busy one
// is tried again and after its third failure is one alarm of the service itself, however often it
// fails after; once its address is mended and a message goes through, that alarm returns.
TEST_F(NotifierTest, AReceiverThatKeepsFailingIsOneServiceAlarm) {
    const qint64 byMail = AddContact(QStringLiteral("李华"), QStringLiteral("lihua@plant.example"));
    const qint64 busy = AddContact(QStringLiteral("忙的群"), QString(), QStringLiteral("/busy"));
    Chain({{byMail, busy}});
    TNotifier notifier(transaction, settings);
    const TAlarm a = Raise(QStringLiteral("BF3070"), kT0);
    const auto serviceAlarms = [&] {
        std::vector<TAlarm> found;
        for (const TAlarm& x : AlarmStore::Open(transaction))
            if (x.Delivery)
                found.push_back(x);
        return found;
    };
    int s = 0;
    for (; s <= 900 && serviceAlarms().empty(); s += 5)
        Step(notifier, kT0 + s * kSecond);
    const std::vector<TAlarm> raised = serviceAlarms();
    ASSERT_EQ(raised.size(), 1u) << "by " << s << " s";
    EXPECT_EQ(raised[0].Workroom, kServiceWorkroom);
    EXPECT_EQ(raised[0].Machine, QStringLiteral("忙的群"));
    EXPECT_EQ(raised[0].Priority, TAlarmPriority::High);
    EXPECT_EQ(AlarmValueText(raised[0]), QStringLiteral("连续 3 次发送失败"));
    // The mail contact had the machine's alarm at once, whatever the hook did.
    for (const RosterStore::TDelivery& d : RosterStore::Deliveries(transaction, a.Id))
        if (d.Contact == byMail) {
            EXPECT_LE((d.Sent - kT0) / kSecond, 5);
        }
    for (int more = 0; more < 60; ++more, s += 5)
        Step(notifier, kT0 + s * kSecond);
    ASSERT_EQ(serviceAlarms().size(), 1u) << "one alarm while it fails";
    EXPECT_GT(AlarmStore::Load(transaction, raised[0].Id).Peak, 3);

    TContact mended;
    for (const TContact& c : RosterStore::Contacts(transaction))
        if (c.Id == busy)
            mended = c;
    mended.Hook = QStringLiteral("http://127.0.0.1:%1/ok").arg(hook.Port);
    RosterStore::SaveContact(transaction, mended, kAdmin, kT0 + s * kSecond);
    for (int more = 0; more < 150 && AlarmStore::Load(transaction, raised[0].Id).End == 0; ++more, s += 5)
        Step(notifier, kT0 + s * kSecond);
    EXPECT_NE(AlarmStore::Load(transaction, raised[0].Id).End, 0) << "returned once a message went through";
    EXPECT_FALSE(hook.Kept(QStringLiteral(".json")).isEmpty());
}

// A service that loses its lease ends its notifier while an attempt is under way: what the attempt
// came to is written, so that the next active service does not send the message again.
TEST_F(NotifierTest, WhatWasSentWhenTheNotifierEndsIsRecorded) {
    const qint64 byMail = AddContact(QStringLiteral("李华"), QStringLiteral("lihua@plant.example"));
    Chain({{byMail}});
    const TAlarm a = Raise(QStringLiteral("BF3070"), kT0);
    {
        TNotifier notifier(transaction, settings);
        notifier.Step(kT0);
    }
    const std::vector<RosterStore::TDelivery> all = RosterStore::Deliveries(transaction, a.Id);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NE(all[0].Sent, 0);
    EXPECT_EQ(all[0].Attempts, 1);
    TNotifier next(transaction, settings);
    Step(next, kT0 + 10 * kSecond);
    EXPECT_EQ(mail.Kept(QStringLiteral(".eml")).size(), 1) << "not sent again";
}
