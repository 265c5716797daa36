// The view renderer without any window: the colour bars, the frame times of an animation, the
// field images of a layout with and without readings, and where the whole view puts its parts.

#include "view/compare_renderer.h"
#include "view/machine_marks.h"
#include "view/machine_table.h"
#include "view/view_renderer.h"

#include "common/qt_print.h"
#include "model/work_room_layout.h"
#include "support/thread_pool.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace {

QRgb Rgb(TRGB c) {
    return qRgb(c.R, c.G, c.B);
}

// A layout of 三车间 at a grid size with every machine reporting, computed as a load would.
void FillReadings(TWorkRoomMachineLayout& Layout, int W, int H) {
    Layout.SetWorkroom(QStringLiteral("三车间"), W, H);
    for (size_t i = 0; i < Layout.Machines.size(); ++i) {
        const double t = 22 + 0.1 * static_cast<double>(i), rh = 50 + 0.3 * static_cast<double>(i % 40);
        Layout.SetReading(Layout.Machines[i].Name, t, rh, TWorkRoomMachineLayout::AbsoluteHumidity(t, rh));
    }
    Layout.MinTemp = {22, 0};
    Layout.MaxTemp = {22 + 11.9, 119};
    Layout.OnCompute(&Layout);
    Layout.LoadedTime = 40000;
}

} // namespace

TEST(ViewRenderer, ColourBarEndsAndOptimum) {
    for (const TColorScaleDef* scale : {&kTempScale, &kRHScale, &kAbsRHScale}) {
        QImage bar(200, 10, QImage::Format_RGB32);
        PaintColorBar(bar, *scale);
        // The gradient is sampled at pixel centres: the end pixels lie within a step of the ends.
        const auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
                   std::abs(qBlue(a) - qBlue(b)) <= 2;
        };
        EXPECT_TRUE(near(bar.pixel(0, 5), Rgb(scale->LowColor))) << std::hex << bar.pixel(0, 5);
        EXPECT_TRUE(near(bar.pixel(199, 5), Rgb(scale->HighColor))) << std::hex << bar.pixel(199, 5);
        // The optimum's dashed line inverts what lies under it: a dash at the top row.
        const int x = static_cast<int>(
            std::nearbyint(200 * (scale->Optimum - scale->Low) / (scale->High - scale->Low)));
        EXPECT_NE(bar.pixel(x, 0), bar.pixel(x - 1, 0)) << "the optimum mark at " << x;
    }
}

TEST(ViewRenderer, AnimationFrameTimes) {
    const double quarter = 1.0 / 96;
    const struct {
        const char* what;
        double from, to;
        size_t frames;
        double step;
    } cases[] = {
        // A hundredth of the range added a hundred times falls just short of the end: 101.
        {"three days: a hundredth apart", 0, 3, 101, 0.03},
        {"one hour: a quarter of an hour apart", 0, 1.0 / 24, 4, quarter},
        {"start equals end: one frame", 5, 5, 1, 0},
        {"start after end: none", 6, 5, 0, 0},
    };
    for (const auto& c : cases) {
        const std::vector<TDateTime> times = AnimationFrameTimes(c.from, c.to);
        ASSERT_EQ(times.size(), c.frames) << c.what;
        if (!times.empty()) {
            EXPECT_EQ(times.front(), c.from) << c.what;
        }
        if (times.size() > 1) {
            EXPECT_NEAR(times[1] - times[0], c.step, 1e-12) << c.what;
        }
        for (TDateTime t : times)
            EXPECT_LT(t, std::max(c.to, c.from + 1e-9)) << c.what;
    }
}

// A saved animation's frames are whole steps from the start: none within half a minute of the
// end (which follows them), so no frame repeats the end's minute.
TEST(ViewRenderer, SavedFrameTimesAreWholeSteps) {
    const double quarter = 1.0 / 96;
    const double six = 46000 + 0.25; // a day of 2025 at 06:00
    const struct {
        const char* what;
        double from, to;
        size_t frames;
    } cases[] = {
        {"twelve hours: 48 quarters", six, six + 0.5, 48},
        {"two hours: 8 quarters", six, six + 2.0 / 24, 8},
        {"three days: a hundred hundredths", six, six + 3, 100},
        {"ten minutes: the start", six, six + 10.0 / 1440, 1},
        {"start equals end: none before it", six, six, 0},
        {"start after end: none", six + 1, six, 0},
    };
    for (const auto& c : cases) {
        const std::vector<TDateTime> times = SavedFrameTimes(c.from, c.to);
        ASSERT_EQ(times.size(), c.frames) << c.what;
        const double step = std::max((c.to - c.from) / 100, quarter);
        for (size_t k = 0; k < times.size(); ++k)
            EXPECT_EQ(times[k], c.from + static_cast<double>(k) * step) << c.what << " " << k;
    }
}

