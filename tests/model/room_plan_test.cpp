#include "model/room_plan.h"

#include "common/error_of.h"
#include "common/qt_print.h"
#include "common/test_db.h"
#include "model/work_room_layout.h"
#include "plantdb/plan_store.h"
#include "sql/sql_db.h"
#include "support/exception.h"
#include "support/safe_save.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace {

// Two pairs in a room of 10 m by 5 m.
TRoomPlan SmallPlan() {
    // Measures are in millimetres. Each row is listed by rising Y, and the nth machine on the left
    // pairs with the nth on the right: BF8001 with BF8004 at 2000, BF8002 with BF8003 at 6000. The
    // cases below change this plan by index, so the order of the machines matters to them.
    TRoomPlan p;
    p.Workroom = QStringLiteral("八车间");
    p.Width = 5000;
    p.Length = 10000;
    p.LeftX = 1000;
    p.RightX = 4000;
    p.Machines = {{QStringLiteral("BF8001"), true, 2000},
                  {QStringLiteral("BF8002"), true, 6000},
                  {QStringLiteral("BF8004"), false, 2000},
                  {QStringLiteral("BF8003"), false, 6000}};
    return p;
}

} // namespace

// Each plan the field computation cannot use is refused with the machine and the rule; the
// layout keeps what it had.
TEST(RoomPlan, RefusalsNameTheMachineAndTheRule) {
    // The unchanged plan must pass, or the refusals below could come from something other than the
    // change made.
    ASSERT_EQ(PlanRefusal(SmallPlan()), QString());
    const struct {
        const char* what;
        std::function<void(TRoomPlan&)> change;
        const char* says;
    } cases[] = {
        {"odd count",
         [](TRoomPlan& p) {
             p.Machines.push_back({QStringLiteral("BF8005"), true, 8000});
         },
         "机台数为奇数（5 台）"},
        {"unpaired",
         [](TRoomPlan& p) {
             // Both new machines stand on the left, so the count stays even at 6 and the odd-count
             // rule does not answer first; BF8005 is the third on the left with no third on the
             // right.
             p.Machines.push_back({QStringLiteral("BF8005"), true, 8000});
             p.Machines.push_back({QStringLiteral("BF8006"), true, 9000});
         },
         "机台 BF8005 没有成对的机台：左排 4 台，右排 2 台"},
        {"outside the room", [](TRoomPlan& p) { p.Machines[1].Y = 10001; }, "机台 BF8002 在房间之外"},
        {"two on one spot", [](TRoomPlan& p) { p.Machines[1].Y = 2000; }, "机台 BF8001 与 BF8002 在同一位置"},
        {"out of order", [](TRoomPlan& p) { std::swap(p.Machines[2].Y, p.Machines[3].Y); },
         "机台 BF8003（2000 mm）排在 BF8004（6000 mm）之后"},
        {"pair apart", [](TRoomPlan& p) { p.Machines[3].Y = 6500; },
         "机台 BF8002（左排 6000 mm）与 BF8003（右排 6500 mm）成对"},
        {"a number twice", [](TRoomPlan& p) { p.Machines[3].Name = QStringLiteral("bf8001"); },
         "机台号 bf8001 出现了两次"},
        {"no number", [](TRoomPlan& p) { p.Machines[0].Name = QStringLiteral(" "); }, "没有机台号"},
        // Numbers go into the readings statements: nothing that ends or escapes a quoted text.
        {"a quote", [](TRoomPlan& p) { p.Machines[1].Name = QStringLiteral("BF8002') or ('1"); },
         "机台号 BF8002') or ('1 含有不允许的字符“'”"},
        {"a backslash", [](TRoomPlan& p) { p.Machines[1].Name = QStringLiteral("BF8002\\"); },
         "含有不允许的字符“\\”"},
        {"a control character", [](TRoomPlan& p) { p.Machines[1].Name = QStringLiteral("BF80\t02"); },
         "含有不允许的字符“U+0009”"},
        {"no room", [](TRoomPlan& p) { p.Length = 0; }, "房间尺寸应为正数"},
        {"rows crossed", [](TRoomPlan& p) { std::swap(p.LeftX, p.RightX); }, "左排在右排左侧"},
        {"no machines", [](TRoomPlan& p) { p.Machines.clear(); }, "平面图中没有机台"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh good plan, so a refusal comes from its one change.
        TRoomPlan plan = SmallPlan();
        c.change(plan);
        // Only part of the message is compared, which lets a case name just the piece that
        // matters.
        EXPECT_TRUE(PlanRefusal(plan).contains(QString::fromUtf8(c.says)))
            << c.what << ": " << PlanRefusal(plan).toStdString();
        TWorkRoomMachineLayout layout;
        // Given a good plan first, so that there is a state to keep: after the refusal the layout
        // must still have 4 machines and a width of 100, not 300. SetPlan therefore has to refuse
        // before it changes anything.
        layout.SetPlan(SmallPlan(), 100, 200);
        EXPECT_THROW(layout.SetPlan(plan, 300, 300), Exception) << c.what;
        EXPECT_EQ(layout.MachineCount, 4) << c.what;
        EXPECT_EQ(layout.GridWidth, 100) << c.what;
    }
}

// 三车间's plan written as CSV and read back is the same plan, and a layout built from that
// copy has the built-in layout's machines and computes the same grids to the bit.
TEST(RoomPlan, AStoredCopyOfTheBuiltInPlanDrawsTheSame) {
    TRoomPlan builtIn;
    ASSERT_TRUE(BuiltInPlan(QStringLiteral("三车间"), builtIn));
    ASSERT_EQ(PlanRefusal(builtIn), QString());
    const TRoomPlan copy = ParsePlanCsv(PlanCsv(builtIn), QStringLiteral("三车间"));
    EXPECT_TRUE(copy == builtIn);
    // The same plan serves as output here, which is harmless because the comparisons are done and
    // the rest uses only the copy.
    EXPECT_FALSE(BuiltInPlan(QStringLiteral("八车间"), builtIn));

    TWorkRoomMachineLayout a, b;
    a.SetWorkroom(QStringLiteral("三车间"), 300, 420);
    b.SetPlan(copy, 300, 420);
    // Fatal, since the loop below indexes b by the size of a.
    ASSERT_EQ(a.MachineCount, b.MachineCount);
    for (size_t i = 0; i < a.Machines.size(); ++i) {
        EXPECT_EQ(a.Machines[i].Name, b.Machines[i].Name) << i;
        EXPECT_EQ(a.Machines[i].X, b.Machines[i].X) << i;
        EXPECT_EQ(a.Machines[i].Y, b.Machines[i].Y) << i;
        EXPECT_EQ(a.Machines[i].LeftRow, b.Machines[i].LeftRow) << i;
    }
    // Both layouts get the same uneven readings: every seventh machine, from index 3, stays
    // silent, and the others have 24 to 31 degrees and 50 to 62 %. Machine 1, for example, gets 37
    // % 11 = 4, so 24 + 2.8 = 26.8 degrees and 51 %.
    for (TWorkRoomMachineLayout* l : {&a, &b}) {
        for (int i = 0; i < l->MachineCount; ++i)
            if (i % 7 != 3)
                l->SetReading(l->Machines[static_cast<size_t>(i)].Name, 24 + (i * 37 % 11) * 0.7, 50 + i % 13,
                              0);
        // The fields are computed first and then written into the grids that are compared below.
        l->OnCompute(l);
        l->FillGrids();
    }
    // Must hold before std::equal, which in this form takes the second grid to be at least as long
    // as the first.
    ASSERT_EQ(a.TempGrid.size(), b.TempGrid.size());
    EXPECT_TRUE(std::equal(a.TempGrid.begin(), a.TempGrid.end(), b.TempGrid.begin()));
    EXPECT_TRUE(std::equal(a.RHGrid.begin(), a.RHGrid.end(), b.RHGrid.begin()));
}

TEST(RoomPlan, CsvMistakesSayTheLine) {
    const struct {
        const char* csv;
        const char* says;
    } cases[] = {
        {"BF8001,L,1000\n", "第 1 行"},
        {"room,5000,10000,1000,4000\nmachine,side,position\nBF8001,X,1000\n",
         "第 3 行“BF8001,X,1000”：第 2 格：排应为 L（左）或 R（右），而不是“X”"},
        {"room,5000,10000,1000,4000\nBF8001,L,1000.5\n",
         "第 2 行“BF8001,L,1000.5”：第 3 格“1000.5”不是以毫米计的整数"},
        {"room,5000,10000\n", "应为 room,宽,长,左排横向位置,右排横向位置，这一行只有 3 格"},
        {"room,5000,10000,1000,4000\nBF8001,L,1000,x\n", "这一行有 4 格：多出的第 4 格是“x”"},
        {"room,5000,10000,1000,4000\nBF8001，L，1000\n",
         "第 1 格“BF8001，L，1000”含有全角的“，”：格与格之间应以半角的“,”分开"},
        {"room,5000,10000,1000,4000\n\"BF8001,L\",1000\n", "应为 机台号,L 或 R,位置，这一行只有 2 格"},
        {"\xff\xfe\x00\x01", "不是 UTF-8 或 GB18030"},
        {"", "没有 room 行"},
    };
    for (const auto& c : cases) {
        try {
            ParsePlanCsv(QByteArray(c.csv), QStringLiteral("八车间"));
            ADD_FAILURE() << c.csv << ": no error";
        } catch (const Exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.says))) << e.what();
        }
    }
    // A byte-order mark, comments, blank lines and 左/右 are taken.
    const TRoomPlan p = ParsePlanCsv(
        QByteArray("\xEF\xBB\xBF# 八车间\nroom,5000,10000,1000,4000\n\nBF8001,左,2000\nBF8002,右,2000\n"),
        QStringLiteral("八车间"));
    ASSERT_EQ(p.Machines.size(), 2u);
    EXPECT_TRUE(p.Machines[0].LeftRow);
    EXPECT_FALSE(p.Machines[1].LeftRow);
    EXPECT_EQ(PlanRefusal(p), QString());
}

