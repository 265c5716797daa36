// The time slider and the animation's moment against the private database server: drawings
// from the samples held in memory, the newest slider position winning, the read-out following
// each drawing, and a stopped animation keeping its frame.

#include "app/main_form.h"

#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "common/qt_print.h"
#include "common/run_program.h"
#include "common/test_db.h"
#include "common/until.h"
#include "common/window_db_fixture.h"
#include "common/window_wait.h"
#include "data/dm.h"
#include "data/query_worker.h"
#include "model/machine_history.h"
#include "model/sample_store.h"
#include "model/work_room_layout.h"
#include "plantdb/shift_store.h"
#include "sql/sql_db.h"
#include "support/thread_pool.h"
#include "view/history_chart.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A day of the past (the server's clock has passed it, so the slider's samples answer for it)
// with a sample every three minutes of each of 三车间's 120 machines; each test its own day, a
// day apart from the others' (a day's history reaches the next day's first minute).
class TimelineDbTest : public TWindowDbFixture {
protected:
    // Silent: a machine (0: BF3001) with no samples that day, or -1.
    explicit TimelineDbTest(int Day, int Silent = -1)
        : TWindowDbFixture(QDate(2019, 4, Day)), silent(Silent) {}
    QStringList Samples() const override {
        QStringList rows;
        for (int i = 0; i < 120; ++i) {
            for (int minute = 0; minute < 1440 && i != silent; minute += 3) {
                rows.append(TAdminDb::Sample(QStringLiteral("BF%1").arg(3001 + i), Stamp(minute),
                                             T(i, minute), RH(i, minute)));
            }
        }
        return rows;
    }
    // The samples of machine I (0: BF3001) at a minute of the day.
    static double T(int I, int Minute) { return 24 + 5 * std::sin(Minute / 180.0 + I * 0.3) + 0.01 * I; }
    static double RH(int I, int Minute) { return 60 + 6 * std::cos(Minute / 240.0 + I * 0.2); }
    using TWindowDbFixture::Stamp;
    QString Stamp(int Minute) const { return Stamp(Minute / 60, Minute % 60); }
    static void ShowForm(TfmMain& Form) { ShowWorkroom(Form, QSize(884, 608)); }
    // Each machine's temperature and humidity as loaded now.
    static std::vector<std::pair<double, double>> Values(const TfmMain& Form) {
        std::vector<std::pair<double, double>> values;
        for (const TMachinePos& m : Form.Layout()->Machines)
            values.emplace_back(m.Temperature, m.RH);
        return values;
    }

    int silent;
};

#define ZUDAZU_TIMELINE_FIXTURE(Name, ...)                                                                   \
    class Name : public TimelineDbTest {                                                                     \
    protected:                                                                                               \
        Name() : TimelineDbTest(__VA_ARGS__) {}                                                              \
    };
ZUDAZU_TIMELINE_FIXTURE(SliderDbTest, 10)
ZUDAZU_TIMELINE_FIXTURE(SliderNewestDbTest, 12)
ZUDAZU_TIMELINE_FIXTURE(AnimationMomentDbTest, 14)
ZUDAZU_TIMELINE_FIXTURE(MachinePanelDbTest, 16, 49) // BF3050 silent
ZUDAZU_TIMELINE_FIXTURE(CompareDbTest, 18)
ZUDAZU_TIMELINE_FIXTURE(SliderLoadingDbTest, 20)
#undef ZUDAZU_TIMELINE_FIXTURE

} // namespace

