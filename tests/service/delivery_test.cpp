// Mail and web hooks into receivers of the test's own on 127.0.0.1: a mail over STARTTLS with a
// login, checked against the test's certificate, arrives whole and with nothing added by table
// text; a certificate the service does not trust, or a wrong password, sends nothing; hooks in
// both forms arrive as JSON; a refusing, a busy and a hanging receiver are told apart and the
// hanging one costs no more than its time limit.

#include "service/alarm_message.h"
#include "service/delivery.h"

#include "common/receivers.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The fixed values let the tests state the expected text exactly. The tests call this again where
// they need the machine number as the table holds it, before a message escapes it.
TAlarm HostileAlarm() {
    TAlarm a;
    a.Id = 42;
    a.Workroom = QStringLiteral("三车间");
    // A machine number as a hostile table could hold it: a header and a line of its own.
    a.Machine = QStringLiteral("BF3070\r\nBcc: evil@example.com\r\n\r\n.");
    a.Quantity = TExcursionQuantity::Temperature;
    a.High = true;
    a.Start = QDateTimeToDateTime(QDateTime(QDate(2027, 1, 3), QTime(15, 29)));
    a.Peak = 40.03;
    a.Bound = 35;
    a.Priority = TAlarmPriority::High;
    return a;
}

// Members are built in the order they are declared, and mail's arguments read both certificate and
// password, so those two must stay above it. Each test gets a fixture of its own, and with it a
// receiver of its own.
class MailTest : public ::testing::Test {
protected:
    // Settings the receiver accepts, returned by value so that a case can spoil its copy. Security
    // and VerifyPeer are not set, so the tests run on TMailServer's own defaults for them.
    TMailServer Server() const {
        TMailServer s;
        s.Host = QStringLiteral("127.0.0.1");
        s.Port = mail.Port;
        s.User = QStringLiteral("zudazu");
        s.Password = password;
        s.From = QStringLiteral("climate@plant.example");
        // The receiver presents this same certificate, so naming it as the authority lets the
        // check of the chain succeed; one case below clears it to make that check fail.
        s.CaFile = certificate.Cert();
        return s;
    }
    TTestCertificate certificate;
    // One member serves the receiver, Server() and the search through error texts, so the three
    // cannot drift apart.
    const QString password =
        QStringLiteral("s3cret-%1").arg(::testing::UnitTest::GetInstance()->random_seed());
    TReceiver mail{QStringLiteral("smtp_receiver.py"),
                   {QStringLiteral("--cert"), certificate.Cert(), QStringLiteral("--key"), certificate.Key(),
                    QStringLiteral("--password"), password}};
};

} // namespace