// The plan file as spreadsheets save it again: rows padded to the widest, text cells in quotes
// (quotes doubled), ";" or a tab where the region wants them, CRLF and a byte-order mark, or the
// Chinese code page; each reads as the plan exported.
TEST(RoomPlan, APlanSavedByASpreadsheetReadsAsWritten) {
    TRoomPlan plan = SmallPlan();
    plan.Machines[1].Name = QStringLiteral("甲\"2\"");
    const QByteArray exported = PlanCsv(plan);
    const auto padded = [](QByteArray Csv) {
        QList<QByteArray> lines = Csv.split('\n');
        for (QByteArray& l : lines)
            if (!l.isEmpty())
                while (l.count(',') < 4)
                    l += ',';
        return lines.join('\n');
    };
    const struct {
        const char* what;
        QByteArray csv;
    } cases[] = {
        {"as exported", exported},
        {"padded", padded(exported)},
        {"quoted", "\"room\",5000,10000,1000,4000\n\"machine\",\"side\",\"position\"\n\"BF8001\",\"L\",2000\n"
                   "\"甲\"\"2\"\"\",\"L\",6000\n\"BF8004\",\"R\",2000\n\"BF8003\",\"R\",6000\n"},
        {"semicolons", QByteArray(exported).replace(',', ';')},
        {"tabs", QByteArray(exported).replace(',', '\t')},
        {"BOM and CRLF", "\xEF\xBB\xBF" + QByteArray(exported).replace("\n", "\r\n")},
        // "甲" is BC D7 in the Chinese code page; the rest is ASCII in both.
        {"GB18030, CRLF and padded",
         padded(exported).replace("\n", "\r\n").replace(QStringLiteral("甲").toUtf8(), "\xBC\xD7")},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_TRUE(ParsePlanCsv(c.csv, plan.Workroom) == plan) << c.what << "\n" << c.csv.toStdString();
        } catch (const Exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what() << "\n" << c.csv.toStdString();
        }
    }
}