// The slider spans the drawn day; moving it reads the day's samples once, draws the position
// from them with the server's averages, and the read-out where the pointer rests follows it. A
// drawing of another kind at the same minute reads the server again.
TEST_F(SliderDbTest, DrawsTheDayFromItsSamplesAsTheServerAverages) {
    TfmMain form(*dm);
    ShowForm(form);
    ASSERT_TRUE(Draw(form, Time(12, 0), true, false));
    ASSERT_TRUE(form.FieldsShown);
    EXPECT_TRUE(form.sldTime->isEnabled());
    EXPECT_EQ(form.SliderFrom(), Time(0, 0));
    EXPECT_EQ(form.sldTime->maximum(), 1439);
    EXPECT_EQ(form.sldTime->value(), 720);
    EXPECT_EQ(form.lbSliderTime->text(),
              QDateTime(day, QTime(12, 0)).toString(QStringLiteral("MM-dd HH:mm")));

    // The pointer rests over the temperature field.
    const QPoint pointer(150, 120);
    form.imgTempMouseMove(form.imgTemp, pointer);
    const QString before = form.lbTempIndicator->text();
    ASSERT_FALSE(before.isEmpty());

    form.sldTime->setValue(9 * 60 + 30);
    ASSERT_TRUE(Until([&] {
        return !form.LoadingSamples() && !form.WaitingForReadings() && form.FieldsShown &&
               form.Layout()->LoadedTime == Time(9, 30);
    }));
    EXPECT_EQ(form.lbDateTime->text(),
              QDateTime(day, QTime(9, 30)).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    EXPECT_EQ(form.dtpFrom->DateTime(), Time(9, 30));
    EXPECT_GE(form.Samples().SampleCount(), 120u * 480u) << "the day's samples are held";
    EXPECT_TRUE(form.Samples().Covers(form.Layout()->QuotedMachineList(), Time(9, 30)));
    // The read-out stands at the same cell and reads the new fields.
    EXPECT_EQ(form.LastMousePos, form.imgTemp->ToPicture(pointer));
    double t = 0, rh = 0;
    form.Layout()->GetValuesAt(form.LastMousePos, t, rh);
    EXPECT_EQ(form.lbTempIndicator->text(), QString::asprintf("%.1f℃\n▲", t));
    EXPECT_NE(form.lbTempIndicator->text(), before);
    const auto fromSamples = Values(form);

    // The same minute drawn from the picker: the server's averages, read anew.
    form.DrawFields(Time(9, 30), true, false);
    EXPECT_TRUE(form.WaitingForReadings()) << "the readings averaged in memory served only the slider";
    ASSERT_TRUE(WaitForDrawing(form));
    const auto fromServer = Values(form);
    ASSERT_EQ(fromSamples.size(), fromServer.size());
    for (size_t i = 0; i < fromServer.size(); ++i) {
        EXPECT_NEAR(fromSamples[i].first, fromServer[i].first, 1e-12) << i;
        EXPECT_NEAR(fromSamples[i].second, fromServer[i].second, 1e-12) << i;
    }

    // Further moves come from memory at once: no query.
    form.sldTime->setValue(10 * 60);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.WaitingForReadings());
    EXPECT_FALSE(form.LoadingSamples());
    EXPECT_EQ(form.Layout()->LoadedTime, Time(10, 0));
}

// Thirty positions passed while the window is busy end in one drawing, of the last.
TEST_F(SliderNewestDbTest, TheNewestPositionWinsAndNoneIsQueued) {
    TfmMain form(*dm);
    ShowForm(form);
    ASSERT_TRUE(Draw(form, Time(8, 0), true, false));
    form.sldTime->setValue(8 * 60 + 1);
    ASSERT_TRUE(Until([&] { return !form.LoadingSamples() && form.Layout()->LoadedTime == Time(8, 1); }));
    std::vector<QString> drawn;
    QObject::connect(&form, &TfmMain::DrawingEnded,
                     [&](const TfmMain::TDrawingOutcome&) { drawn.push_back(form.lbDateTime->text()); });
    for (int i = 0; i < 30; ++i)
        form.sldTime->setValue(9 * 60 + i);
    EXPECT_TRUE(drawn.empty()) << "drawn before the window was free";
    QTest::qWait(200);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], QDateTime(day, QTime(9, 29)).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    EXPECT_FALSE(dm->Worker().Running());
}

// While the day's samples are slow to come (the table locked by another session), the slider's
// label says "读取中…" through every position passed, and the picker and the time label keep the
// time drawn: one time on screen. Once the samples are there, the last position is drawn and all
// three show it.
TEST_F(SliderLoadingDbTest, WhileTheDaysSamplesLoadTheWindowShowsOneTime) {
    TfmMain form(*dm);
    ShowForm(form);
    form.dtpFrom->SetDateTime(Time(8, 0));
    ASSERT_TRUE(Draw(form, Time(8, 0), true, false));
    const QString drawn = form.lbDateTime->text();
    TLockedReadings locked(db);
    for (int i = 0; i < 6; ++i) {
        form.sldTime->setValue(9 * 60 + 10 * i);
        QTest::qWait(30);
    }
    EXPECT_TRUE(form.LoadingSamples());
    EXPECT_EQ(form.lbSliderTime->text(), QStringLiteral("读取中…"));
    EXPECT_EQ(form.lbDateTime->text(), drawn);
    EXPECT_EQ(form.dtpFrom->DateTime(), Time(8, 0));
    locked.Unlock();
    ASSERT_TRUE(Until([&] { return !form.LoadingSamples() && form.Layout()->LoadedTime == Time(9, 50); }));
    const QString shown = QDateTime(day, QTime(9, 50)).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    EXPECT_EQ(form.lbDateTime->text(), shown);
    EXPECT_EQ(form.dtpFrom->DateTime(), Time(9, 50));
    EXPECT_TRUE(form.lbSliderTime->text().contains(QStringLiteral("09:50")))
        << form.lbSliderTime->text().toStdString();
}

