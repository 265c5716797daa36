// The time slider and the animation's moment against the private database server: drawings
// from the samples held in memory, the newest slider position winning, the read-out following
// each drawing, and a stopped animation keeping its frame.

#include "app/main_form.h"

#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "common/qt_print.h"
#include "common/test_db.h"
#include "common/window_wait.h"
#include "data/dm.h"
#include "data/query_worker.h"
#include "model/sample_store.h"
#include "model/work_room_layout.h"
#include "support/thread_pool.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A day of the past (the server's clock has passed it, so the slider's samples answer for it)
// with a sample every three minutes of each of 三车间's 120 machines; each test its own day.
class TimelineDbTest : public ::testing::Test {
protected:
    explicit TimelineDbTest(int Day) : day(2019, 4, Day) {}
    void SetUp() override {
        ASSERT_FALSE(HasFailure()) << "the test's database server is missing";
        QDir().mkpath(home.AppDir());
        db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
        admin = std::make_unique<TAdminDb>(db);
        Clean();
        QStringList rows;
        for (int i = 0; i < 120; ++i) {
            for (int minute = 0; minute < 1440; minute += 3) {
                const double t = 24 + 5 * std::sin(minute / 180.0 + i * 0.3) + 0.01 * i;
                const double rh = 60 + 6 * std::cos(minute / 240.0 + i * 0.2);
                rows.append(
                    QStringLiteral("('BF%1','%2',%3,%4)")
                        .arg(3001 + i)
                        .arg(Stamp(minute), QString::number(t, 'g', 17), QString::number(rh, 'g', 17)));
                if (rows.size() == 2000) {
                    Insert(rows);
                    rows.clear();
                }
            }
        }
        Insert(rows);
        dm = std::make_unique<TfmDM>();
        dm->ApplyConnectionSettings();
        dm->AppDB.Open();
    }
    void TearDown() override {
        if (admin)
            Clean();
    }
    void Insert(const QStringList& Rows) {
        if (!Rows.isEmpty())
            admin->Exec(
                QStringLiteral("insert into machine_running_rec (machine_num, rec_time, temperature, RH) "
                               "values ") +
                Rows.join(QLatin1Char(',')));
    }
    QString Stamp(int Minute) const {
        return QDateTime(day, QTime(0, 0))
            .addSecs(Minute * 60LL)
            .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    TDateTime Time(int Hour, int Minute) const {
        return QDateTimeToDateTime(QDateTime(day, QTime(Hour, Minute)));
    }
    void Clean() {
        admin->Exec(
            QStringLiteral("delete from machine_running_rec where rec_time >= :a and rec_time < :b"),
            {{QStringLiteral("a"),
              QDateTime(day, QTime(0, 0)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
             {QStringLiteral("b"),
              QDateTime(day.addDays(1), QTime(0, 0)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))}});
    }
    void ShowForm(TfmMain& Form) {
        {
            const QSignalBlocker block(Form.cbxWorkrooms);
            Form.cbxWorkrooms->addItem(QStringLiteral("三车间"));
            Form.cbxWorkrooms->setCurrentIndex(0);
        }
        Form.resize(884, 608);
        Form.show();
        QCoreApplication::processEvents();
    }
    // Runs the event loop until Done, at most TimeoutMs.
    static bool Until(const std::function<bool()>& Done, int TimeoutMs = 60000) {
        QElapsedTimer waited;
        waited.start();
        while (!Done() && waited.elapsed() < TimeoutMs)
            QTest::qWait(5);
        return Done();
    }
    // Each machine's temperature and humidity as loaded now.
    static std::vector<std::pair<double, double>> Values(const TfmMain& Form) {
        std::vector<std::pair<double, double>> values;
        for (const TMachinePos& m : Form.Layout()->Machines)
            values.emplace_back(m.Temperature, m.RH);
        return values;
    }

    QDate day;
    TTempHome home;
    TTestDb db = TTestDb::FromEnvironment();
    TProcThreadPoolLifetime pool{4};
    std::unique_ptr<TAdminDb> admin;
    std::unique_ptr<TfmDM> dm;
};

#define ZUDAZU_TIMELINE_FIXTURE(Name, Day)                                                                   \
    class Name : public TimelineDbTest {                                                                     \
    protected:                                                                                               \
        Name() : TimelineDbTest(Day) {}                                                                      \
    };
ZUDAZU_TIMELINE_FIXTURE(SliderDbTest, 10)
ZUDAZU_TIMELINE_FIXTURE(SliderNewestDbTest, 11)
ZUDAZU_TIMELINE_FIXTURE(AnimationMomentDbTest, 12)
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
}