namespace {

// Plans of the test's own workroom on the test server, removed before and after.
class PlanStoreTest : public ::testing::Test {
protected:
    explicit PlanStoreTest(const char* Workroom = "试验车间") : room(QString::fromUtf8(Workroom)) {}
    const QString room;
    void SetUp() override {
        admin = std::make_unique<TAdminDb>(db);
        db.Configure(connection);
        connection.Transaction = &transaction;
        connection.Open();
        PlanStore::CreateTables(transaction);
        Clean();
    }
    void TearDown() override { Clean(); }
    void Clean() {
        for (const char* table : {"workroom_plans", "workroom_plan_machines"})
            admin->Exec(QStringLiteral("delete from %1 where workroom = :w").arg(QString::fromLatin1(table)),
                        {{QStringLiteral("w"), room}});
    }
    QString Stored() {
        return admin->Scalar(
            QStringLiteral("select concat(p.revision, ':', count(m.machine_num)) from workroom_plans p "
                           "left join workroom_plan_machines m on m.workroom = p.workroom "
                           "where p.workroom = '") +
            room + QStringLiteral("' group by p.revision"));
    }
    TTestDb db = TTestDb::FromEnvironment();
    std::unique_ptr<TAdminDb> admin;
    TSQLConnection connection{QStringLiteral("AppDB")};
    TSQLTransaction transaction{&connection};
};

// Tests side by side, each on a workroom of its own.
class PlanRevisionTest : public PlanStoreTest {
protected:
    PlanRevisionTest() : PlanStoreTest("版本车间") {}
};
class PlanLimitTest : public PlanStoreTest {
protected:
    PlanLimitTest() : PlanStoreTest("上限车间") {}
};

} // namespace

