// The forms a contact's address may take, and the mail server's settings as the option file
// gives them.

#include "service/delivery.h"

#include "support/exception.h"

#include <gtest/gtest.h>

// Every text goes through both checks, so a row fixes what one accepts and the other refuses; no
// row expects true from both.
TEST(ContactAddresses, OnlyPlainAddressesAndWebAddresses) {
    struct TCase {
        const char* Text;
        bool Mail, Hook;
    };
    // The refused mail rows are a display name round the address, a line break that would begin
    // another header, a domain without a dot, two addresses in one text, and nothing. Among the
    // web rows a blank, a line break, a missing host or a scheme other than http and https is
    // enough to refuse.
    const TCase cases[] = {
        {"lihua@plant.example", true, false},
        {"li.hua+shift@mail.plant-a.example", true, false},
        {"Li Hua <lihua@plant.example>", false, false},
        {"lihua@plant.example\r\nBcc: x@y.example", false, false},
        {"lihua@localhost", false, false},
        {"a@b.example,c@d.example", false, false},
        {"", false, false},
        {"https://chat.example/robot/send?key=abc", false, true},
        {"http://127.0.0.1:8080/hook", false, true},
        {"ftp://chat.example/x", false, false},
        {"https://chat.example/a b", false, false},
        {"https://chat.example/a\nb", false, false},
        {"https:///nohost", false, false},
    };
    for (const TCase& c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        EXPECT_EQ(IsMailAddress(text), c.Mail) << c.Text;
        EXPECT_EQ(IsHookUrl(text), c.Hook) << c.Text;
    }
}

TEST(MailSettings, TheMailGroupOfTheOptionFile) {
    using TValues = QMap<QString, QString>;
    // Begins with a host and a sender and lets Extra add or replace keys, so each case departs
    // from a working group only by what it names: {"from", "nobody"} takes the place of the good
    // sender.
    const auto with = [](std::initializer_list<std::pair<QString, QString>> Extra) {
        TValues v{{QStringLiteral("host"), QStringLiteral("mail.plant.example")},
                  {QStringLiteral("from"), QStringLiteral("climate@plant.example")}};
        for (const auto& [k, x] : Extra)
            v[k] = x;
        return v;
    };
    // An empty group means no mail server and is no error, whereas a sender without a host, the
    // last row of wrong, throws.
    EXPECT_FALSE(MailServerFromOptions({}, QStringLiteral("f")).Configured());
    const TMailServer plain = MailServerFromOptions(with({}), QStringLiteral("f"));
    EXPECT_TRUE(plain.Configured());
    EXPECT_EQ(plain.Security, TMailSecurity::StartTls);
    EXPECT_EQ(plain.Port, 587u);
    EXPECT_TRUE(plain.VerifyPeer);
    const TMailServer tls = MailServerFromOptions(with({{QStringLiteral("security"), QStringLiteral("TLS")}}),
                                                  QStringLiteral("f"));
    EXPECT_EQ(tls.Security, TMailSecurity::Tls);
    // No port was given, so it follows from the security: 465 here, 587 for STARTTLS above. A
    // default port must therefore be chosen after the security is known.
    EXPECT_EQ(tls.Port, 465u);
    struct TCase {
        TValues Values;
        const char* Key;
    };
    const TCase wrong[] = {
        {with({{QStringLiteral("security"), QStringLiteral("ssl3")}}), "security"},
        {with({{QStringLiteral("port"), QStringLiteral("70000")}}), "port"},
        {with({{QStringLiteral("from"), QStringLiteral("nobody")}}), "from"},
        {with({{QStringLiteral("verify"), QStringLiteral("maybe")}}), "verify"},
        {TValues{{QStringLiteral("from"), QStringLiteral("climate@plant.example")}}, "host"},
    };
    for (const TCase& c : wrong) {
        try {
            MailServerFromOptions(c.Values, QStringLiteral("/etc/zudazu/zudazu.cnf"));
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // rows run.
            ADD_FAILURE() << c.Key << " accepted";
        } catch (const Exception& e) {
            const QString what = QString::fromUtf8(e.what());
            EXPECT_TRUE(what.contains(QStringLiteral("[mail] 中 ") + QString::fromLatin1(c.Key)))
                << what.toStdString();
            EXPECT_TRUE(what.contains(QStringLiteral("/etc/zudazu/zudazu.cnf")));
        }
    }
}