TEST_F(MailTest, AMailOverStartTlsArrivesWholeAndTableTextAddsNothing) {
    ASSERT_NE(mail.Port, 0);
    const TAlarmMessage m = AlarmMessage(HostileAlarm());
    const QByteArray bytes =
        MailBytes(QStringLiteral("climate@plant.example"), QStringLiteral("lihua@plant.example"), m.Subject,
                  m.Text, QDateTime::currentDateTime(), QStringLiteral("42.1@zudazu"));
    const TSendOutcome sent = SendMail(Server(), QStringLiteral("lihua@plant.example"), bytes);
    ASSERT_TRUE(sent.Ok()) << sent.Error.toStdString();
    const QList<QByteArray> kept = mail.Kept(QStringLiteral(".eml"));
    ASSERT_EQ(kept.size(), 1);
    // value(0) gives an empty array when nothing was kept, so a missing recipient fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(mail.Kept(QStringLiteral(".rcpt")).value(0), QByteArray("lihua@plant.example"));
    const QByteArray received = kept[0];
    // The first empty line ends the headers. indexOf gives -1 when there is none, which the next
    // check stops before end is used to cut the mail in two.
    const qsizetype end = received.indexOf("\r\n\r\n");
    ASSERT_GT(end, 0);
    const QList<QByteArray> headers = received.left(end).split('\n');
    QStringList names;
    for (const QByteArray& h : headers)
        names.append(QString::fromLatin1(h.left(h.indexOf(':'))).trimmed().toLower());
    // Names are compared as one list in order, so a Bcc line brought in by the machine number
    // would show, as would a header lost or moved. The split at '\n' leaves a '\r' on each line.
    EXPECT_EQ(names.join(QLatin1Char(',')),
              QStringLiteral(
                  "date,from,to,message-id,subject,mime-version,content-type,content-transfer-encoding"));
    for (const QByteArray& h : headers)
        if (h.startsWith("Subject: ")) {
            const QByteArray word = h.mid(9).trimmed();
            ASSERT_TRUE(word.startsWith("=?UTF-8?B?") && word.endsWith("?="));
            // The opening mark is 10 bytes and the closing one 2, so a word of 40 bytes has 28 of
            // base64 between them, from offset 10.
            EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(word.mid(10, word.size() - 12))), m.Subject);
        }
    // end + 4 steps over the two line ends that close the headers. fromBase64 passes over
    // characters outside its alphabet, so line breaks within the encoded body do no harm.
    const QString text = QString::fromUtf8(QByteArray::fromBase64(received.mid(end + 4)));
    // The message parts its lines with '\n' and the mail with "\r\n". The text is copied first
    // because replace changes the string it is called on.
    EXPECT_EQ(text, QString(m.Text).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    // The hostile number is there, escaped, on the machine's own line.
    EXPECT_TRUE(m.Text.contains(QStringLiteral("机台：BF3070\\r\\nBcc: evil@example.com\\r\\n\\r\\n.")))
        << m.Text.toStdString();
    EXPECT_TRUE(m.Subject.startsWith(QStringLiteral("【高】三车间 BF3070\\r\\nBcc")));
    // The peak of 40.03 is shown to one decimal and the bound of 35 with none.
    EXPECT_TRUE(m.Text.contains(QStringLiteral("值：40.0℃（高于 35℃）")));
    EXPECT_TRUE(m.Text.contains(QStringLiteral("开始：2027-01-03 15:29")));
}

// Each is refused before the message goes: an unknown authority, a wrong password, an address
// that is no address.
TEST_F(MailTest, WhatItCannotTrustOrLogInToGetsNothing) {
    ASSERT_NE(mail.Port, 0);
    const QByteArray bytes = MailBytes(
        QStringLiteral("climate@plant.example"), QStringLiteral("a@plant.example"), QStringLiteral("s"),
        QStringLiteral("t"), QDateTime::currentDateTime(), QStringLiteral("1@zudazu"));
    struct TCase {
        const char* Name;
        std::function<void(TMailServer&)> Change;
        QString To;
        // True where the same attempt would fail again, as with a wrong password or a malformed
        // address; false where a later try may succeed, which is how an untrusted certificate
        // counts.
        bool Permanent;
        bool ChainChecked = false; // refused by the check of the certificate's chain
    };
    const TCase cases[] = {
        {"the system's authorities only", [](TMailServer& S) { S.CaFile.clear(); },
         QStringLiteral("a@plant.example"), false, true},
        {"a wrong password", [](TMailServer& S) { S.Password = QStringLiteral("wrong"); },
         QStringLiteral("a@plant.example"), true},
        {"no address", [](TMailServer&) {}, QStringLiteral("a@plant.example\r\nRCPT TO:<b@x.example>"), true},
    };
    for (const TCase& c : cases) {
        // Only the row that depends on the chain check is left out; the others still run.
        if (c.ChainChecked && ReceiverHost::UnderWine()) {
            std::printf("%s: not checked under Wine (its Schannel takes any chain)\n", c.Name);
            continue;
        }
        // Fresh settings for every row, so that one row's change does not reach the next.
        TMailServer s = Server();
        c.Change(s);
        const TSendOutcome sent = SendMail(s, c.To, bytes);
        EXPECT_FALSE(sent.Ok()) << c.Name;
        EXPECT_EQ(sent.Permanent, c.Permanent) << c.Name << ": " << sent.Error.toStdString();
        EXPECT_FALSE(sent.Error.contains(password)) << c.Name;
    }
    EXPECT_TRUE(mail.Kept(QStringLiteral(".eml")).isEmpty());
}