// A plan saved is the plan loaded, one revision on each time; a refused plan, and one the
// server rejects half way, leave the stored plan as it was.
TEST_F(PlanStoreTest, SavedWholeOrNotAtAll) {
    TRoomPlan none;
    EXPECT_FALSE(PlanStore::Load(transaction, room, none));
    EXPECT_EQ(PlanStore::StoredRevision(transaction, room), 0);

    TRoomPlan plan = SmallPlan();
    plan.Workroom = room;
    PlanStore::Save(transaction, plan, QStringLiteral("admin1"));
    EXPECT_EQ(plan.Revision, 1);
    TRoomPlan loaded;
    ASSERT_TRUE(PlanStore::Load(transaction, room, loaded));
    EXPECT_TRUE(loaded == plan);
    EXPECT_EQ(loaded.Revision, 1);
    EXPECT_EQ(loaded.SavedBy, QStringLiteral("admin1"));

    plan.Machines.push_back({QStringLiteral("BF8005"), true, 8000});
    plan.Machines.push_back({QStringLiteral("BF8006"), false, 8000});
    PlanStore::Save(transaction, plan, QStringLiteral("admin2"));
    EXPECT_EQ(PlanStore::StoredRevision(transaction, room), 2);
    EXPECT_EQ(Stored(), QStringLiteral("2:6"));

    // The same plan imported again: nothing stored, the plan keeps the stored revision and saver.
    TRoomPlan same = plan;
    same.Revision = 0;
    same.SavedBy.clear();
    // The right row listed first: how the rows are interleaved in the list is no part of the plan.
    std::stable_partition(same.Machines.begin(), same.Machines.end(),
                          [](const TPlanMachine& M) { return !M.LeftRow; });
    EXPECT_FALSE(PlanStore::Save(transaction, same, QStringLiteral("admin9")));
    EXPECT_EQ(same.Revision, 2);
    EXPECT_EQ(same.SavedBy, QStringLiteral("admin2"));
    EXPECT_EQ(Stored(), QStringLiteral("2:6"));

    TRoomPlan refused = plan;
    refused.Machines.pop_back();
    EXPECT_THROW(PlanStore::Save(transaction, refused, QStringLiteral("admin3")), Exception);
    EXPECT_EQ(Stored(), QStringLiteral("2:6")) << "a refused plan stores nothing";

    // A number longer than the column takes: the server refuses the last insert.
    TRoomPlan tooLong = plan;
    tooLong.Machines.back().Name = QStringLiteral("BF8006-XXXXXXXXXXXXXXXXXXXXXX");
    EXPECT_THROW(PlanStore::Save(transaction, tooLong, QStringLiteral("admin4")), Exception);
    EXPECT_EQ(Stored(), QStringLiteral("2:6")) << "nothing of a plan that failed half way stays";
    ASSERT_TRUE(PlanStore::Load(transaction, room, loaded));
    EXPECT_TRUE(loaded == plan);
    EXPECT_EQ(loaded.SavedBy, QStringLiteral("admin2"));
}