TEST(ViewRenderer, FieldImagesWithAndWithoutReadings) {
    TProcThreadPoolLifetime pool(2);
    TWorkRoomMachineLayout layout;
    TColorScales scales;
    TFieldOptions options;
    options.Background = QColor(239, 239, 239);
    QImage temp(220, 230, QImage::Format_RGB32), hum(221, 230, QImage::Format_RGB32);

    // Without readings: the background and the machines only.
    layout.SetWorkroom(QStringLiteral("三车间"), 220, 230);
    DrawFieldImages(layout, scales, options, temp, hum);
    EXPECT_EQ(temp.pixel(110, 200), QColor(239, 239, 239).rgb()) << "an empty cell between the rows";
    EXPECT_NE(temp, QImage(temp.size(), temp.format())) << "machines are drawn";

    // With readings every cell has its colour; the humidity image's extra column stays blank.
    FillReadings(layout, 220, 230);
    DrawFieldImages(layout, scales, options, temp, hum);
    double t, rh;
    layout.GetValuesAt(QPoint(110, 200), t, rh);
    const TColor c = scales.TempToColor(t);
    EXPECT_EQ(temp.pixel(110, 200), qRgb(Red(c), Green(c), Blue(c)));
    EXPECT_EQ(hum.pixel(220, 200), QColor(239, 239, 239).rgb());

    // Pictures larger than the grid that still hold an older frame (a reused picture) come out
    // as fresh ones do: every pixel is written again, outside the grid with the background.
    const auto drawn = [&](QRgb Before) {
        std::pair<QImage, QImage> images{QImage(224, 236, QImage::Format_RGB32),
                                         QImage(225, 236, QImage::Format_RGB32)};
        images.first.fill(Before);
        images.second.fill(Before);
        DrawFieldImages(layout, scales, options, images.first, images.second);
        return images;
    };
    const auto fresh = drawn(QColor(239, 239, 239).rgb()), reused = drawn(qRgb(255, 0, 255));
    EXPECT_EQ(reused.first, fresh.first);
    EXPECT_EQ(reused.second, fresh.second);
    EXPECT_EQ(reused.second.pixel(224, 235), QColor(239, 239, 239).rgb());
}

TEST(ViewRenderer, TheViewPutsTheFieldsAtTheBottomSideBySide) {
    QImage temp(100, 80, QImage::Format_RGB32), hum(101, 80, QImage::Format_RGB32);
    temp.fill(Qt::red);
    hum.fill(Qt::blue);
    const QImage view = RenderView({QStringLiteral("三车间"), 45000.5, true, true}, temp, hum);
    ASSERT_EQ(view.size(), ViewSize(temp.size(), hum.size()));
    EXPECT_EQ(view.width(), 100 + 1 + 101);
    EXPECT_EQ(view.copy(0, view.height() - 80, 100, 80), temp);
    EXPECT_EQ(view.copy(101, view.height() - 80, 101, 80), hum);
    // The header: light with readings, black without.
    EXPECT_EQ(view.pixel(view.width() / 2, 2), QColor(255, 255, 225).rgb());
    const QImage dark = RenderView({QStringLiteral("三车间"), 45000.5, false, true}, temp, hum);
    EXPECT_EQ(dark.pixel(dark.width() / 2, 2), QColor(Qt::black).rgb());
}

