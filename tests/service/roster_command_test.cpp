// The roster from the command line against the private server: contacts added and changed, a
// shift's chain set and listed (a hook's key not shown), and what is wrong refused with the
// reason and nothing stored. Names, a shift and a folder of the test's own.

#include "plantdb/roster_store.h"

#include "common/run_program.h"
#include "common/temp_home.h"
#include "common/test_db.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Drives the program through its command line and checks the roster from outside. SetUp writes an
// option file for the test server into a home of the test's own, Run keeps the program's output in
// `out` and returns its exit status, and `admin` clears the tables directly. The commands build on
// each other through the database.
class RosterCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(home.AppDir());
        db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
        admin = std::make_unique<TAdminDb>(db);
        // Rows left by a run that broke off would turn 已添加 into 已修改 and raise the log count at the
        // end.
        Clean();
    }
    void TearDown() override { Clean(); }
    void Clean() {
        admin->Exec(QStringLiteral("delete from climate_roster where shift_start = '04:44'"));
        admin->Exec(QStringLiteral("delete from climate_contacts where name like '命令名单%'"));
        admin->Exec(QStringLiteral(
            "delete from climate_roster_log where what like '%命令名单%' or what = '04:44 班'"));
    }
    int Run(const QStringList& Arguments) { return RunProgram(Arguments, out); }

    TTempHome home;
    TTestDb db = TTestDb::FromEnvironment();
    std::unique_ptr<TAdminDb> admin;
    QString out;
};

} // namespace

TEST_F(RosterCommandTest, ContactsAndAChainFromTheCommandLine) {
    ASSERT_EQ(Run({QStringLiteral("--contact=命令名单李华"), QStringLiteral("--mail=lihua@plant.example")}),
              0)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("联系人 命令名单李华 已添加"))) << out.toStdString();
    ASSERT_EQ(Run({QStringLiteral("--contact=命令名单值班群"),
                   QStringLiteral("--hook=https://chat.example/robot/send?key=robot-secret"),
                   QStringLiteral("--hook-form=chat")}),
              0)
        << out.toStdString();
    // A change keeps what it does not name.
    ASSERT_EQ(
        Run({QStringLiteral("--contact=命令名单李华"), QStringLiteral("--hook=http://127.0.0.1:9/hook")}), 0)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("已修改")));
    // Semicolons part the places in order; ≥ with 高, 中 or 低 sets a place's priority, and a place
    // without one is listed without one.
    ASSERT_EQ(
        Run({QStringLiteral("--shift=04:44"), QStringLiteral("--chain=命令名单李华;命令名单值班群≥高")}), 0)
        << out.toStdString();
    ASSERT_EQ(Run({QStringLiteral("--roster")}), 0) << out.toStdString();
    // The mail comes from the first command and the hook from the third, which shows that the
    // change kept the mail.
    EXPECT_TRUE(out.contains(
        QStringLiteral("命令名单李华  邮件 lihua@plant.example  钩子 http://127.0.0.1:9/hook（plain）")))
        << out.toStdString();
    // The address is cut after its question mark, where the key begins.
    EXPECT_TRUE(out.contains(QStringLiteral("https://chat.example/robot/send?…（chat）")));
    EXPECT_TRUE(out.contains(QStringLiteral("04:44 班：命令名单李华；命令名单值班群≥高")));
    EXPECT_FALSE(out.contains(QStringLiteral("robot-secret")));

    struct TCase {
        QStringList Arguments;
        const char* Says;
    };
    // The name 王五 occurs only in refused commands, so finding it in the listing later means one
    // was stored. The unknown contact comes second in its chain, so a chain stored in part would
    // show too.
    const TCase refused[] = {
        {{QStringLiteral("--contact=命令名单王五"), QStringLiteral("--mail=王五 <w@plant.example>")},
         "邮件地址"},
        {{QStringLiteral("--contact=命令名单王五"), QStringLiteral("--hook=file:///etc/passwd")},
         "钩子地址无效"},
        {{QStringLiteral("--contact=命令名单王五"), QStringLiteral("--mail=w@plant.example"),
          QStringLiteral("--hook-form=xml")},
         "plain 或 chat"},
        {{QStringLiteral("--shift=25:00"), QStringLiteral("--chain=命令名单李华")}, "hh:mm"},
        {{QStringLiteral("--shift=04:44"), QStringLiteral("--chain=命令名单李华;没有这人")},
         "不是已有的联系人"},
        {{QStringLiteral("--shift=04:44"), QStringLiteral("--chain=命令名单李华≥急")}, "高、中 或 低"},
        {{QStringLiteral("--roster"), QStringLiteral("--shift=04:44")}, "一次只能用一个"},
    };
    for (const TCase& c : refused) {
        EXPECT_EQ(Run(c.Arguments), 1) << c.Says;
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.Says))) << c.Says << ": " << out.toStdString();
    }
    // Listed afresh, because `out` still holds the last refusal.
    ASSERT_EQ(Run({QStringLiteral("--roster")}), 0);
    EXPECT_FALSE(out.contains(QStringLiteral("命令名单王五")));
    EXPECT_TRUE(out.contains(QStringLiteral("04:44 班：命令名单李华；命令名单值班群≥高")))
        << "the chain stays";

    // Every change in the log, by the system user.
    int lines = 0;
    TSQLConnection c{QStringLiteral("AppDB")};
    TSQLTransaction t{&c};
    db.Configure(c);
    c.Transaction = &t;
    c.Open();
    // The log may hold other entries; this picks the same ones Clean deletes, so the count starts
    // from zero.
    for (const RosterStore::TLogLine& l : RosterStore::Log(t))
        if (l.What.contains(QStringLiteral("命令名单")) || l.What == QStringLiteral("04:44 班")) {
            ++lines;
            EXPECT_FALSE(l.By.User.isEmpty());
            EXPECT_FALSE(QString(l.Before + l.After).contains(QStringLiteral("robot-secret")));
        }
    // Two contacts added, one changed and one chain set make 4; the seven refused commands and the
    // listings add nothing.
    EXPECT_EQ(lines, 4);
}