namespace {

// Count machines in two facing rows, one pair every 10 mm.
TRoomPlan PlanOf(int Count, const QString& Workroom) {
    TRoomPlan p;
    p.Workroom = Workroom;
    p.Width = 5000;
    p.Length = 10 * Count + 10;
    p.LeftX = 1000;
    p.RightX = 4000;
    for (int k = 0; k < Count / 2; ++k)
        p.Machines.push_back({QStringLiteral("L%1").arg(k), true, 10 * k});
    for (int k = 0; k < Count / 2; ++k)
        p.Machines.push_back({QStringLiteral("R%1").arg(k), false, 10 * k});
    return p;
}

} // namespace

// A plan may have up to the limit of machines: one pair more is refused with the count and the
// limit, from a file, by the layout and by the store.
TEST(RoomPlan, MachinesBeyondTheLimitAreRefused) {
    EXPECT_EQ(PlanRefusal(PlanOf(kMaxPlanMachines, QStringLiteral("八车间"))), QString());
    const TRoomPlan over = PlanOf(kMaxPlanMachines + 2, QStringLiteral("八车间"));
    const QString says = QStringLiteral("平面图有 %1 台机台，超过每个平面图最多 %2 台的上限")
                             .arg(kMaxPlanMachines + 2)
                             .arg(kMaxPlanMachines);
    EXPECT_EQ(PlanRefusal(over), says);
    TWorkRoomMachineLayout layout;
    EXPECT_THROW(layout.SetPlan(over, 100, 100), Exception);
    try {
        ParsePlanCsv(PlanCsv(over), QStringLiteral("八车间")); // parsing does not check
        const QString path = QDir::temp().filePath(QStringLiteral("zudazu-plan-limit-%1.csv").arg(getpid()));
        SaveFileSafely(path, PlanCsv(over));
        const auto remove = qScopeGuard([&] { QFile::remove(path); });
        ReadPlanFile(path, QStringLiteral("八车间"));
        ADD_FAILURE() << "a file over the limit was read";
    } catch (const Exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(says)) << e.what();
    }
}

// Saving a plan refuses what would wrap or break the stored plan: the revision at its largest
// value, and a saver's name that a machine number could not be (a quote, a line break) or that
// the column cannot hold.
TEST_F(PlanRevisionTest, RefusesAWrappingRevisionAndABadSaver) {
    TRoomPlan plan = SmallPlan();
    plan.Workroom = room;
    PlanStore::Save(transaction, plan, QStringLiteral("admin1"));
    for (const QString& by :
         {QStringLiteral("a\r\n# b"), QStringLiteral("o'hara"), QString(65, QLatin1Char('x'))}) {
        TRoomPlan again = plan;
        EXPECT_THROW(PlanStore::Save(transaction, again, by), Exception) << by.toStdString();
    }
    EXPECT_EQ(Stored(), QStringLiteral("1:4"));
    admin->Exec(QStringLiteral("update workroom_plans set revision = 2147483646 where workroom = :w"),
                {{QStringLiteral("w"), room}});
    // Each save a plan of its own: one equal to the stored plan is not saved at all.
    plan.Machines[1].Y = plan.Machines[3].Y = 6100;
    EXPECT_TRUE(PlanStore::Save(transaction, plan, QStringLiteral("admin2")));
    EXPECT_EQ(plan.Revision, 2147483647);
    try {
        plan.Machines[1].Y = plan.Machines[3].Y = 6200;
        PlanStore::Save(transaction, plan, QStringLiteral("admin3"));
        ADD_FAILURE() << "a revision past the column's largest value was saved";
    } catch (const Exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("版本号已到上限"))) << e.what();
    }
    EXPECT_EQ(Stored(), QStringLiteral("2147483647:4")) << "the stored plan stays";
    TRoomPlan loaded;
    ASSERT_TRUE(PlanStore::Load(transaction, room, loaded));
    EXPECT_EQ(loaded.SavedBy, QStringLiteral("admin2"));
}