// Stopped at its third frame, an animation leaves that frame on screen as it was shown, with the
// statistics of the frames played; the slider showed the animation's place all along.
TEST_F(AnimationMomentDbTest, StoppingKeepsTheFrameOnScreen) {
    TfmMain form(*dm);
    // Frames follow each other at once: the test needs no half-second waits.
    form.After = [&form](int, std::function<void()> Step) { QTimer::singleShot(0, &form, std::move(Step)); };
    ShowForm(form);
    ASSERT_TRUE(Draw(form, Time(6, 0), true, false));
    form.dtpFrom->SetDateTime(Time(6, 0));
    form.dtpTo->SetDateTime(Time(18, 0));
    std::vector<QImage> shown;
    std::vector<int> sliderAt;
    QObject::connect(&form, &TfmMain::DrawingEnded, [&](const TfmMain::TDrawingOutcome& Outcome) {
        if (!form.AnimationRunning() || !Outcome.Error.isEmpty())
            return;
        shown.push_back(form.imgTemp->Picture().copy());
        sliderAt.push_back(form.sldTime->value());
        if (shown.size() == 3)
            form.sbtStartAnimation->click();
    });
    form.sbtStartAnimationClick();
    EXPECT_EQ(form.SliderFrom(), Time(6, 0));
    EXPECT_EQ(form.sldTime->maximum(), 12 * 60);
    EXPECT_FALSE(form.sldTime->isEnabled());
    ASSERT_TRUE(Until([&] { return !form.AnimationRunning(); }));
    ASSERT_EQ(shown.size(), 3u) << "no drawing after the stop";
    // Twelve hours: quarter-hour steps.
    EXPECT_EQ(sliderAt, (std::vector<int>{0, 15, 30}));
    EXPECT_EQ(form.imgTemp->Picture(), shown[2]);
    EXPECT_EQ(form.lbDateTime->text(),
              QDateTime(day, QTime(6, 30)).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    EXPECT_EQ(form.dtpFrom->DateTime(), Time(6, 30));
    EXPECT_TRUE(form.lbMaxDuration->text().startsWith(QStringLiteral("刷新时间：")))
        << form.lbMaxDuration->text().toStdString();
    EXPECT_TRUE(form.lbMaxDuration->text().contains(QStringLiteral("平均")))
        << form.lbMaxDuration->text().toStdString();
    EXPECT_TRUE(form.sldTime->isEnabled());
    EXPECT_EQ(form.sldTime->value(), 30);
    // The statistics stay through the window's redraw for a new size, at their text's width.
    const QString statistics = form.lbMaxDuration->text();
    EXPECT_EQ(form.lbMaxDuration->width(), form.lbMaxDuration->sizeHint().width());
    QSignalSpy ended(&form, &TfmMain::DrawingEnded);
    form.resize(1100, 700);
    ASSERT_TRUE(Until([&] { return ended.count() > 0; })) << "no redraw after the resize";
    EXPECT_TRUE(form.FieldsShown);
    EXPECT_EQ(form.lbMaxDuration->text(), statistics);
    EXPECT_EQ(form.lbMaxDuration->width(), form.lbMaxDuration->sizeHint().width());
    // A drawing the user asks for shows its own time again.
    ASSERT_TRUE(Draw(form, Time(7, 0), true, false));
    EXPECT_FALSE(form.lbMaxDuration->text().contains(QStringLiteral("平均")))
        << form.lbMaxDuration->text().toStdString();
}

// A machine clicked in the fields is charted beside them over the day around the drawn time,
// minute by minute as the raw samples give it; the command line charts the same picture. The
// table lists every machine as drawn, sorts by temperature, marks the silent one, and copies and
// saves itself in that order (the file readable by spreadsheet programs: UTF-8 with a BOM).
TEST_F(MachinePanelDbTest, HistoryBesideTheFieldsAndTheTableOfMachines) {
    // A note pinned at BF3032 from 09:00 to 10:00 is marked on its history; one at BF3070 is not.
    ShiftStore::CreateTables(dm->AppDBTran);
    const auto pinned = [&](const char* Machine, int FromMinute, int ToMinute) {
        TFloorNote n;
        n.Workroom = QStringLiteral("三车间");
        n.Machine = QString::fromLatin1(Machine);
        n.X = 2000;
        n.Y = 30000;
        n.From = Time(FromMinute / 60, FromMinute % 60);
        n.To = Time(ToMinute / 60, ToMinute % 60);
        n.Text = QStringLiteral("空调检修");
        ShiftStore::AddNote(dm->AppDBTran, n, {QStringLiteral("zhang"), QStringLiteral("PC-7")}, n.From);
        return n.Id;
    };
    const qint64 ours = pinned("BF3032", 9 * 60, 10 * 60), other = pinned("BF3070", 15 * 60, 16 * 60);
    struct TClean {
        TAdminDb& Admin;
        qint64 A, B;
        ~TClean() {
            Admin.Exec(
                QStringLiteral("delete from climate_note_log where note_id in (%1, %2)").arg(A).arg(B));
            Admin.Exec(QStringLiteral("delete from climate_notes where id in (%1, %2)").arg(A).arg(B));
        }
    } clean{*admin, ours, other};

    // BF3050 says nothing today (the fixture wrote none of its samples).
    TfmMain form(*dm);
    ShowForm(form);
    form.resize(1366, 768);
    QCoreApplication::processEvents();
    ASSERT_TRUE(Draw(form, Time(12, 0), true, false));
    ASSERT_FALSE(form.SidePanelShown());

    // A click on BF3032's dot.
    const int i32 = form.Layout()->IndexOf(QStringLiteral("BF3032"));
    ASSERT_GE(i32, 0);
    form.imgFieldClick(form.imgTemp, form.Layout()->Machines[static_cast<size_t>(i32)].DotPixel());
    EXPECT_EQ(form.SelectedMachine(), QStringLiteral("BF3032"));
    ASSERT_TRUE(form.SidePanelShown());
    ASSERT_TRUE(
        Until([&] { return form.History() && !form.LoadingHistory() && !form.WaitingForReadings(); }));
    const TMachineHistory& h = *form.History();
    EXPECT_EQ(h.Machine, QStringLiteral("BF3032"));
    // 24 hours centred on the drawn time of a past day: the whole day, a sample every three minutes.
    EXPECT_NEAR(h.From, Time(0, 0), 1e-9);
    EXPECT_NEAR(h.To, Time(0, 0) + 1, 1e-9);
    EXPECT_EQ(h.Marked, Time(12, 0));
    ASSERT_EQ(h.Points.size(), 480u);
    EXPECT_TRUE(h.Gaps(Time(0, 0) + 2).empty()) << "two minutes between samples are no gap";
    double sum = 0, low = 1e9, high = -1e9;
    for (int minute = 0; minute < 1440; minute += 3) {
        const double t = T(31, minute);
        sum += t;
        low = std::min(low, t);
        high = std::max(high, t);
    }
    const TMachineHistory::TStats stats = h.Stats(TQuantity::Temperature);
    EXPECT_NEAR(stats.Average, sum / 480, 1e-9);
    EXPECT_NEAR(stats.Min, low, 1e-9);
    EXPECT_NEAR(stats.Max, high, 1e-9);
    EXPECT_NEAR(h.Points[100].RH, RH(31, 300), 1e-9);
    ASSERT_EQ(h.Notes.size(), 1u);
    EXPECT_EQ(h.Notes[0].Label, QStringLiteral("BF3032 空调检修 09:00–10:00"));

    // The command line's chart of the same machine and time, at the panel's size, is its picture.
    const QImage panel = form.imgHistory->Picture().copy();
    const QString png = home.Path() + QStringLiteral("/history.png");
    QString printed;
    ASSERT_EQ(
        RunProgram({QStringLiteral("--render=") + png, QStringLiteral("--history=bf3032"),
                    QStringLiteral("--workroom=三车间"), QStringLiteral("--time=") + Stamp(720).left(16),
                    QStringLiteral("--size=%1x%2").arg(panel.width()).arg(panel.height())},
                   printed),
        0)
        << printed.toStdString();
    EXPECT_TRUE(printed.contains(
        QString::asprintf("温度 最低 %.1f 平均 %.1f 最高 %.1f（480 分钟有读数）", low, sum / 480, high)))
        << printed.toStdString();
    EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_RGB32), panel);
    // A span without any reading of the machine says so, with where its readings are, and draws
    // nothing.
    const QString none = home.Path() + QStringLiteral("/none.png");
    QString refused;
    EXPECT_EQ(RunProgram({QStringLiteral("--render=") + none, QStringLiteral("--history=BF3032"),
                          QStringLiteral("--time=1999-06-01 12:00"), QStringLiteral("--span=8h")},
                         refused),
              1);
    EXPECT_TRUE(
        refused.contains(QStringLiteral("在 1999-06-01 08:00 到 1999-06-01 16:00 之间没有读数：它的读数从 ")))
        << refused.toStdString();
    EXPECT_FALSE(QFile::exists(none));
    // The note's hour is shaded amber over the plots, and no other hour is.
    const THistoryGeometry g = HistoryGeometry(panel.size(), HistoryChartFont(panel.size()), h.From, h.To);
    const auto amber = [&](int Minute) {
        const QColor c = panel.pixelColor(g.XOf(Time(0, 0) + Minute / 1440.0), g.Plots[2].bottom() - 2);
        return c.red() > c.blue() + 30 && c.green() > c.blue();
    };
    EXPECT_TRUE(amber(9 * 60 + 30));
    EXPECT_FALSE(amber(15 * 60 + 30)) << "another machine's note";
    EXPECT_FALSE(amber(12 * 60 + 30));

    // The table: every machine, sorted by temperature, highest first; the silent one marked.
    ASSERT_EQ(form.tblMachines->rowCount(), 120);
    form.tblMachines->sortByColumn(1, Qt::DescendingOrder);
    const std::vector<TMachineRow> rows = form.ShownMachineRows();
    ASSERT_EQ(rows.size(), 120u);
    std::vector<double> temperatures;
    for (const TMachineRow& r : rows)
        if (!r.Silent)
            temperatures.push_back(r.Temperature);
    EXPECT_EQ(temperatures.size(), 119u);
    EXPECT_TRUE(std::is_sorted(temperatures.rbegin(), temperatures.rend()));
    const auto silent = std::find_if(rows.begin(), rows.end(), [](const TMachineRow& r) { return r.Silent; });
    ASSERT_NE(silent, rows.end());
    EXPECT_EQ(silent->Machine, QStringLiteral("BF3050"));
    // A row chooses its machine.
    form.tblMachines->selectRow(2);
    EXPECT_EQ(form.SelectedMachine(), rows[2].Machine);

    // BF3001's value, against the server's own average of the twenty minutes.
    const double bf3001 =
        admin
            ->Scalar(QStringLiteral(
                         "select avg(temperature) from machine_running_rec where machine_num = 'BF3001' "
                         "and rec_time between '%1' and '%2'")
                         .arg(Stamp(710), Stamp(730)))
            .toDouble();
    const QString csvFile = home.Path() + QStringLiteral("/machines.csv");
    form.SaveMachines(csvFile);
    QFile f(csvFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray csv = f.readAll();
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF")) << "a byte-order mark first";
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 121);
    EXPECT_EQ(lines[0], QStringLiteral("车间,时间,机台,温度(℃),相对湿度(%),绝对湿度(g/m³),状态"));
    const QString drawn = QStringLiteral("三车间,") + Stamp(720).left(16) + QLatin1Char(',');
    EXPECT_TRUE(lines.contains(drawn + QStringLiteral("BF3050,,,,无读数")));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const QString& l) {
                                return l.startsWith(drawn +
                                                    QStringLiteral("BF3001,%1,").arg(bf3001, 0, 'f', 2));
                            }))
        << "BF3001 at " << bf3001;
    EXPECT_TRUE(lines[1].startsWith(drawn + rows[0].Machine + QLatin1Char(',')))
        << "saved in the table's order";
    // The command line's table of the same drawing: the same rows, in the plan's order.
    const QString cliCsv = home.Path() + QStringLiteral("/cli.csv");
    QString tableOut;
    ASSERT_EQ(
        RunProgram({QStringLiteral("--render=") + home.Path() + QStringLiteral("/view.png"),
                    QStringLiteral("--workroom=三车间"), QStringLiteral("--time=") + Stamp(720).left(16),
                    QStringLiteral("--size=300x280"), QStringLiteral("--machines=") + cliCsv},
                   tableOut),
        0)
        << tableOut.toStdString();
    QFile cli(cliCsv);
    ASSERT_TRUE(cli.open(QIODevice::ReadOnly));
    const QByteArray cliBytes = cli.readAll();
    ASSERT_TRUE(cliBytes.startsWith("\xEF\xBB\xBF"));
    QStringList cliLines =
        QString::fromUtf8(cliBytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(cliLines.size(), 121);
    EXPECT_TRUE(cliLines[1].startsWith(drawn + QStringLiteral("BF3001,")));
    QStringList windowLines = lines;
    cliLines.sort();
    windowLines.sort();
    EXPECT_EQ(cliLines, windowLines);
    form.CopyMachines();
    const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 121);
    EXPECT_EQ(copied[1].split(QLatin1Char('\t')).front(), rows[0].Machine);
}

