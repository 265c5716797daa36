// Notes and handovers against the private server: an edit keeps the old text in the log, a
// removed note leaves the pictures but not the log, a handover is written once per shift and
// signed once by someone else, and a viewer's login (the README's grants) can sign but never
// change a written handover or the note log. Each test on a workroom of its own.

#include "plantdb/shift_store.h"

#include "common/qt_print.h"
#include "common/test_db.h"
#include "sql/sql_db.h"
#include "support/exception.h"
#include "test_paths.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A TDateTime counts days, so 1/1440 is one minute, and the fractions over 24 in the tests below
// are hours.
constexpr double kMinute = 1.0 / 1440;

// Tests call ShiftStore over the fixture's own connection, while the admin connection does the
// cleaning and, in the last test, manages the server user.
class ShiftStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        admin = std::make_unique<TAdminDb>(db);
        db.Configure(connection);
        connection.Open();
        connection.Transaction = &transaction;
        // The tables must exist before Clean runs, because its deletes name them and would fail on
        // a fresh database.
        ShiftStore::CreateTables(transaction);
        Clean();
    }
    void TearDown() override { Clean(); }
    // Runs before a test as well as after it, so rows left by an interrupted run do not count. The
    // log goes first: its rows carry only a note id and are found through climate_notes, so
    // deleting the notes first would leave them unreachable.
    void Clean() {
        admin->Exec(
            QStringLiteral("delete from climate_note_log where note_id in (select id from climate_notes "
                           "where workroom = :w)"),
            {{QStringLiteral("w"), kRoom}});
        admin->Exec(QStringLiteral("delete from climate_notes where workroom = :w"),
                    {{QStringLiteral("w"), kRoom}});
        admin->Exec(QStringLiteral("delete from climate_handovers where workroom = :w"),
                    {{QStringLiteral("w"), kRoom}});
    }
    // Leaves Id at its initial 0; AddNote fills it in once the note is stored.
    TFloorNote Note(const QString& Text, TDateTime From, TDateTime To) const {
        TFloorNote n;
        n.Workroom = kRoom;
        n.Machine = QStringLiteral("BF3070");
        n.X = 2000;
        n.Y = 41000;
        n.From = From;
        n.To = To;
        n.Text = Text;
        return n;
    }

    // The running test's name, cut to 40 characters, keeps the rooms apart. Two tests whose names
    // agree in their first 40 characters would share a room and delete each other's rows.
    const QString kRoom =
        QStringLiteral("交接测试 ") +
        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()).left(40);
    // A fixed time, so that the clock times expected in the log's texts (16:00, and 17:00 after
    // the edit) can be written out.
    const TDateTime kNow = QDateTimeToDateTime(QDateTime(QDate(2031, 5, 5), QTime(16, 0)));
    const TActor kZhang{QStringLiteral("zhang"), QStringLiteral("PC-7")},
        kWang{QStringLiteral("wang"), QStringLiteral("PC-8")};
    TTestDb db = TTestDb::FromEnvironment();
    std::unique_ptr<TAdminDb> admin;
    // Members are destroyed in reverse order, so the transaction goes before the connection it
    // points to, and both go before the admin connection and db.
    TSQLConnection connection{QStringLiteral("AppDB")};
    TSQLTransaction transaction{&connection};
};

} // namespace