// A stored plan of many more rows than the limit is not read whole: one row past the limit, then
// refused with its count before it is drawn.
TEST_F(PlanLimitTest, AStoredPlanOverTheLimitIsReadNoFurtherThanItAndRefused) {
    TRoomPlan plan = SmallPlan();
    plan.Workroom = room;
    PlanStore::Save(transaction, plan, QStringLiteral("admin1"));
    admin->Exec(
        QStringLiteral("insert into workroom_plan_machines (workroom, machine_num, left_row, position) "
                       "select :w, concat('X', seq), seq % 2, seq from seq_1_to_30000"),
        {{QStringLiteral("w"), room}});
    TRoomPlan loaded;
    try {
        PlanStore::Load(transaction, room, loaded);
        ADD_FAILURE() << "a plan over the limit was loaded";
    } catch (const Exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(
            QStringLiteral("存储的平面图有 30004 台机台，超过每个平面图最多 10000 台")))
            << e.what();
    }
    EXPECT_TRUE(loaded.Machines.empty()) << "nothing of it handed out";
}

// A plan exported for a spreadsheet: numbers that look like formulas are written with a "'"
// in front (a spreadsheet shows them as text), and read back as they were.
TEST(RoomPlan, FormulaLikeNumbersSurviveASpreadsheetAndComeBack) {
    TRoomPlan plan = SmallPlan();
    plan.Machines[0].Name = QStringLiteral("=10*10");
    plan.Machines[1].Name = QStringLiteral("@SUM(7+8)");
    plan.Machines[2].Name = QStringLiteral("+2+3");
    ASSERT_EQ(PlanRefusal(plan), QString());
    const QByteArray csv = PlanCsv(plan);
    for (const char* cell : {"\n'=10*10,L,2000\n", "\n'@SUM(7+8),L,6000\n", "\n'+2+3,R,2000\n"})
        EXPECT_TRUE(csv.contains(cell)) << csv.toStdString();
    EXPECT_TRUE(ParsePlanCsv(csv, plan.Workroom) == plan);
}

namespace {

// The plan tables where the database's default character set is latin1 (a database of the
// test's own), or through a login that may read and write the plan tables of vrh_work but create
// nothing (a login of the test's own); each test makes what it needs and removes it again.
class PlanRightsTest : public ::testing::Test {
protected:
    void SetUp() override { admin = std::make_unique<TAdminDb>(db); }
    void TearDown() override {
        for (const QString& sql : cleanUp)
            admin->Exec(sql);
    }
    void MakeLatin1Database() {
        admin->Exec(QStringLiteral("drop database if exists zudazu_latin1_test"));
        admin->Exec(QStringLiteral("create database zudazu_latin1_test character set latin1"));
        cleanUp.append(QStringLiteral("drop database if exists zudazu_latin1_test"));
    }
    void MakeReadWriteLogin() {
        admin->Exec(
            QStringLiteral("create or replace user 'zudazu_rw'@'%' identified by '%1'").arg(password));
        for (const char* table : {"workroom_plans", "workroom_plan_machines"}) {
            admin->Exec(
                QStringLiteral("grant select, insert, update, delete on vrh_work.%1 to 'zudazu_rw'@'%'")
                    .arg(QString::fromLatin1(table)));
            const QString clean = QStringLiteral("delete from vrh_work.%1 where workroom = '读写车间'")
                                      .arg(QString::fromLatin1(table));
            admin->Exec(clean);
            cleanUp.append(clean);
        }
        cleanUp.append(QStringLiteral("drop user if exists 'zudazu_rw'@'%'"));
    }
    // Opens Connection on this server's database Database as User (root unless given).
    void Open(TSQLConnection& Connection, TSQLTransaction& Transaction, const QString& Database,
              const QString& User = QString()) const {
        db.Configure(Connection);
        Connection.DatabaseName = Database;
        if (!User.isEmpty()) {
            Connection.UserName = User;
            Connection.Password = password;
        }
        Connection.Transaction = &Transaction;
        Connection.Open();
    }
    // A plan whose names are Chinese, for a room of that name.
    static TRoomPlan ChinesePlan(const QString& Workroom) {
        TRoomPlan plan = SmallPlan();
        plan.Workroom = Workroom;
        plan.Machines[0].Name = QStringLiteral("甲一");
        plan.Machines[3].Name = QStringLiteral("乙二");
        return plan;
    }

