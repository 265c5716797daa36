// Floor plans stored in the application database, against the private database server: the
// window draws a stored copy of 三车间's plan exactly as the built-in one and picks up a new
// revision at the next choice; a workroom without a plan says so in its panes; the plan window
// imports, previews, saves and exports; the command line does the same.

#include "app/main_form.h"

#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "app/plan_form.h"
#include "common/qt_print.h"
#include "common/run_program.h"
#include "common/seams.h"
#include "common/test_db.h"
#include "common/until.h"
#include "common/window_db_fixture.h"
#include "common/window_wait.h"
#include "data/dm.h"
#include "model/room_plan.h"
#include "model/work_room_layout.h"
#include "plantdb/plan_store.h"
#include "sql/sql_db.h"
#include "support/safe_save.h"
#include "support/thread_pool.h"
#include "support/user_session.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Samples of 三车间's 120 machines at 12:00 and 12:05 of one day of 2032-02 (each fixture its
// own day), and plans of the test's own workroom, removed before and after.
class PlanDbTest : public TWindowDbFixture {
protected:
    PlanDbTest(int Day, const char* Workroom)
        : TWindowDbFixture(QDate(2032, 2, Day)), room(QString::fromUtf8(Workroom)) {}
    void SetUp() override {
        TWindowDbFixture::SetUp();
        if (dm)
            PlanStore::CreateTables(dm->AppDBTran);
    }
    QStringList Samples() const override { return NoonSamples(); }
    void Clean() override {
        TWindowDbFixture::Clean();
        for (const char* table : {"workroom_plans", "workroom_plan_machines"})
            admin->Exec(QStringLiteral("delete from %1 where workroom = :w").arg(QString::fromLatin1(table)),
                        {{QStringLiteral("w"), room}});
    }
    // 三车间's built-in plan under the test's workroom.
    TRoomPlan CopyOfHall3() const {
        TRoomPlan plan;
        BuiltInPlan(QStringLiteral("三车间"), plan);
        plan.Workroom = room;
        return plan;
    }
    // The window with 三车间 and the test's workroom in its list, 三车间 chosen.
    void ShowForm(TfmMain& Form) {
        ShowWorkroom(Form, QSize(884, 608));
        const QSignalBlocker block(Form.cbxWorkrooms);
        Form.cbxWorkrooms->addItem(room);
    }
    // Chooses the list's entry Index as the user does, and waits for its drawing at Time.
    static bool Choose(TfmMain& Form, int Index, TDateTime Time) {
        Form.dtpFrom->SetDateTime(Time);
        Form.cbxWorkrooms->setCurrentIndex(Index);
        return WaitForDrawing(Form);
    }
    QString StoredRevision() {
        return admin->Scalar(
            QStringLiteral("select concat(revision, ':', saved_by) from workroom_plans where workroom = '") +
            room + QStringLiteral("'"));
    }
    static QByteArray Read(const QString& Path) {
        QFile f(Path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString room;
};

#define ZUDAZU_PLAN_FIXTURE(Name, Day, Workroom)                                                             \
    class Name : public PlanDbTest {                                                                         \
    protected:                                                                                               \
        Name() : PlanDbTest(Day, Workroom) {}                                                                \
    };
ZUDAZU_PLAN_FIXTURE(StoredPlanDbTest, 1, "验证车间")
ZUDAZU_PLAN_FIXTURE(NoPlanDbTest, 3, "无图车间")
ZUDAZU_PLAN_FIXTURE(PlanFormDbTest, 5, "导入车间")
ZUDAZU_PLAN_FIXTURE(PlanCommandDbTest, 7, "命令车间")
#undef ZUDAZU_PLAN_FIXTURE

} // namespace

// A stored copy of 三车间's plan draws both field images pixel for pixel as the built-in plan
// does; a new revision saved meanwhile is drawn at the next choice of the workroom, not before.
TEST_F(StoredPlanDbTest, AStoredCopyDrawsTheSamePixelsAndANewRevisionComesAtTheNextChoice) {
    TfmMain form(*dm);
    ShowForm(form);
    ASSERT_TRUE(Draw(form, Time(12, 2), true, false));
    ASSERT_TRUE(form.FieldsShown);
    EXPECT_EQ(form.CurrentPlanSource(), TPlanSource::BuiltIn);
    const QImage temp = form.imgTemp->Picture().copy(), hum = form.imgRH->Picture().copy();

    TRoomPlan plan = CopyOfHall3();
    PlanStore::Save(dm->AppDBTran, plan, QStringLiteral("PC-1"));
    ASSERT_TRUE(Choose(form, 1, Time(12, 2)));
    ASSERT_TRUE(form.FieldsShown);
    EXPECT_EQ(form.CurrentPlanSource(), TPlanSource::Stored);
    EXPECT_EQ(form.CurrentPlan().Revision, 1);
    EXPECT_TRUE(form.imgTemp->Picture() == temp) << "temperature pixels";
    EXPECT_TRUE(form.imgRH->Picture() == hum) << "humidity pixels";

    // Another PC saves a plan without the first pair.
    TRoomPlan smaller = plan;
    std::erase_if(smaller.Machines, [](const TPlanMachine& m) {
        return m.Name == QStringLiteral("BF3001") || m.Name == QStringLiteral("BF3120");
    });
    PlanStore::Save(dm->AppDBTran, smaller, QStringLiteral("PC-2"));
    ASSERT_TRUE(Draw(form, Time(12, 2), true, false));
    EXPECT_EQ(form.Layout()->MachineCount, 120) << "the plan found at the choice stays until the next";
    ASSERT_TRUE(Choose(form, 0, Time(12, 2)));
    EXPECT_EQ(form.Layout()->MachineCount, 120);
    ASSERT_TRUE(Choose(form, 1, Time(12, 2)));
    EXPECT_EQ(form.Layout()->MachineCount, 118);
    EXPECT_EQ(form.CurrentPlan().Revision, 2);
    EXPECT_EQ(form.CurrentPlan().SavedBy, QStringLiteral("PC-2"));
    EXPECT_TRUE(form.FieldsShown);
}

// A workroom without a plan draws no fields and raises no box: its panes say so, and tell an
// administrator how to import one.
TEST_F(NoPlanDbTest, AWorkroomWithoutAPlanSaysSoInItsPanes) {
    TfmMain form(*dm);
    ShowForm(form);
    QStringList boxes;
    const TMessageBoxSeam seam([&](const QString& Text) { boxes.append(Text); });
    QStringList errors;
    QObject::connect(&form, &TfmMain::DrawingEnded, &form,
                     [&](const TfmMain::TDrawingOutcome& Outcome) { errors.append(Outcome.Error); });
    ASSERT_TRUE(Choose(form, 1, Time(12, 2)));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(errors, QStringList{QString()});
    EXPECT_FALSE(form.FieldsShown);
    EXPECT_EQ(form.CurrentPlanSource(), TPlanSource::None);
    EXPECT_TRUE(form.PanesText().startsWith(QStringLiteral("车间 无图车间 没有平面布置图")))
        << form.PanesText().toStdString();
    EXPECT_TRUE(form.PanesText().contains(QStringLiteral("请系统管理员导入平面图")))
        << form.PanesText().toStdString();

    form.sbtUpload->setVisible(true); // started with --admin
    ASSERT_TRUE(Draw(form, Time(12, 2), true, false));
    EXPECT_TRUE(form.PanesText().contains(QStringLiteral("--import-plan=平面图.csv --workroom=无图车间")))
        << form.PanesText().toStdString();
    EXPECT_TRUE(boxes.isEmpty());
}

// The administrator's plan window: a file that cannot be used is said and changes nothing; a
// good one is previewed with the machines that have no readings, saved one revision on by the
// system's user, and drawn once the window closes; the plan in use is exported as it is stored.
TEST_F(PlanFormDbTest, ImportPreviewSaveAndExport) {
    TfmMain form(*dm);
    ShowForm(form);
    form.sbtUpload->setVisible(true);
    ASSERT_TRUE(Choose(form, 1, Time(12, 2)));
    ASSERT_EQ(form.CurrentPlanSource(), TPlanSource::None);
    form.sbtPlan->setVisible(true);
    form.sbtPlan->click();
    auto* plan = form.findChild<TfmPlan*>();
    ASSERT_NE(plan, nullptr);
    EXPECT_FALSE(plan->btnSave->isEnabled());
    EXPECT_FALSE(plan->btnExport->isEnabled()) << "nothing to export yet";

    const QString bad = home.Path() + QStringLiteral("/bad.csv");
    SaveFileSafely(
        bad, "room,40894,121818,11060,29693\nBF3001,L,2555\nBF3002,L,2000\nBF3120,R,2555\nBF3119,R,2000\n");
    plan->ImportFile(bad);
    EXPECT_TRUE(
        plan->lbMessage->text().contains(QStringLiteral("机台 BF3002（2000 mm）排在 BF3001（2555 mm）之后")))
        << plan->lbMessage->text().toStdString();
    EXPECT_TRUE(plan->lbMessage->text().contains(QStringLiteral("bad.csv")));
    EXPECT_FALSE(plan->btnSave->isEnabled());
    EXPECT_EQ(StoredRevision(), QString()) << "nothing stored";

    // 三车间's plan with one number mistyped.
    QByteArray csv = PlanCsv(CopyOfHall3());
    csv.replace("BF3005,L", "BF3O05,L");
    const QString good = home.Path() + QStringLiteral("/good.csv");
    SaveFileSafely(good, csv);
    plan->ImportFile(good);
    ASSERT_TRUE(Until([&] { return !plan->Busy(); }, 30000));
    EXPECT_TRUE(plan->lbMessage->text().contains(
        QStringLiteral("警告：1 台机台没有任何读数（机台号是否有误？）：BF3O05")))
        << plan->lbMessage->text().toStdString();
    ASSERT_TRUE(plan->btnSave->isEnabled());
    // The preview draws the fields of the window's time: not the background alone.
    const QImage preview = plan->imgTemp->pixmap().toImage();
    ASSERT_FALSE(preview.isNull());
    const QRgb background = form.imgTemp->palette().color(QPalette::Window).rgb();
    int plain = 0, all = 0;
    for (int y = 0; y < preview.height(); y += 7)
        for (int x = 0; x < preview.width(); x += 7, ++all)
            plain += preview.pixel(x, y) == background;
    EXPECT_LT(plain, all / 10) << "of " << all;
    EXPECT_EQ(StoredRevision(), QString()) << "a preview stores nothing";

    plan->SaveImported();
    ASSERT_TRUE(Until([&] { return !plan->Busy(); }, 30000));
    EXPECT_EQ(StoredRevision(), QStringLiteral("1:") + OsUserName());
    const QString exported = home.Path() + QStringLiteral("/exported.csv");
    plan->ExportFile(exported);
    TRoomPlan stored;
    ASSERT_TRUE(PlanStore::Load(dm->AppDBTran, room, stored));
    EXPECT_EQ(Read(exported), PlanFileText(stored));
    EXPECT_TRUE(ParsePlanCsv(Read(exported), room) == ParsePlanCsv(csv, room)) << "exported as imported";

    plan->btnClose->click();
    ASSERT_TRUE(WaitForDrawing(form));
    EXPECT_TRUE(form.FieldsShown) << "drawn with the plan just saved";
    EXPECT_EQ(form.CurrentPlanSource(), TPlanSource::Stored);
    EXPECT_EQ(form.Layout()->MachineCount, 120);
    EXPECT_EQ(form.Layout()->SilentMachines(), QStringList{QStringLiteral("BF3O05")});
}

// The command line: a refused plan stores nothing; an import is exported as it was imported;
// a render of the stored copy of 三车间's plan writes the built-in plan's CSV byte for byte.
TEST_F(PlanCommandDbTest, ImportExportAndRenderFromTheCommandLine) {
    QString out;
    const QString builtIn = home.Path() + QStringLiteral("/hall3.csv");
    ASSERT_EQ(
        RunProgram({QStringLiteral("--export-plan=") + builtIn, QStringLiteral("--workroom=三车间")}, out), 0)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("程序内置"))) << out.toStdString();
    TRoomPlan hall3;
    BuiltInPlan(QStringLiteral("三车间"), hall3);
    EXPECT_TRUE(ParsePlanCsv(Read(builtIn), QStringLiteral("三车间")) == hall3);

    const struct {
        const char* what;
        QByteArray csv;
        const char* says;
    } refused[] = {
        {"an odd count", "room,5000,10000,1000,4000\nBF9001,L,2000\n", "机台数为奇数（1 台）"},
        {"a quote in a number", "room,5000,10000,1000,4000\nBF9001',L,2000\nBF9002,R,2000\n",
         "含有不允许的字符"},
        {"not a plan", "hello\n", "第 1 行“hello”"},
    };
    for (const auto& r : refused) {
        const QString file = home.Path() + QStringLiteral("/refused.csv");
        SaveFileSafely(file, r.csv);
        ASSERT_EQ(
            RunProgram({QStringLiteral("--import-plan=") + file, QStringLiteral("--workroom=") + room}, out),
            1)
            << r.what;
        EXPECT_TRUE(out.contains(QString::fromUtf8(r.says))) << r.what << ": " << out.toStdString();
        EXPECT_EQ(StoredRevision(), QString()) << r.what << ": nothing stored";
    }

    ASSERT_EQ(
        RunProgram({QStringLiteral("--import-plan=") + builtIn, QStringLiteral("--workroom=") + room}, out),
        0)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("120 台机台，第 1 版"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("警告"))) << out.toStdString();
    EXPECT_EQ(StoredRevision(), QStringLiteral("1:") + OsUserName());
    const QString again = home.Path() + QStringLiteral("/again.csv");
    ASSERT_EQ(
        RunProgram({QStringLiteral("--export-plan=") + again, QStringLiteral("--workroom=") + room}, out), 0)
        << out.toStdString();
    EXPECT_TRUE(ParsePlanCsv(Read(again), room) == ParsePlanCsv(Read(builtIn), room))
        << "the round trip keeps the plan";

    const QString time =
        QStringLiteral("--time=") + QDateTime(day, QTime(12, 2)).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    for (const QString& workroom : {QStringLiteral("三车间"), room})
        ASSERT_EQ(
            RunProgram({QStringLiteral("--render=") + home.Path() + QStringLiteral("/") + workroom +
                            QStringLiteral(".png"),
                        QStringLiteral("--csv=") + home.Path() + QStringLiteral("/") + workroom +
                            QStringLiteral(".csv"),
                        QStringLiteral("--workroom=") + workroom, time, QStringLiteral("--size=300x400")},
                       out),
            0)
            << out.toStdString();
    const QByteArray a = Read(home.Path() + QStringLiteral("/三车间.csv"));
    EXPECT_GT(a.size(), 300 * 400 * 20);
    EXPECT_TRUE(a == Read(home.Path() + QStringLiteral("/") + room + QStringLiteral(".csv")));
}