TEST(ViewRenderer, ExtremeMarkersOnNeighbouringMachinesDoNotCoverEachOther) {
    TProcThreadPoolLifetime pool(2);
    TWorkRoomMachineLayout layout;
    FillReadings(layout, 440, 467);
    // The four humidity extremes on four neighbouring machines of one row.
    layout.MinRH = {50, 10};
    layout.MinAbsHum = {10, 11};
    layout.MaxRH = {60, 12};
    layout.MaxAbsHum = {20, 13};
    TColorScales scales;
    TFieldOptions options;
    options.Background = QColor(239, 239, 239);
    QImage temp(440, 467, QImage::Format_RGB32), hum(440, 467, QImage::Format_RGB32);
    DrawFieldImages(layout, scales, options, temp, hum);
    QImage probe(10, 10, QImage::Format_RGB32);
    QPainter p(&probe);
    p.setFont(options.Font);
    const struct {
        const char* caption;
        int machine;
        QColor fill;
    } hints[] = {{"最低相对湿度点", 10, QColor(32, 32, 32)},
                 {"最低绝对湿度点", 11, QColor(240, 240, 240)},
                 {"最高相对湿度点", 12, QColor(255, 255, 0)},
                 {"最高绝对湿度点", 13, QColor(0, 128, 0)}};
    for (const auto& h : hints) {
        const TMachinePos& machine = layout.Machines[h.machine];
        const QString caption = HintCaption(QString::fromUtf8(h.caption), machine);
        EXPECT_EQ(caption, QString::fromUtf8(h.caption) + QStringLiteral(" ") + machine.Name);
        // The box is as wide as its caption with the machine's number.
        const QRect box = HintRect(p, machine, caption);
        int filled = 0;
        for (int y = 0; y < hum.height(); ++y)
            for (int x = 0; x < hum.width(); ++x)
                filled += hum.pixel(x, y) == h.fill.rgb();
        // Each box shows at least half of its fill (the rest is its text).
        EXPECT_GT(filled, box.width() * box.height() / 2) << h.caption;
    }
}

// The view drawn band by band (the render's way) against the whole picture of DrawView and
// RenderView: every pixel, for bands that cut through names, markers, the header and the line
// between the fields, in every drawing mode, with fields of different heights, deferred grids,
// and panes that hold a note instead of fields.
TEST(ViewRenderer, TheViewInBandsIsTheWholePicture) {
    TProcThreadPoolLifetime pool(2);
    const struct {
        const char* what;
        bool relative, mark, extremes, readings, plan, hatch;
        QSize temp, hum;
    } cases[] = {
        {"relative with markers", true, false, true, true, true, false, {220, 233}, {221, 233}},
        {"absolute, allowed region marked", false, true, true, true, true, false, {220, 233}, {220, 240}},
        {"no markers, taller temperature pane",
         true,
         false,
         false,
         true,
         true,
         false,
         {230, 250},
         {230, 233}},
        {"silent pairs hatched", true, false, true, true, true, true, {220, 233}, {221, 233}},
        {"no readings", true, false, true, false, true, false, {220, 233}, {221, 233}},
        {"no floor plan", true, false, true, false, false, false, {120, 90}, {121, 90}},
    };
    for (const auto& c : cases) {
        for (const bool deferred : {false, true}) {
            const auto layout = [&] {
                auto l = std::make_unique<TWorkRoomMachineLayout>();
                l->DeferGrids = deferred;
                if (c.plan)
                    FillReadings(*l, 220, 233);
                if (c.hatch)
                    for (const int k : {3, 4, 30})
                        l->Machines[k].Reported = l->Machines[l->MachineCount - 1 - k].Reported = false;
                if (!c.readings)
                    l->LoadedTime = 0;
                return l;
            };
            TFieldOptions options;
            options.Relative = c.relative;
            options.MarkAllowed = c.mark;
            options.ShowExtremes = c.extremes;
            options.KeepGrids = false;
            options.HatchSilent = c.hatch;
            options.Background = QColor(239, 239, 239);
            const TViewCaption caption{QStringLiteral("三车间"), 40000.25, c.readings, c.relative};
            const auto whole = layout();
            QImage temp(c.temp, QImage::Format_RGB32), hum(c.hum, QImage::Format_RGB32);
            const QString note =
                DrawView(*whole, TColorScales(), options, temp, hum, caption.Workroom, caption.Time);
            const QImage expected = RenderView(caption, temp, hum);
            for (const int bandRows : {1, 7, 16, 64, 5000}) {
                if (bandRows == 1 && &c != &cases[0])
                    continue; // a band a row: the slowest, once is enough
                const auto banded = layout();
                QImage picture(ViewSize(c.temp, c.hum), QImage::Format_RGB32);
                picture.fill(qRgb(255, 0, 255));
                int next = 0;
                const QString bandNote =
                    RenderViewInBands(*banded, TColorScales(), options, caption, c.temp, c.hum, bandRows,
                                      [&](const QImage& Band, int Rows) {
                                          ASSERT_LE(next + Rows, picture.height());
                                          for (int y = 0; y < Rows; ++y)
                                              std::memcpy(picture.scanLine(next + y), Band.constScanLine(y),
                                                          4 * picture.width());
                                          next += Rows;
                                      });
                EXPECT_EQ(next, picture.height()) << c.what;
                EXPECT_EQ(bandNote, note) << c.what;
                EXPECT_EQ(picture, expected)
                    << c.what << (deferred ? ", grids deferred" : "") << ", bands of " << bandRows << " rows";
                EXPECT_EQ(banded->GridsFilled(), !deferred && c.plan)
                    << c.what << ": the grids are written only by the field computation";
            }
        }
    }
}