    TTestDb db = TTestDb::FromEnvironment();
    std::unique_ptr<TAdminDb> admin;
    QStringList cleanUp;
    const QString password = QStringLiteral("rw%1").arg(QDateTime::currentMSecsSinceEpoch());
};

} // namespace

// A database whose default is latin1: the first save makes the tables in utf8mb4, and Chinese
// names are stored, found and drawn as they were saved.
TEST_F(PlanRightsTest, ALatin1DatabaseSavesAndDrawsPlans) {
    MakeLatin1Database();
    TSQLConnection connection{QStringLiteral("AppDB")};
    TSQLTransaction transaction{&connection};
    Open(connection, transaction, QStringLiteral("zudazu_latin1_test"));
    TRoomPlan plan = ChinesePlan(QStringLiteral("拉丁车间"));
    EXPECT_TRUE(PlanStore::Save(transaction, plan, QStringLiteral("管理员@PC-1")));
    EXPECT_EQ(
        admin
            ->Scalar(QStringLiteral("select group_concat(distinct table_collation) from "
                                    "information_schema.tables where table_schema = 'zudazu_latin1_test'"))
            .left(7),
        QStringLiteral("utf8mb4"));
    TRoomPlan found;
    ASSERT_EQ(PlanStore::Find(transaction, plan.Workroom, found), TPlanSource::Stored);
    EXPECT_TRUE(found == plan);
    EXPECT_EQ(found.SavedBy, QStringLiteral("管理员@PC-1"));
    TWorkRoomMachineLayout layout;
    layout.SetPlan(found, 200, 300);
    EXPECT_EQ(layout.IndexOf(QStringLiteral("乙二")), 2);
    // Saved again, the same plan changes nothing; a second workroom beside it saves as well.
    EXPECT_FALSE(PlanStore::Save(transaction, plan, QStringLiteral("管理员@PC-1")));
    TRoomPlan other = ChinesePlan(QStringLiteral("另一车间"));
    EXPECT_TRUE(PlanStore::Save(transaction, other, QStringLiteral("管理员@PC-1")));
}

// The plans' table without the machines' table: the drawing is told which table is missing and
// how to create it, not the statement that failed.
TEST_F(PlanRightsTest, AMissingMachinesTableIsNamedWithItsRemedy) {
    admin->Exec(QStringLiteral("drop database if exists zudazu_half_plans_test"));
    admin->Exec(QStringLiteral("create database zudazu_half_plans_test"));
    cleanUp.append(QStringLiteral("drop database if exists zudazu_half_plans_test"));
    TSQLConnection connection{QStringLiteral("AppDB")};
    TSQLTransaction transaction{&connection};
    Open(connection, transaction, QStringLiteral("zudazu_half_plans_test"));
    TRoomPlan plan = ChinesePlan(QStringLiteral("半表车间"));
    ASSERT_TRUE(PlanStore::Save(transaction, plan, QStringLiteral("test")));
    admin->Exec(QStringLiteral("drop table zudazu_half_plans_test.workroom_plan_machines"));
    TRoomPlan found;
    const QString error =
        QString::fromStdString(ErrorOf([&] { PlanStore::Find(transaction, plan.Workroom, found); }));
    EXPECT_TRUE(error.contains(QStringLiteral("缺少表 workroom_plan_machines")) &&
                error.contains(QStringLiteral("tools/schema.sql")) &&
                error.contains(QStringLiteral("半表车间")))
        << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("select"))) << error.toStdString();
}

// A login that may read and write the plan tables, but not create tables, saves a plan.
TEST_F(PlanRightsTest, AReadWriteLoginSavesAPlan) {
    MakeReadWriteLogin();
    TSQLConnection connection{QStringLiteral("AppDB")};
    TSQLTransaction transaction{&connection};
    Open(connection, transaction, QStringLiteral("vrh_work"), QStringLiteral("zudazu_rw"));
    TRoomPlan plan = ChinesePlan(QStringLiteral("读写车间"));
    EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(PlanStore::Save(transaction, plan, QStringLiteral("rw@PC-2"))); }),
              "(no error)");
    EXPECT_EQ(admin->Scalar(QStringLiteral(
                  "select count(*) from vrh_work.workroom_plan_machines where workroom = '读写车间'")),
              QStringLiteral("4"));
}
