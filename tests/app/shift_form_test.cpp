// The shift's window against the private server: the shift under way is offered first when its
// end is nearest, its alarm figures are the report's lines, a note is refused at once when it
// cannot be stored and otherwise stored, changed (the old text in its log) and told to the view,
// and the handover is drafted, written once, refused to its writer and signed by the next
// leader, which another PC then shows. A workroom of the test's own.

#include "app/shift_form.h"

#include "common/temp_home.h"
#include "common/test_db.h"
#include "common/until.h"
#include "data/dm.h"
#include "plantdb/alarm_store.h"
#include "plantdb/shift_store.h"
#include "support/app_cfg.h"
#include "support/run_log.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

class ShiftFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(home.AppDir());
        db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
        admin = std::make_unique<TAdminDb>(db);
        ASSERT_TRUE(BuiltInPlan(QStringLiteral("三车间"), plan));
        plan.Workroom = kRoom;
        dm.ApplyConnectionSettings(&dm.AppDB);
        dm.AppDB.Open();
        AlarmStore::CreateTables(dm.AppDBTran);
        ShiftStore::CreateTables(dm.AppDBTran);
        Clean();
    }
    void TearDown() override {
        Clean();
        qunsetenv("USERNAME");
    }
    void Clean() {
        const std::vector<std::pair<QString, QVariant>> room{{QStringLiteral("w"), kRoom}};
        admin->Exec(QStringLiteral(
                        "delete from climate_note_log where note_id in (select id from climate_notes where "
                        "workroom = :w)"),
                    room);
        admin->Exec(QStringLiteral("delete from climate_notes where workroom = :w"), room);
        admin->Exec(QStringLiteral("delete from climate_handovers where workroom = :w"), room);
        admin->Exec(QStringLiteral("delete from climate_alarm_log where workroom = :w"), room);
        admin->Exec(QStringLiteral("delete from climate_alarms where workroom = :w"), room);
    }
    QString Done(const std::function<void(std::function<void(const QString&)>)>& Step) {
        QString outcome = QStringLiteral("(none)");
        Step([&](const QString& E) { outcome = E; });
        EXPECT_TRUE(Until([&] { return outcome != QStringLiteral("(none)"); }, 10000));
        return outcome;
    }
    TDateTime At(int Hour, int Minute) const {
        return QDateTimeToDateTime(QDateTime(kDay, QTime(Hour, Minute)));
    }

    const QString kRoom = QStringLiteral("交接窗口测试");
    const QDate kDay{2031, 7, 7};
    TTempHome home;
    TRunLogLifetime log;
    TAppConfigLifetime settings;
    TTestDb db = TTestDb::FromEnvironment();
    std::unique_ptr<TAdminDb> admin;
    TfmDM dm;
    TRoomPlan plan;
};

} // namespace

