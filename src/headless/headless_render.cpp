#include "headless/headless_render.h"

#include "data/dm.h"
#include "headless/command_options.h"
#include "headless/gif_writer.h"
#include "model/floor_state.h"
#include "model/machine_history.h"
#include "model/work_room_layout.h"
#include "plantdb/plant_db.h"
#include "session/floor_session.h"
#include "support/console_text.h"
#include "support/exception.h"
#include "support/printable_text.h"
#include "support/safe_save.h"
#include "support/thread_pool.h"
#include "view/compare_renderer.h"
#include "view/history_chart.h"
#include "view/machine_table.h"
#include "view/png_writer.h"
#include "view/view_renderer.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using Command::Fail;
using Command::ParseTime;

[[noreturn]] void FailWithoutReadings(const QString& Workroom, TDateTime Time) {
    Fail(QStringLiteral("车间 %1 在 %2 前后十分钟内没有温湿度数据")
             .arg(PrintableText(Workroom),
                  DateTimeToQDateTime(Time).toString(QStringLiteral("yyyy-MM-dd hh:mm"))));
}

constexpr int kMaxRenderSide = 4000;

QSize ParseSize(const QString& Text) {
    const QStringList parts = Text.split(QLatin1Char('x'));
    bool okW = false, okH = false;
    const int w = parts.size() == 2 ? parts[0].toInt(&okW) : 0;
    const int h = parts.size() == 2 ? parts[1].toInt(&okH) : 0;
    if (!okW || !okH || w < 1 || h < 1)
        Fail(QStringLiteral("--size 应为 宽x高（例如 960x1000），而不是 %1").arg(Text));
    // Each pixel takes its grid cells and image pixels: beyond this the memory runs out.
    if (w > kMaxRenderSide || h > kMaxRenderSide)
        Fail(QStringLiteral("--size %1 太大：每边最多 %2 像素").arg(Text).arg(kMaxRenderSide));
    return QSize(w, h);
}

void WriteCsv(const QString& Path, TWorkRoomMachineLayout& Layout) {
    Layout.FillGrids();
    TSafeSave file(Path);
    QByteArray chunk = CsvHeader();
    chunk.reserve(1 << 20);
    char line[160];
    for (int y = 0; y < Layout.GridHeight; ++y) {
        for (int x = 0; x < Layout.GridWidth; ++x) {
            double t, rh;
            Layout.GetValuesAt(QPoint(x, y), t, rh);
            const int n = std::snprintf(line, sizeof line, "%d,%d,%.17g,%.17g,%.17g\n", x, y, t, rh,
                                        TWorkRoomMachineLayout::AbsoluteHumidity(t, rh));
            chunk.append(line, n);
        }
        if (chunk.size() > (1 << 20) - 200 * Layout.GridWidth) {
            file.Write(chunk);
            chunk.clear();
        }
    }
    file.Write(chunk);
    file.Commit();
}

// The lengths a history may span, as --span names them.
double SpanDays(const QString& Text) {
    for (const THistorySpanChoice& span : kHistorySpans)
        if (Text == QLatin1String(span.Option))
            return span.Days;
    Fail(QStringLiteral("--span 应为 8h、24h 或 7d，而不是 %1").arg(Text));
}

TCompareMode ParseCompareMode(const QString& Text) {
    if (Text == QLatin1String("difference"))
        return TCompareMode::Difference;
    if (Text == QLatin1String("temperature"))
        return TCompareMode::Temperature;
    if (Text == QLatin1String("humidity"))
        return TCompareMode::Humidity;
    Fail(QStringLiteral("--compare-mode 应为 difference、temperature 或 humidity，而不是 %1").arg(Text));
}

