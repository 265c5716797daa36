// The roster's window against the private server: a contact that cannot be stored is refused at
// once with the reason, a valid one is stored and listed (a hook's key not shown), a shift's
// chain naming nobody known is refused and a valid one stored and listed; each change in the
// log by the system user. Names and a shift of the test's own.

#include "app/roster_form.h"

#include "common/temp_home.h"
#include "common/test_db.h"
#include "common/until.h"
#include "data/dm.h"
#include "plantdb/roster_store.h"
#include "support/app_cfg.h"
#include "support/run_log.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// The fixture points dm at the test server through an option file in a temporary home, and Clean
// runs both before and after a test so that rows left by an aborted run cannot upset the counts.
// The form stores through dm's worker; the test waits for each outcome with Done and then reads
// the form's tables back.
class RosterFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(home.AppDir());
        db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
        admin = std::make_unique<TAdminDb>(db);
        Clean();
        dm.ApplyConnectionSettings(&dm.AppDB);
        dm.AppDB.Open();
    }
    void TearDown() override { Clean(); }
    void Clean() {
        // Rows are recognised by fixed values only: a contact or shift added to these tests must
        // keep the prefix 窗口名单 or the time 05:55, or it stays in the database.
        admin->Exec(QStringLiteral("delete from climate_roster where shift_start = '05:55'"));
        admin->Exec(QStringLiteral("delete from climate_contacts where name like '窗口名单%'"));
        admin->Exec(QStringLiteral(
            "delete from climate_roster_log where what like '%窗口名单%' or what = '05:55 班'"));
    }
    // Runs Step on the form and waits for its outcome.
    QString Done(const std::function<void(std::function<void(const QString&)>)>& Step) {
        // An empty outcome means success, so the starting value has to be neither empty nor a
        // possible error text.
        QString outcome = QStringLiteral("(none)");
        Step([&](const QString& E) { outcome = E; });
        // EXPECT, because ASSERT cannot be used in a function that returns a value. After a
        // timeout "(none)" is returned, which also fails a caller expecting an empty string.
        EXPECT_TRUE(Until([&] { return outcome != QStringLiteral("(none)"); }, 10000));
        return outcome;
    }
    // Gives the first row whose column 0 equals First, or -1, which the test reads as "not
    // stored".
    static int RowOf(const QTableWidget& Table, const QString& First) {
        for (int r = 0; r < Table.rowCount(); ++r)
            if (Table.item(r, 0)->text() == First)
                return r;
        return -1;
    }

    TTempHome home;
    TRunLogLifetime log;
    TAppConfigLifetime settings;
    TTestDb db = TTestDb::FromEnvironment();
    std::unique_ptr<TAdminDb> admin;
    TfmDM dm;
};

} // namespace

TEST_F(RosterFormTest, ContactsAndAChainFromTheWindow) {
    TfmRoster form(nullptr, dm.Worker());
    ASSERT_TRUE(Until([&] { return form.Known(); }, 10000));
    form.edName->setText(QStringLiteral("窗口名单李华"));
    // A display name around the address is enough to have the contact refused.
    form.edMail->setText(QStringLiteral("李华 <lihua@plant.example>"));
    EXPECT_TRUE(Done([&](auto D) { form.SaveContact(D); }).contains(QStringLiteral("邮件地址")));
    EXPECT_EQ(form.lbMessage->text().contains(QStringLiteral("邮件地址")), true);
    EXPECT_EQ(RowOf(*form.tblContacts, QStringLiteral("窗口名单李华")), -1) << "nothing stored";

    form.edMail->setText(QStringLiteral("lihua@plant.example"));
    form.edHook->setText(QStringLiteral("https://chat.example/robot/send?key=robot-secret"));
    form.cbHookForm->setCurrentIndex(1);
    ASSERT_EQ(Done([&](auto D) { form.SaveContact(D); }), QString());
    EXPECT_EQ(form.lbMessage->text(), QStringLiteral("联系人 窗口名单李华 已保存"));
    const int row = RowOf(*form.tblContacts, QStringLiteral("窗口名单李华"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(form.tblContacts->item(row, 1)->text(), QStringLiteral("lihua@plant.example"));
    // The list cuts the address after "?", so the key in the query never shows.
    EXPECT_EQ(form.tblContacts->item(row, 2)->text(), QStringLiteral("https://chat.example/robot/send?…"));
    EXPECT_EQ(form.tblContacts->item(row, 3)->text(), QStringLiteral("chat"));
    // Chosen again and changed: the same contact, not a second one.
    form.tblContacts->selectRow(row);
    EXPECT_EQ(form.edName->text(), QStringLiteral("窗口名单李华"));
    form.edMail->setText(QStringLiteral("li.hua@plant.example"));
    ASSERT_EQ(Done([&](auto D) { form.SaveContact(D); }), QString());
    // Each comparison adds 0 or 1, so a second row under the same prefix would give 2.
    int mine = 0;
    for (int r = 0; r < form.tblContacts->rowCount(); ++r)
        mine += form.tblContacts->item(r, 0)->text().startsWith(QStringLiteral("窗口名单"));
    EXPECT_EQ(mine, 1);

    form.edShift->setText(QStringLiteral("05:55"));
    // One unknown name refuses the whole chain, although the first name is stored by now.
    form.edChain->setText(QStringLiteral("窗口名单李华;没有这人"));
    EXPECT_TRUE(Done([&](auto D) { form.SaveShift(D); }).contains(QStringLiteral("不是已有的联系人")));
    EXPECT_EQ(RowOf(*form.tblShifts, QStringLiteral("05:55")), -1);
    form.edChain->setText(QStringLiteral("窗口名单李华≥中"));
    ASSERT_EQ(Done([&](auto D) { form.SaveShift(D); }), QString());
    const int shift = RowOf(*form.tblShifts, QStringLiteral("05:55"));
    ASSERT_GE(shift, 0);
    EXPECT_EQ(form.tblShifts->item(shift, 1)->text(), QStringLiteral("窗口名单李华≥中"));

    // A connection of its own sees only what the form's saves have committed.
    TSQLConnection c{QStringLiteral("Check")};
    TSQLTransaction t{&c};
    db.Configure(c);
    c.Transaction = &t;
    c.Open();
    int lines = 0;
    // The same texts as in Clean pick out this test's entries from whatever else the log holds.
    for (const RosterStore::TLogLine& l : RosterStore::Log(t))
        if (l.What.contains(QStringLiteral("窗口名单")) || l.What == QStringLiteral("05:55 班")) {
            ++lines;
            EXPECT_EQ(l.By.User, TActor::ThisUser().User);
            EXPECT_FALSE(QString(l.Before + l.After).contains(QStringLiteral("robot-secret")));
        }
    // The two refused saves, the bad address and the unknown name, leave no line.
    EXPECT_EQ(lines, 3) << "two saves of the contact, one of the shift";
}