// A machine without a reading is marked in red over its dot, at the size of the font, and the
// header of the view counts such machines; a machine with a reading, and a drawing without
// readings at all, get no mark.
TEST(ViewRenderer, SilentMachinesAreMarkedAndCounted) {
    TProcThreadPoolLifetime pool(2);
    const QRgb red = qRgb(215, 0, 0);
    const auto redNear = [&](const QImage& Image, QPoint At, int Radius) {
        int n = 0;
        for (int y = std::max(0, At.y() - Radius); y <= std::min(Image.height() - 1, At.y() + Radius); ++y)
            for (int x = std::max(0, At.x() - Radius); x <= std::min(Image.width() - 1, At.x() + Radius); ++x)
                n += Image.pixel(x, y) == red;
        return n;
    };
    for (const int fontPixels : {16, 32}) {
        TWorkRoomMachineLayout layout;
        FillReadings(layout, 440, 467);
        layout.Machines[20].Reported = false;
        TFieldOptions options;
        options.Font = ViewFont(fontPixels);
        options.ShowExtremes = false;
        options.Background = QColor(239, 239, 239);
        QImage temp(440, 467, QImage::Format_RGB32), hum(440, 467, QImage::Format_RGB32);
        DrawFieldImages(layout, TColorScales(), options, temp, hum);
        const auto at = [&](const TMachinePos& M) {
            return QPoint(qRound(M.TagPoint().x() * M.ScaleX), qRound(M.TagPoint().y() * M.ScaleY));
        };
        const int radius = std::max(5, QFontMetrics(options.Font).height() / 3) + 2;
        EXPECT_GT(redNear(temp, at(layout.Machines[20]), radius), 4 * radius) << fontPixels << " px";
        EXPECT_GT(redNear(hum, at(layout.Machines[20]), radius), 4 * radius) << fontPixels << " px";
        EXPECT_EQ(redNear(temp, at(layout.Machines[80]), 4), 0) << "a machine with a reading";
        EXPECT_EQ(layout.SilentMachines(), QStringList{layout.Machines[20].Name});
        layout.LoadedTime = 0;
        DrawFieldImages(layout, TColorScales(), options, temp, hum);
        EXPECT_EQ(redNear(temp, at(layout.Machines[20]), radius), 0)
            << "no readings loaded: nobody is singled out";
        EXPECT_TRUE(layout.SilentMachines().isEmpty());
    }
    QImage temp(300, 80, QImage::Format_RGB32), hum(300, 80, QImage::Format_RGB32);
    temp.fill(Qt::white);
    hum.fill(Qt::white);
    TViewCaption caption{QStringLiteral("三车间"), 45000.5, true, true, 5};
    EXPECT_EQ(SilentText(5), QStringLiteral("5 台无读数"));
    const QImage counted = RenderView(caption, temp, hum);
    caption.Silent = 0;
    const QImage none = RenderView(caption, temp, hum);
    EXPECT_GT(redNear(counted, QPoint(counted.width() / 2, 20), 40), 20) << "the count in the header";
    EXPECT_EQ(redNear(none, QPoint(none.width() / 2, 20), 40), 0);
}