// --history: one machine's chart, as the window's panel shows it.
int RenderHistory(const QCommandLineParser& Parser) {
    const QString out = Parser.value(QStringLiteral("render"));
    if (QFileInfo(out).suffix().toLower() != QLatin1String("png"))
        Fail(QStringLiteral("历史曲线只写成 PNG：--render 的文件名应以 .png 结尾"));
    if (Parser.value(QStringLiteral("time")).isEmpty())
        Fail(QStringLiteral("缺少 --time=…"));
    const TDateTime time = QDateTimeToDateTime(ParseTime(Parser, "time"));
    TDateTime from = time, to = time;
    if (Parser.isSet(QStringLiteral("to"))) {
        to = QDateTimeToDateTime(ParseTime(Parser, "to"));
        if (to <= from)
            Fail(QStringLiteral("--to 应晚于 --time"));
    } else {
        HistorySpan(time, Now(), SpanDays(Parser.value(QStringLiteral("span"))), from, to);
    }
    const QSize size = Parser.isSet(QStringLiteral("size")) ? ParseSize(Parser.value(QStringLiteral("size")))
                                                            : QSize(1000, 600);
    TfmDM dm;
    Command::OpenAppDb(dm);
    TMachineHistory history =
        PlantDb::MachineHistory(dm.AppDBTran, Parser.value(QStringLiteral("history")), from, to);
    // The drawn time is marked when the span was found around it.
    history.Marked = Parser.isSet(QStringLiteral("to")) ? 0 : time;
    const QImage chart = RenderHistoryChart(size, HistoryChartFont(size), history, Now());
    SavePicture(chart, out);
    for (const TQuantity q : {TQuantity::Temperature, TQuantity::RH, TQuantity::AbsHumidity}) {
        const TMachineHistory::TStats s = history.Stats(q);
        const char* what = q == TQuantity::Temperature ? "温度"
                           : q == TQuantity::RH        ? "相对湿度"
                                                       : "绝对湿度";
        if (s.Count == 0)
            ConsolePrintf(stdout, "%s 无读数\n", what);
        else
            ConsolePrintf(stdout, "%s 最低 %.1f 平均 %.1f 最高 %.1f（%d 分钟有读数）\n", what, s.Min,
                          s.Average, s.Max, s.Count);
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

QByteArray CsvHeader() {
    return QByteArrayLiteral("x,y,temperature,relative_humidity,absolute_humidity\n");
}

bool IsRenderCommandLine(int Argc, char** Argv) {
    return Command::Asks(Argc, Argv, {"--render"});
}

int RunHeadlessRender(const QStringList& Arguments) {
    try {
        QCommandLineParser parser;
        Command::AddOptions(parser, Command::kRender);
        Command::Parse(parser, Arguments, QStringLiteral("未知的选项：--%1（zudazu --help 列出所有选项）"));
        if (parser.isSet(QStringLiteral("history")))
            return RenderHistory(parser);
        for (const char* required : {"render", "workroom", "time"})
            if (parser.value(QString::fromLatin1(required)).isEmpty())
                Fail(QStringLiteral("缺少 --%1=…").arg(QString::fromLatin1(required)));
        const QString out = parser.value(QStringLiteral("render"));
        // The file's extension says what to write: a picture, or the animation.
        const QString format = QFileInfo(out).suffix().toLower();
        if (format != QLatin1String("png") && format != QLatin1String("gif"))
            Fail(QStringLiteral("不支持的输出格式“%1”：--render 的文件名应以 .png（图片）或 .gif（动画）结尾")
                     .arg(QFileInfo(out).fileName()));
        if (format == QLatin1String("gif") && !parser.isSet(QStringLiteral("to")))
            Fail(QStringLiteral("GIF 动画需要 --to=结束时间"));
        if (format == QLatin1String("png") && parser.isSet(QStringLiteral("to")))
            Fail(QStringLiteral("PNG 只保存一幅图片；动画请写到 .gif 文件"));
        const QString workroom = parser.value(QStringLiteral("workroom"));
        const QDateTime when = ParseTime(parser, "time");
        const QSize size = ParseSize(parser.value(QStringLiteral("size")));
        const TDateTime time = QDateTimeToDateTime(when);

        TProcThreadPoolLifetime pool;
        TfmDM dm;
        // The render reads the application database only.
        Command::OpenAppDb(dm);

        // The view renderer draws what the window draws, with no window at all: the floor is a
        // session's, as the window's is. The grids are written only when the CSV needs them, in
        // the drawing's own sweep.
        TFloorSession session(dm);
        TWorkRoomMachineLayout& layout = session.Layout();
        const bool csv = parser.isSet(QStringLiteral("csv"));
        // Loads At's readings (and the comparison's); false when there are none.
        const auto prepare = [&](TDateTime At) {
            session.PrepareNow(workroom, At, size, dm.ReadingsHint());
            // The plan stored for every PC, else the one built in.
            if (session.PlanSource() == TPlanSource::None)
                Fail(NoPlanText(workroom));
            return layout.ReadingsLoadedFor(At);
        };
        const TColorScales scales;
        TFieldOptions options;
        options.Relative = !parser.isSet(QStringLiteral("absolute"));
        options.MarkAllowed = parser.isSet(QStringLiteral("mark"));
        options.HatchSilent = parser.isSet(QStringLiteral("hatch-silent"));
        options.Background = QGuiApplication::palette().color(QPalette::Window);
        QImage temp(size, QImage::Format_RGB32), hum(size, QImage::Format_RGB32);
        // The header of a picture of the layout as loaded, with the state of its floor.
        TFloorMeter meter;
        TFloorState floor; // of the last picture, printed at the end
        const auto caption = [&](TDateTime At, bool HasData) {
            TViewCaption c{workroom, At, HasData, options.Relative,
                           static_cast<int>(layout.SilentMachines().size())};
            floor = SetFloorLine(c, meter, layout);
            return c;
        };
        const auto draw = [&](TDateTime At, bool Extremes) {
            const bool hasData = prepare(At);
            options.ShowExtremes = Extremes;
            options.KeepGrids = Extremes && csv; // the last frame's grids go to the CSV
            DrawView(layout, scales, options, temp, hum, workroom, At);
            return RenderView(caption(At, hasData), temp, hum);
        };
        if (parser.isSet(QStringLiteral("compare"))) {
            if (format != QLatin1String("png") || parser.isSet(QStringLiteral("to")))
                Fail(QStringLiteral("对比只画一幅 PNG 图片：不能与 --to 同用"));
            const TCompareMode mode = ParseCompareMode(parser.value(QStringLiteral("compare-mode")));
            const TDateTime other = QDateTimeToDateTime(ParseTime(parser, "compare"));
            session.Options().Compare = true;
            session.Options().CompareTime = other;
            TWorkRoomMachineLayout& otherLayout = session.CompareLayout();
            prepare(time);
            for (const auto& [l, t] : {std::pair{&layout, time}, std::pair{&otherLayout, other}})
                if (!l->ReadingsLoadedFor(t))
                    FailWithoutReadings(workroom, t);
            options.ShowExtremes = true;
            TDifferenceScales halves;
            DrawCompare(layout, otherLayout, scales, options, mode, temp, hum, workroom, time, other, halves);
            const TCompareCaption compare = CompareCaption(mode, options.Relative, time, other, halves);
            SavePicture(RenderView(caption(time, true), temp, hum, &compare), out);
            // The machines that changed most, as the difference names them.
            const struct {
                const char* What;
                TQuantity Which;
                const char* Unit;
            } changes[] = {{"温度", TQuantity::Temperature, "℃"},
                           {"相对湿度", TQuantity::RH, "%"},
                           {"绝对湿度", TQuantity::AbsHumidity, "g/ml"}};
            for (const auto& c : changes) {
                const TDifferenceExtremes e = DifferenceExtremes(layout, otherLayout, c.Which);
                if (e.Rise >= 0)
                    ConsolePrintf(stdout, "%s升高最多 %s %+.2f%s\n", c.What,
                                  layout.Machines[static_cast<size_t>(e.Rise)].Name.toUtf8().constData(),
                                  e.RiseBy, c.Unit);
                if (e.Fall >= 0)
                    ConsolePrintf(stdout, "%s降低最多 %s %+.2f%s\n", c.What,
                                  layout.Machines[static_cast<size_t>(e.Fall)].Name.toUtf8().constData(),
                                  e.FallBy, c.Unit);
            }
            std::fflush(stdout);
            return 0;
        }
        if (parser.isSet(QStringLiteral("to"))) {
            const QDateTime until = ParseTime(parser, "to");
            if (QDateTimeToDateTime(until) < time)
                Fail(QStringLiteral("--to（%1）早于 --time（%2）：动画从 --time 播放到 --to")
                         .arg(until.toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                              DateTimeToQDateTime(time).toString(QStringLiteral("yyyy-MM-dd hh:mm"))));
            // The frames of the window's animation in whole steps, each shown for the
            // animation's half second, then the end time with its extremes; each frame goes into
            // the GIF (in memory, compressed) as it is drawn.
            std::unique_ptr<TGifStream> gif;
            int withReadings = 0;
            const auto keep = [&](const QImage& Picture) {
                withReadings += layout.HasData() ? 1 : 0;
                if (!gif)
                    gif = std::make_unique<TGifStream>(Picture.size(), ViewGifPalette());
                gif->AddFrame(Picture, 500);
            };
            for (const TDateTime t : SavedFrameTimes(time, QDateTimeToDateTime(until)))
                keep(draw(t, false));
            keep(draw(QDateTimeToDateTime(until), true));
            if (withReadings == 0)
                Command::FailWithoutReadings(workroom, time, QDateTimeToDateTime(until));
            SaveFileSafely(out, gif->Finish());
        } else {
            // The picture is drawn and compressed band by band: nothing of its size is held, and
            // the grids are written only for the CSV.
            if (!prepare(time))
                FailWithoutReadings(workroom, time);
            options.ShowExtremes = true;
            options.KeepGrids = csv;
            if (parser.isSet(QStringLiteral("machines")))
                SaveFileSafely(parser.value(QStringLiteral("machines")),
                               MachineTableCsv(MachineTable(layout), workroom, time));
            if (csv) {
                layout.FillGrids();
                WriteCsv(parser.value(QStringLiteral("csv")), layout);
            }
            const QSize view = ViewSize(size, size);
            // Bands of about 4 MiB, whole bands of the field sweep: they stay in the cache
            // from the pixels to the compression.
            const int bandRows = std::max(16, (4 << 20) / (4 * view.width()) / 16 * 16);
            TPngStream png(view.width(), view.height());
            RenderViewInBands(layout, scales, options, caption(time, true), size, size, bandRows,
                              [&](const QImage& Band, int Rows) {
                                  png.AddRows(Band.constBits(), Band.bytesPerLine(), Rows);
                              });
            TGrid().swap(layout.TempGrid);
            TGrid().swap(layout.RHGrid);
            SaveFileSafely(out, png.Finish());
        }
        if (!layout.HasData())
            return 0; // an animation that ended on a time without readings: no grid, no extremes
        if (csv && parser.isSet(QStringLiteral("to")))
            WriteCsv(parser.value(QStringLiteral("csv")), layout);

        const struct {
            const char* Caption;
            TMachinePos Pos;
        } extremes[] = {
            {"最低温度点", layout.GetMinTempPos()},       {"最高温度点", layout.GetMaxTempPos()},
            {"最低相对湿度点", layout.GetMinRHPos()},     {"最高相对湿度点", layout.GetMaxRHPos()},
            {"最低绝对湿度点", layout.GetMinAbsHumPos()}, {"最高绝对湿度点", layout.GetMaxAbsHumPos()},
        };
        for (const auto& e : extremes)
            ConsolePrintf(stdout, "%s %s %.1f℃ %.1f%% %.1fg/ml\n", e.Caption, e.Pos.Name.toUtf8().constData(),
                          e.Pos.Temperature, e.Pos.RH, e.Pos.AbsHumidity);
        // The state of the floor, every machine outside named.
        ConsolePrintf(stdout, "%s\n",
                      FloorStateText(floor, static_cast<int>(floor.Outside.size())).toUtf8().constData());
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& e) {
        return Command::Failed(e);
    }
}