// The difference of two times: every cell coloured by its change on a scale centred at zero, the
// machine that rose most named as the samples say; the command line draws the same comparison.
TEST_F(CompareDbTest, TheDifferenceOfTwoTimes) {
    TfmMain form(*dm);
    ShowForm(form);
    form.chkCompare->setChecked(true);
    form.dtpCompare->SetDateTime(Time(6, 0));
    ASSERT_TRUE(Draw(form, Time(12, 0), true, false));
    ASSERT_TRUE(form.FieldsShown);
    const TWorkRoomMachineLayout& a = *form.Layout();
    const TWorkRoomMachineLayout& b = *form.CompareLayout();
    EXPECT_EQ(a.LoadedTime, Time(12, 0));
    EXPECT_EQ(b.LoadedTime, Time(6, 0));
    // Cells between the machines' columns, where nothing is drawn over the field.
    for (const QPoint cell : {QPoint(110, 150), QPoint(250, 270), QPoint(300, 60)}) {
        double ta, ra, tb, rb;
        a.GetValuesAt(cell, ta, ra);
        b.GetValuesAt(cell, tb, rb);
        EXPECT_EQ(form.imgTemp->Picture().pixelColor(cell),
                  DifferenceColor(ta - tb, form.DifferenceScales().Temp))
            << cell.x() << "," << cell.y();
        EXPECT_EQ(form.imgRH->Picture().pixelColor(cell),
                  DifferenceColor(ra - rb, form.DifferenceScales().RH))
            << cell.x() << "," << cell.y();
    }
    EXPECT_GE(form.DifferenceScales().Temp, 0.5);
    // The machine that rose most, from the per-machine averages of the samples themselves.
    int rise = -1;
    double by = 0;
    for (int i = 0; i < 120; ++i) {
        double ta = 0, tb = 0;
        for (int m = 710; m <= 730; ++m)
            if (m % 3 == 0)
                ta += T(i, m) / 7;
        for (int m = 350; m <= 370; ++m)
            if (m % 3 == 0)
                tb += T(i, m) / 7;
        if (ta - tb > by) {
            by = ta - tb;
            rise = i;
        }
    }
    ASSERT_GE(rise, 0);
    const TDifferenceExtremes e = DifferenceExtremes(a, b, TQuantity::Temperature);
    EXPECT_EQ(e.Rise, rise);
    EXPECT_NEAR(e.RiseBy, by, 1e-9);

    const QString png = home.Path() + QStringLiteral("/compare.png");
    QString printed;
    ASSERT_EQ(
        RunProgram({QStringLiteral("--render=") + png, QStringLiteral("--workroom=三车间"),
                    QStringLiteral("--time=") + Stamp(720).left(16),
                    QStringLiteral("--compare=") + Stamp(360).left(16), QStringLiteral("--size=300x280")},
                   printed),
        0)
        << printed.toStdString();
    EXPECT_TRUE(printed.contains(
        QStringLiteral("温度升高最多 BF%1 %2℃").arg(3001 + rise).arg(QString::asprintf("%+.2f", by))))
        << printed.toStdString();
    EXPECT_FALSE(QImage(png).isNull());
}