// The rows around a pair neither of whose machines has a reading are hatched when asked (only
// then): from half way to the pair before to half way to the pair after, neighbours joined; a
// pair with one machine reporting is no such pair.
TEST(ViewRenderer, RowsAroundSilentPairsAreHatchedWhenAsked) {
    TProcThreadPoolLifetime pool(2);
    TWorkRoomMachineLayout layout;
    FillReadings(layout, 440, 467);
    const int n = layout.MachineCount;
    const auto silence = [&](int K) {
        layout.Machines[K].Reported = layout.Machines[n - 1 - K].Reported = false;
    };
    silence(10);
    silence(11);
    silence(40);
    layout.Machines[25].Reported = false; // its partner reports
    const auto row = [&](int K) { return layout.Machines[K].Row; };
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {(row(9) + row(10) + 1) / 2, (row(11) + row(12)) / 2},
        {(row(39) + row(40) + 1) / 2, (row(40) + row(41)) / 2}};
    EXPECT_EQ(layout.SilentPairBands(), expected);

    TFieldOptions options;
    options.Background = QColor(239, 239, 239);
    QImage plainTemp(440, 467, QImage::Format_RGB32), plainHum(440, 467, QImage::Format_RGB32);
    DrawFieldImages(layout, TColorScales(), options, plainTemp, plainHum);
    options.HatchSilent = true;
    QImage temp(440, 467, QImage::Format_RGB32), hum(440, 467, QImage::Format_RGB32);
    DrawFieldImages(layout, TColorScales(), options, temp, hum);
    const auto inBand = [&](int Y) {
        return std::any_of(expected.begin(), expected.end(),
                           [Y](const auto& B) { return Y >= B.first && Y <= B.second; });
    };
    for (const auto& [with, without] : {std::pair(&temp, &plainTemp), std::pair(&hum, &plainHum)}) {
        int changedInside = 0, changedOutside = 0, inside = 0;
        for (int y = 0; y < with->height(); ++y)
            for (int x = 0; x < with->width(); ++x) {
                const bool changed = with->pixel(x, y) != without->pixel(x, y);
                // Machines and markers are drawn over the hatching: count the field's cells only.
                if (inBand(y)) {
                    ++inside;
                    changedInside += changed;
                } else {
                    changedOutside += changed;
                }
            }
        EXPECT_GT(changedInside, inside / 20) << "the hatch lines";
        EXPECT_LT(changedInside, inside / 2) << "lines, not a fill";
        EXPECT_EQ(changedOutside, 0);
    }
    layout.LoadedTime = 0;
    EXPECT_TRUE(layout.SilentPairBands().empty()) << "nothing before readings are loaded";
}

// The machines' table as a file and as copied text: a number that a spreadsheet would evaluate
// is written as text; the values stay numbers.
TEST(MachineTable, FormulaLikeNumbersAreWrittenAsText) {
    TMachineRow hot{QStringLiteral("=10*10"), false, -1.5, 55, 14, QStringLiteral("超出容许范围")};
    TMachineRow silent{QStringLiteral("@SUM(7+8)"), true, 0, 0, 0, QStringLiteral("无读数")};
    const TDateTime noon = QDateTimeToDateTime(QDateTime(QDate(2032, 1, 2), QTime(12, 1)));
    const QByteArray bytes = MachineTableCsv({hot, silent}, QStringLiteral("三车间"), noon);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString csv = QString::fromUtf8(bytes.mid(3));
    // Every line names the workroom and the time; the unit is the report's.
    EXPECT_TRUE(csv.startsWith(QStringLiteral("车间,时间,机台,温度(℃),相对湿度(%),绝对湿度(g/m³),状态\r\n")))
        << csv.toStdString();
    EXPECT_TRUE(csv.contains(
        QStringLiteral("\r\n三车间,2032-01-02 12:01,'=10*10,-1.50,55.00,14.00,超出容许范围\r\n")))
        << csv.toStdString();
    EXPECT_TRUE(csv.contains(QStringLiteral("\r\n三车间,2032-01-02 12:01,'@SUM(7+8),,,,无读数\r\n")))
        << csv.toStdString();
    const QString text = MachineTableText({hot});
    EXPECT_TRUE(text.contains(QStringLiteral("\n'=10*10\t-1.50\t"))) << text.toStdString();
}