TEST(HookTest, BothFormsArriveAsJsonAndReceiversThatFailAreToldApart) {
    TReceiver hook(QStringLiteral("http_receiver.py"), {});
    ASSERT_NE(hook.Port, 0);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(hook.Port);
    const TAlarmMessage m = AlarmMessage(HostileAlarm(), 1);
    THookLimits limits;
    // Short, so that the hanging receiver does not hold the test up for long; the bound on elapsed
    // time below is reckoned from it.
    limits.TimeoutMs = 1500;
    for (const THookForm form : {THookForm::Plain, THookForm::ChatText}) {
        const TSendOutcome sent =
            PostHook(base + QStringLiteral("/ok?key=robot-secret"), HookBody(form, m), limits);
        EXPECT_TRUE(sent.Ok()) << sent.Error.toStdString();
    }
    const QList<QByteArray> kept = hook.Kept(QStringLiteral(".json"));
    // The bodies are read by position, the plain form first as it was posted first, so both must
    // be there before kept[1] is touched.
    ASSERT_EQ(kept.size(), 2);
    const QJsonObject plain = QJsonDocument::fromJson(kept[0]).object();
    // JSON escapes line breaks itself, so the machine number comes back exactly as the table held
    // it, without the visible escapes of the mail text.
    EXPECT_EQ(plain.value(QStringLiteral("machine")).toString(), HostileAlarm().Machine);
    EXPECT_EQ(plain.value(QStringLiteral("alarm")).toInt(), 42);
    EXPECT_EQ(plain.value(QStringLiteral("escalation")).toInt(), 1);
    EXPECT_EQ(plain.value(QStringLiteral("priority")).toString(), QStringLiteral("高"));
    // The hook carries the unrounded peak, unlike the text.
    EXPECT_DOUBLE_EQ(plain.value(QStringLiteral("value")).toDouble(), 40.03);
    const QJsonObject chat = QJsonDocument::fromJson(kept[1]).object();
    EXPECT_EQ(chat.value(QStringLiteral("msgtype")).toString(), QStringLiteral("text"));
    // The chat form has a single text field, so the subject becomes its first line.
    EXPECT_EQ(chat.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString(),
              m.Subject + QLatin1Char('\n') + m.Text);
    EXPECT_TRUE(hook.Kept(QStringLiteral(".path")).value(0).contains("application/json"));

    struct TCase {
        const char* Path;
        bool Permanent;
    };
    // Only /refuse is final; a busy or silent receiver may take the message later. Each address
    // carries the key, so an error that quoted it whole would be caught.
    for (const TCase& c : {TCase{"/refuse", true}, TCase{"/busy", false}, TCase{"/hang", false}}) {
        QElapsedTimer took;
        took.start();
        const TSendOutcome sent =
            PostHook(base + QString::fromLatin1(c.Path) + QStringLiteral("?key=robot-secret"),
                     HookBody(THookForm::Plain, m), limits);
        EXPECT_FALSE(sent.Ok()) << c.Path;
        EXPECT_EQ(sent.Permanent, c.Permanent) << c.Path << ": " << sent.Error.toStdString();
        EXPECT_FALSE(sent.Error.contains(QStringLiteral("robot-secret")))
            << "the hook's key stays out of the log";
        // With a limit of 1500 ms each attempt must end within 4500 ms, which leaves room for a
        // slow test machine.
        EXPECT_LT(took.elapsed(), limits.TimeoutMs + 3000) << c.Path;
    }
    // Nobody listening: a failure to try again.
    const TSendOutcome away =
        PostHook(QStringLiteral("http://127.0.0.1:1/ok"), HookBody(THookForm::Plain, m), limits);
    // Without any answer nothing says the message was refused, so this counts like /busy and not
    // like /refuse.
    EXPECT_FALSE(away.Ok());
    EXPECT_FALSE(away.Permanent);
}