TEST_F(ShiftStoreTest, AnEditKeepsTheOldTextInTheLogAndARemovedNoteLeavesThePictures) {
    TFloorNote n = Note(QStringLiteral("空调检修"), kNow - 2.0 / 24, kNow);
    ShiftStore::AddNote(transaction, n, kZhang, kNow - 3.0 / 24);
    ASSERT_GT(n.Id, 0);
    // Table text is stored as it is; a refused note stores nothing.
    TFloorNote hostile = Note(QStringLiteral("'); drop table climate_notes; -- <b>x</b>"), kNow - 1, kNow);
    ShiftStore::AddNote(transaction, hostile, kZhang, kNow);
    EXPECT_EQ(ShiftStore::LoadNote(transaction, hostile.Id).Text, hostile.Text);
    // The line break in the text is what gets this note refused. Its Id staying 0 shows that an id
    // is given only to a stored note.
    TFloorNote bad = Note(QStringLiteral("两行\n文字"), kNow - 1, kNow);
    EXPECT_THROW(ShiftStore::AddNote(transaction, bad, kZhang, kNow), Exception);
    EXPECT_EQ(bad.Id, 0);

    // The copy keeps the id, so the edit lands on the same note. The end moves from 16:00 to
    // 17:00, which the log must show as well as the new text.
    TFloorNote edited = n;
    edited.Text = QStringLiteral("空调检修，延长");
    edited.To = kNow + 1.0 / 24;
    ShiftStore::EditNote(transaction, edited, kWang, kNow);
    EXPECT_EQ(ShiftStore::LoadNote(transaction, n.Id).Text, QStringLiteral("空调检修，延长"));
    EXPECT_EQ(ShiftStore::LoadNote(transaction, n.Id).By.User, QStringLiteral("wang"));
    // The id is valid but the room is not the note's own, and that alone must refuse the edit.
    TFloorNote elsewhere = edited;
    elsewhere.Workroom = QStringLiteral("别的车间");
    EXPECT_THROW(ShiftStore::EditNote(transaction, elsewhere, kWang, kNow), Exception);

    ShiftStore::RemoveNote(transaction, hostile.Id, kWang, kNow);
    // The span of a day either side of kNow covers both stored notes, so only the removal can
    // explain the single result.
    const std::vector<TFloorNote> shown = ShiftStore::Notes(transaction, kRoom, kNow - 1, kNow + 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Id, n.Id);
    // Only notes reaching into the span.
    EXPECT_TRUE(ShiftStore::Notes(transaction, kRoom, kNow + 2.0 / 24, kNow + 3.0 / 24).empty());
    TFloorNote removedEdit = hostile;
    EXPECT_THROW(ShiftStore::EditNote(transaction, removedEdit, kWang, kNow), Exception);

    // Two lines, oldest first: the edit refused for its wrong room used this same id and must not
    // have left a third.
    const std::vector<TNoteLogLine> log = ShiftStore::NoteLog(transaction, n.Id);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].Action, QStringLiteral("add"));
    EXPECT_EQ(log[0].By.Text(), QStringLiteral("zhang@PC-7"));
    EXPECT_EQ(log[1].Action, QStringLiteral("edit"));
    EXPECT_EQ(log[1].By.Text(), QStringLiteral("wang@PC-8"));
    // A log text puts the note's details, its times among them, before a full-width colon and the
    // note's own text after it.
    EXPECT_TRUE(log[1].Before.endsWith(QStringLiteral("：空调检修"))) << log[1].Before.toStdString();
    EXPECT_TRUE(log[1].Before.contains(QStringLiteral("16:00"))) << log[1].Before.toStdString();
    EXPECT_TRUE(log[1].After.endsWith(QStringLiteral("：空调检修，延长"))) << log[1].After.toStdString();
    EXPECT_TRUE(log[1].After.contains(QStringLiteral("17:00"))) << log[1].After.toStdString();
    const std::vector<TNoteLogLine> removal = ShiftStore::NoteLog(transaction, hostile.Id);
    ASSERT_EQ(removal.size(), 2u);
    EXPECT_EQ(removal[1].Action, QStringLiteral("remove"));
    EXPECT_TRUE(removal[1].Before.contains(QStringLiteral("drop table")));
}

TEST_F(ShiftStoreTest, AHandoverIsWrittenOnceAndSignedOnceBySomeoneElse) {
    THandover h;
    h.Workroom = kRoom;
    h.From = kNow - 8.0 / 24;
    h.To = kNow;
    h.Text = QStringLiteral("BF3070 空调检修未完，请接班注意。");
    ShiftStore::WriteHandover(transaction, h, kZhang, kNow + 2 * kMinute);
    ASSERT_GT(h.Id, 0);
    // Same room and span but no id and another text, so the clash can only come from the shift
    // itself.
    THandover again = h;
    again.Id = 0;
    again.Text = QStringLiteral("改写");
    // Caught by hand instead of with EXPECT_THROW, because the message must name who wrote the
    // first handover.
    try {
        ShiftStore::WriteHandover(transaction, again, kWang, kNow + 3 * kMinute);
        ADD_FAILURE() << "a second handover of the shift was written";
    } catch (const Exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("zhang@PC-7"))) << e.what();
    }
    EXPECT_THROW(ShiftStore::SignHandover(transaction, h.Id, kZhang, kNow + 4 * kMinute, QString()),
                 Exception)
        << "its writer does not sign it";
    const THandover signedOne =
        ShiftStore::SignHandover(transaction, h.Id, kWang, kNow + 5 * kMinute, QStringLiteral("已知悉"));
    EXPECT_TRUE(signedOne.Signed());
    // A third person, neither writer nor signer, so the refusal can only be due to the signature
    // already there.
    EXPECT_THROW(ShiftStore::SignHandover(transaction, h.Id, {QStringLiteral("li"), QString()},
                                          kNow + 6 * kMinute, QString()),
                 Exception)
        << "signed once";
    const std::vector<THandover> kept = ShiftStore::Handovers(transaction, kRoom, kNow - 1, kNow);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].Text, h.Text);
    EXPECT_EQ(kept[0].WrittenBy.Text(), QStringLiteral("zhang@PC-7"));
    EXPECT_EQ(kept[0].SignedBy.Text(), QStringLiteral("wang@PC-8"));
    // Compared in milliseconds, since a fraction of a day need not come back from the database bit
    // for bit.
    EXPECT_EQ(WallClockMs(kept[0].SignedAt), WallClockMs(kNow + 5 * kMinute));
    EXPECT_EQ(kept[0].SignComment, QStringLiteral("已知悉"));
    EXPECT_THROW(ShiftStore::SignHandover(transaction, 987654321, kWang, kNow, QString()), Exception);
}