TEST_F(ShiftFormTest, ANoteAndAHandoverFromTheWindow) {
    // BF3070's alarm of the shift, raised at 13:05 and not acknowledged.
    TAlarm hot;
    hot.Workroom = kRoom;
    hot.Machine = QStringLiteral("BF3070");
    hot.Start = At(13, 0);
    hot.Peak = 40;
    hot.Bound = 35;
    hot.Priority = TAlarmPriority::High;
    ASSERT_TRUE(AlarmStore::Raise(dm.AppDBTran, hot, *Raise(hot, At(13, 5)).Action));

    qputenv("USERNAME", "zhang");
    TfmShift form(nullptr, dm.Worker(), plan, At(15, 55));
    ASSERT_TRUE(Until([&] { return form.Known(); }, 10000));
    EXPECT_EQ(form.cbShift->currentText(), QStringLiteral("2031-07-07 08:00 ～ 2031-07-07 16:00（本班）"));
    EXPECT_EQ(form.cbShift->itemText(1), QStringLiteral("2031-07-07 00:00 ～ 2031-07-07 08:00"));
    // The figures are the report's lines for the same records.
    const TShiftRecords records =
        ShiftStore::Records(dm.AppDBTran, kRoom, PlanMachineNames(plan), At(8, 0), At(16, 0));
    EXPECT_EQ(form.lbFigures->text(), AlarmFiguresLines(records.Alarms).join(QLatin1Char('\n')));
    EXPECT_TRUE(form.lbFigures->text().startsWith(QStringLiteral("报警 1 条（高 1、")))
        << form.lbFigures->text().toStdString();
    EXPECT_TRUE(form.edHandover->toPlainText().contains(
        QStringLiteral("未结束的报警（1 条）：\n  BF3070 温度 40.0℃")))
        << form.edHandover->toPlainText().toStdString();

    // A note: refused at once without text, then stored and told to the view.
    std::vector<TFloorNote> told;
    QObject::connect(&form, &TfmShift::NoteStored, [&](const TFloorNote& N) { told.push_back(N); });
    form.cbMachine->setCurrentIndex(form.cbMachine->findData(QStringLiteral("BF3070")));
    form.dteFrom->setDateTime(QDateTime(kDay, QTime(14, 0)));
    form.dteTo->setDateTime(QDateTime(kDay, QTime(16, 0)));
    EXPECT_TRUE(Done([&](auto D) { form.SaveNote(D); }).contains(QStringLiteral("内容")));
    EXPECT_TRUE(told.empty());
    form.edNote->setText(QStringLiteral("空调检修"));
    ASSERT_EQ(Done([&](auto D) { form.SaveNote(D); }), QString());
    ASSERT_EQ(form.tblNotes->rowCount(), 1);
    EXPECT_EQ(form.tblNotes->item(0, 1)->text(), QStringLiteral("BF3070 空调检修 14:00–16:00"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].Machine, QStringLiteral("BF3070"));
    EXPECT_EQ(told[0].Y, std::find_if(plan.Machines.begin(), plan.Machines.end(), [](const TPlanMachine& M) {
                             return M.Name == QStringLiteral("BF3070");
                         })->Y);
    form.tblNotes->selectRow(0);
    form.edNote->setText(QStringLiteral("空调检修，延长"));
    ASSERT_EQ(Done([&](auto D) { form.SaveNote(D); }), QString());
    ASSERT_EQ(form.tblNotes->rowCount(), 1) << "the note changed, not a second one";
    const std::vector<TNoteLogLine> noteLog = ShiftStore::NoteLog(dm.AppDBTran, told.back().Id);
    ASSERT_EQ(noteLog.size(), 2u);
    EXPECT_TRUE(noteLog[1].Before.endsWith(QStringLiteral("：空调检修")));
    EXPECT_EQ(noteLog[1].By.User, QStringLiteral("zhang"));

    // The handover: the draft now knows the note; written once, not signed by its writer.
    ASSERT_EQ(Done([&](auto D) { form.Reload(D); }), QString());
    EXPECT_TRUE(form.edHandover->toPlainText().contains(
        QStringLiteral("本班备注（1 条）：\n  BF3070 空调检修，延长")));
    form.edHandover->setPlainText(form.edHandover->toPlainText() + QStringLiteral("BF3070 已报维修。"));
    ASSERT_EQ(Done([&](auto D) { form.WriteHandover(D); }), QString());
    EXPECT_TRUE(form.edHandover->isReadOnly());
    EXPECT_FALSE(form.btnWrite->isEnabled());
    EXPECT_TRUE(form.lbHandover->text().contains(QStringLiteral("尚未签收")))
        << form.lbHandover->text().toStdString();
    EXPECT_TRUE(Done([&](auto D) { form.SignHandover(D); }).contains(QStringLiteral("写交接的人")));

    // The next leader, on another PC.
    qputenv("USERNAME", "wang");
    TfmShift next(nullptr, dm.Worker(), plan, At(16, 5));
    ASSERT_TRUE(Until([&] { return next.Known(); }, 10000));
    EXPECT_EQ(next.cbShift->currentText(), QStringLiteral("2031-07-07 08:00 ～ 2031-07-07 16:00"));
    EXPECT_TRUE(next.edHandover->toPlainText().endsWith(QStringLiteral("BF3070 已报维修。")));
    next.edComment->setText(QStringLiteral("已知悉"));
    ASSERT_EQ(Done([&](auto D) { next.SignHandover(D); }), QString());
    EXPECT_TRUE(next.lbHandover->text().contains(QStringLiteral("wang")));
    EXPECT_TRUE(next.lbHandover->text().contains(QStringLiteral("签收，意见：已知悉")))
        << next.lbHandover->text().toStdString();
    EXPECT_FALSE(next.btnSign->isEnabled());
    const std::vector<THandover> kept = ShiftStore::Handovers(dm.AppDBTran, kRoom, At(16, 0), At(16, 0));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].WrittenBy.User, QStringLiteral("zhang"));
    EXPECT_EQ(kept[0].SignedBy.User, QStringLiteral("wang"));
}