// The difference drawn band by band is the whole picture's drawing, pixel for pixel, in every mode
// and with every band height, and says what is missing as the whole drawing does.
TEST(CompareRenderer, TheDifferenceInBandsIsTheWholePicture) {
    TProcThreadPoolLifetime pool(2);
    const QSize field(180, 200);
    const auto layout = [&](double Shift, bool Readings, bool Plan) {
        auto l = std::make_unique<TWorkRoomMachineLayout>();
        l->DeferGrids = true;
        if (!Plan) {
            l->SetNoPlan(field.width(), field.height());
            return l;
        }
        l->SetWorkroom(QStringLiteral("三车间"), field.width(), field.height());
        for (size_t i = 0; i < l->Machines.size(); ++i) {
            const double k = static_cast<double>(i);
            const double t = 22 + 0.1 * k + Shift * std::sin(k),
                         rh = 50 + 0.3 * static_cast<double>(i % 40) - Shift * std::cos(k);
            l->SetReading(l->Machines[i].Name, t, rh, TWorkRoomMachineLayout::AbsoluteHumidity(t, rh));
        }
        l->OnCompute(l.get());
        l->LoadedTime = Readings ? 40000 + Shift : 0;
        return l;
    };
    const struct {
        const char* What;
        bool Relative, Extremes, ReadingsB, Plan;
    } cases[] = {
        {"relative, the changes named", true, true, true, true},
        {"absolute", false, true, true, true},
        {"without the change notes", true, false, true, true},
        {"no readings at the other time", true, true, false, true},
        {"no floor plan", true, true, false, false},
    };
    for (const auto& c : cases) {
        TFieldOptions options;
        options.Relative = c.Relative;
        options.ShowExtremes = c.Extremes;
        options.KeepGrids = false;
        options.Background = QColor(239, 239, 239);
        const TViewCaption caption{QStringLiteral("三车间"), 40000.25, true, c.Relative};
        const TDateTime timeA = 40000.25, timeB = 39999.25;
        // The whole drawing: DrawCompare's images under RenderView.
        auto wholeA = layout(0, c.Plan, c.Plan), wholeB = layout(1.5, c.ReadingsB, c.Plan);
        QImage temp(field, QImage::Format_RGB32), hum(field, QImage::Format_RGB32);
        TDifferenceScales scales;
        const QString note = DrawCompare(*wholeA, *wholeB, TColorScales(), options, TCompareMode::Difference,
                                         temp, hum, caption.Workroom, timeA, timeB, scales);
        const TCompareCaption wholeCaption =
            CompareCaption(TCompareMode::Difference, c.Relative, timeA, timeB, scales);
        const QImage expected = RenderView(caption, temp, hum, &wholeCaption);
        for (const int bandRows : {1, 7, 64, 5000}) {
            if (bandRows == 1 && &c != &cases[0])
                continue;
            SCOPED_TRACE(std::string(c.What) + ", bands of " + std::to_string(bandRows));
            auto a = layout(0, c.Plan, c.Plan), b = layout(1.5, c.ReadingsB, c.Plan);
            QImage picture(ViewSize(field, field), QImage::Format_RGB32);
            picture.fill(qRgb(255, 0, 255));
            int next = 0;
            TCompareCaption bandCaption;
            const QString bandNote = RenderDifferenceInBands(
                *a, *b, options, caption, timeA, timeB, field, bandRows, bandCaption,
                [&](const QImage& Band, int Rows) {
                    ASSERT_LE(next + Rows, picture.height());
                    for (int y = 0; y < Rows; ++y)
                        std::memcpy(picture.scanLine(next + y), Band.constScanLine(y), 4 * picture.width());
                    next += Rows;
                });
            EXPECT_EQ(next, picture.height());
            EXPECT_EQ(bandNote, note);
            EXPECT_EQ(bandCaption.Temp, wholeCaption.Temp);
            EXPECT_EQ(bandCaption.RH, wholeCaption.RH);
            EXPECT_EQ(bandCaption.AbsRH, wholeCaption.AbsRH);
            EXPECT_EQ(picture, expected);
            // Nothing of the fields' grids was written.
            EXPECT_FALSE(a->GridsFilled());
            EXPECT_FALSE(b->GridsFilled());
        }
    }
}

// A difference's colour is the mix of white and the end's colour rounded as std::lround rounds,
// for every value: the table of steps and the exact mix agree everywhere, at the steps' edges too.
TEST(CompareRenderer, DifferenceColoursAreTheRoundedMix) {
    const auto reference = [](double Value, double Half) {
        if (!std::isfinite(Value))
            return qRgb(0, 0, 0);
        const double f = std::clamp(Value / Half, -1.0, 1.0);
        const QColor end = f < 0 ? QColor(40, 90, 220) : QColor(220, 40, 40);
        const double a = std::fabs(f);
        const auto mix = [a](int e) { return static_cast<int>(std::lround(255 + (e - 255) * a)); };
        return qRgb(mix(end.red()), mix(end.green()), mix(end.blue()));
    };
    for (const double half : {0.5, 1.0, 2.5, 10.0})
        for (int i = -300000; i <= 300000; ++i) {
            const double v = half * i / 250000.0;
            ASSERT_EQ(DifferenceColor(v, half).rgb(), reference(v, half)) << v << " of " << half;
        }
    // Where a channel's mix lies exactly half way: 255 + (40 - 255) a = 147.5 at a = 0.5.
    EXPECT_EQ(DifferenceColor(0.5, 1).rgb(), reference(0.5, 1));
    EXPECT_EQ(DifferenceColor(std::nan(""), 1).rgb(), qRgb(0, 0, 0));
}