// A viewer's PC on the README's grants: it writes notes and handovers and signs, but the server
// refuses a change of a written handover's text and any change of the note log.
TEST_F(ShiftStoreTest, AViewersLoginSignsButCannotRewriteAHandoverOrTheLog) {
    QFile readme(QStringLiteral(ZUDAZU_TEST_SOURCE_DIR "/../README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "the source tree's README is not at hand";
    const QString text = QString::fromUtf8(readme.readAll());
    QStringList grants;
    // Each grant must stand on one line, as the dot does not cross line breaks. Running the
    // README's own statements, with only the account replaced, ties this test to what is
    // documented.
    for (const QRegularExpressionMatch& m :
         QRegularExpression(
             QStringLiteral(
                 "^ *(GRANT .* ON vrh_work\\.climate_(notes|note_log|handovers) TO 'zudazu_viewer'@'%';)"),
             QRegularExpression::MultilineOption)
             .globalMatch(text))
        grants << m.captured(1).replace(QStringLiteral("'zudazu_viewer'@'%'"),
                                        QStringLiteral("'zudazu_shift_test'@'127.0.0.1'"));
    ASSERT_EQ(grants.size(), 3) << "README grants a viewer the notes, their log and the handovers";
    // A user left by an interrupted run would make the create fail.
    admin->Exec(QStringLiteral("drop user if exists 'zudazu_shift_test'@'127.0.0.1'"));
    admin->Exec(QStringLiteral("create user 'zudazu_shift_test'@'127.0.0.1' identified by 'shift-test-pw'"));
    for (const QString& g : grants)
        admin->Exec(g);
    // Drops the user even when a failed assertion or an exception ends the test early. Declared
    // before the viewer's connection, it is destroyed after that connection.
    struct TDropUser {
        TAdminDb& Admin;
        ~TDropUser() { Admin.Exec(QStringLiteral("drop user if exists 'zudazu_shift_test'@'127.0.0.1'")); }
    } dropUser{*admin};

    TSQLConnection viewer{QStringLiteral("Viewer")};
    TSQLTransaction vt{&viewer};
    db.Configure(viewer);
    // Set after Configure and before Open, so that this login is the one used.
    viewer.UserName = QStringLiteral("zudazu_shift_test");
    viewer.Password = QStringLiteral("shift-test-pw");
    viewer.Transaction = &vt;
    viewer.Open();
    TFloorNote n = Note(QStringLiteral("门窗关闭"), kNow - 1.0 / 24, kNow);
    ShiftStore::AddNote(vt, n, kZhang, kNow);
    n.Text = QStringLiteral("门窗已关");
    ShiftStore::EditNote(vt, n, kZhang, kNow);
    THandover h;
    h.Workroom = kRoom;
    h.From = kNow - 8.0 / 24;
    h.To = kNow;
    h.Text = QStringLiteral("正常");
    ShiftStore::WriteHandover(vt, h, kZhang, kNow);
    ShiftStore::SignHandover(vt, h.Id, kWang, kNow + kMinute, QString());
    // Only the two listed error codes count as a refusal; another failure, such as a misspelt
    // column, returns false and fails the test. A statement that succeeds is committed, so its
    // damage would also show in the last two checks. The rollback ends the failed transaction
    // before the next statement.
    const auto refused = [&](const QString& Sql) {
        TSQLQuery q(&vt);
        q.SetSQL(Sql);
        try {
            q.ExecSQL();
            vt.Commit();
            return false;
        } catch (const ESQLError& e) {
            vt.Rollback();
            return e.Code == 1142 || e.Code == 1143;
        }
    };
    // The same login has just signed this handover, so the grants must tell the signature from the
    // text.
    EXPECT_TRUE(refused(QStringLiteral("update climate_handovers set body = 'x' where id = %1").arg(h.Id)));
    EXPECT_TRUE(refused(QStringLiteral("delete from climate_handovers where id = %1").arg(h.Id)));
    EXPECT_TRUE(refused(
        QStringLiteral("update climate_note_log set before_text = 'x' where note_id = %1").arg(n.Id)));
    EXPECT_TRUE(refused(QStringLiteral("delete from climate_note_log where note_id = %1").arg(n.Id)));
    // Read back over the fixture's connection, not the viewer's. The log holds the add and the
    // edit made above.
    EXPECT_EQ(ShiftStore::LoadHandover(transaction, h.Id).Text, QStringLiteral("正常"));
    EXPECT_EQ(ShiftStore::NoteLog(transaction, n.Id).size(), 2u);
}
