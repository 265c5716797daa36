#include "headless/headless_render.h"

#include "data/dm.h"
#include "headless/command_options.h"
#include "headless/gif_writer.h"
#include "model/floor_state.h"
#include "model/machine_history.h"
#include "model/work_room_layout.h"
#include "plantdb/plant_db.h"
#include "plantdb/shift_store.h"
#include "session/floor_session.h"
#include "support/console_text.h"
#include "support/csv_text.h"
#include "support/exception.h"
#include "support/plant_clock.h"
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
    char line[5 * kNumberChars + 8];
    for (int y = 0; y < Layout.GridHeight; ++y) {
        for (int x = 0; x < Layout.GridWidth; ++x) {
            double t, rh;
            Layout.GetValuesAt(QPoint(x, y), t, rh);
            // Each value as the shortest text that reads back as the same double.
            char* p = AppendNumber(line, x);
            *p++ = ',';
            p = AppendNumber(p, y);
            *p++ = ',';
            p = AppendNumber(p, t);
            *p++ = ',';
            p = AppendNumber(p, rh);
            *p++ = ',';
            p = AppendNumber(p, TWorkRoomMachineLayout::AbsoluteHumidity(t, rh));
            *p++ = '\n';
            chunk.append(line, p - line);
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
    }
    const double days =
        Parser.isSet(QStringLiteral("to")) ? 0 : SpanDays(Parser.value(QStringLiteral("span")));
    const QSize size = Parser.isSet(QStringLiteral("size")) ? ParseSize(Parser.value(QStringLiteral("size")))
                                                            : QSize(1000, 600);
    TfmDM dm;
    Command::OpenAppDb(dm);
    // The span ends no later than the plant's "now", read as the connection opened.
    if (!Parser.isSet(QStringLiteral("to")))
        HistorySpan(time, PlantNow(), days, from, to);
    TMachineHistory history =
        PlantDb::MachineHistory(dm.AppDBTran, Parser.value(QStringLiteral("history")), from, to);
    // The notes of its workroom: the plant's list's, else the one --workroom names.
    history.Notes = ShiftStore::MachineNotes(
        dm.AppDBTran,
        history.Workroom.isEmpty() ? Parser.value(QStringLiteral("workroom")).trimmed() : history.Workroom,
        history.Machine, from, to);
    // A span without a reading says where the machine's readings are, and draws nothing.
    if (history.Points.empty()) {
        const auto [first, last] = PlantDb::SampleExtent(dm.AppDBTran, history.Machine);
        const QString span = QStringLiteral("机台 %1 在 %2 到 %3 之间没有读数")
                                 .arg(PrintableText(history.Machine), MinuteText(from), MinuteText(to));
        Fail(first > 0
                 ? QStringLiteral("%1：它的读数从 %2 到 %3").arg(span, MinuteText(first), MinuteText(last))
                 : QStringLiteral("%1：它还没有任何读数").arg(span));
    }
    // The drawn time is marked when the span was found around it.
    history.Marked = Parser.isSet(QStringLiteral("to")) ? 0 : time;
    const QImage chart = RenderHistoryChart(size, HistoryChartFont(size), history, PlantNow());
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

namespace {

// One --render of a workroom: what the command line asks, the floor's session, and the pictures
// it draws, each kind of output by a function of its own.
class TRender {
public:
    TRender(const QCommandLineParser& Parser, TfmDM& Dm)
        : FParser(Parser), FOut(Parser.value(QStringLiteral("render"))),
          FWorkroom(Parser.value(QStringLiteral("workroom"))),
          FTime(QDateTimeToDateTime(ParseTime(Parser, "time"))),
          FSize(ParseSize(Parser.value(QStringLiteral("size")))), FCsv(Parser.isSet(QStringLiteral("csv"))),
          FSession(Dm), FLayout(FSession.Layout()), FTemp(FSize, QImage::Format_RGB32),
          FHum(FSize, QImage::Format_RGB32) {
        FOptions.Relative = !Parser.isSet(QStringLiteral("absolute"));
        FOptions.MarkAllowed = Parser.isSet(QStringLiteral("mark"));
        FOptions.HatchSilent = Parser.isSet(QStringLiteral("hatch-silent"));
        FOptions.Background = QGuiApplication::palette().color(QPalette::Window);
    }

    // The difference (or the two fields side by side) of --time and --compare, and the machines
    // that changed most.
    void Compare();
    // The frames from --time to --to as an animated GIF.
    void Animate();
    // The picture of --time, drawn and compressed band by band.
    void Picture();
    // The extremes and the floor's state of the last picture (nothing without readings), and the
    // grids' CSV of an animation's last frame.
    void PrintExtremes();

private:
    // Loads At's readings (and the comparison's); false when there are none.
    bool Prepare(TDateTime At);
    // The header of a picture of the layout as loaded, with the state of its floor.
    TViewCaption Caption(TDateTime At, bool HasData);
    // One frame of an animation.
    QImage Draw(TDateTime At, bool Extremes);

    const QCommandLineParser& FParser;
    const QString FOut, FWorkroom;
    const TDateTime FTime;
    const QSize FSize;
    const bool FCsv;
    // The view renderer draws what the window draws, with no window at all: the floor is a
    // session's, as the window's is. The grids are written only when the CSV needs them, in the
    // drawing's own sweep.
    TFloorSession FSession;
    TWorkRoomMachineLayout& FLayout;
    const TColorScales FScales;
    TFieldOptions FOptions;
    QImage FTemp, FHum;
    TFloorMeter FMeter;
    TFloorState FFloor; // of the last picture, printed at the end
};

bool TRender::Prepare(TDateTime At) {
    FSession.PrepareNow(FWorkroom, At, FSize);
    // The plan stored for every PC, else the one built in.
    if (FSession.PlanSource() == TPlanSource::None)
        Fail(NoPlanText(FWorkroom));
    return FLayout.ReadingsLoadedFor(At);
}

TViewCaption TRender::Caption(TDateTime At, bool HasData) {
    TViewCaption c{FWorkroom, At, HasData, FOptions.Relative,
                   static_cast<int>(FLayout.SilentMachines().size())};
    FFloor = SetFloorLine(c, FMeter, FLayout);
    return c;
}

QImage TRender::Draw(TDateTime At, bool Extremes) {
    const bool hasData = Prepare(At);
    FOptions.ShowExtremes = Extremes;
    FOptions.KeepGrids = Extremes && FCsv; // the last frame's grids go to the CSV
    FOptions.Notes = FSession.NoteMarksAt(At);
    DrawView(FLayout, FScales, FOptions, FTemp, FHum, FWorkroom, At);
    return RenderView(Caption(At, hasData), FTemp, FHum);
}

void TRender::Compare() {
    if (QFileInfo(FOut).suffix().toLower() != QLatin1String("png") || FParser.isSet(QStringLiteral("to")))
        Fail(QStringLiteral("对比只画一幅 PNG 图片：不能与 --to 同用"));
    const TCompareMode mode = ParseCompareMode(FParser.value(QStringLiteral("compare-mode")));
    const TDateTime other = QDateTimeToDateTime(ParseTime(FParser, "compare"));
    FSession.Options().Compare = true;
    FSession.Options().CompareTime = other;
    TWorkRoomMachineLayout& otherLayout = FSession.CompareLayout();
    Prepare(FTime);
    for (const auto& [l, t] : {std::pair{&FLayout, FTime}, std::pair{&otherLayout, other}})
        if (!l->ReadingsLoadedFor(t))
            FailWithoutReadings(FWorkroom, t);
    FOptions.ShowExtremes = true;
    FOptions.Notes = FSession.NoteMarksAt(FTime);
    if (mode == TCompareMode::Difference) {
        // The difference band by band, as the picture is drawn: no grid, nothing of the picture's
        // size held.
        const QSize view = ViewSize(FSize, FSize);
        const int bandRows = std::max(16, (4 << 20) / (4 * view.width()) / 16 * 16);
        TPngStream png(view.width(), view.height());
        TCompareCaption compare;
        RenderDifferenceInBands(
            FLayout, otherLayout, FOptions, Caption(FTime, true), FTime, other, FSize, bandRows, compare,
            [&](const QImage& Band, int Rows) { png.AddRows(Band.constBits(), Band.bytesPerLine(), Rows); });
        SaveFileSafely(FOut, png.Finish());
    } else {
        TDifferenceScales halves;
        DrawCompare(FLayout, otherLayout, FScales, FOptions, mode, FTemp, FHum, FWorkroom, FTime, other,
                    halves);
        const TCompareCaption compare = CompareCaption(mode, FOptions.Relative, FTime, other, halves);
        SavePicture(RenderView(Caption(FTime, true), FTemp, FHum, &compare), FOut);
    }
    // The machines that changed most, as the difference names them.
    const struct {
        const char* What;
        TQuantity Which;
        const char* Unit;
    } changes[] = {{"温度", TQuantity::Temperature, "℃"},
                   {"相对湿度", TQuantity::RH, "%"},
                   {"绝对湿度", TQuantity::AbsHumidity, "g/ml"}};
    for (const auto& c : changes) {
        const TDifferenceExtremes e = DifferenceExtremes(FLayout, otherLayout, c.Which);
        if (e.Rise >= 0)
            ConsolePrintf(stdout, "%s升高最多 %s %+.2f%s\n", c.What,
                          FLayout.Machines[static_cast<size_t>(e.Rise)].Name.toUtf8().constData(), e.RiseBy,
                          c.Unit);
        if (e.Fall >= 0)
            ConsolePrintf(stdout, "%s降低最多 %s %+.2f%s\n", c.What,
                          FLayout.Machines[static_cast<size_t>(e.Fall)].Name.toUtf8().constData(), e.FallBy,
                          c.Unit);
    }
    std::fflush(stdout);
}

void TRender::Animate() {
    const QDateTime until = ParseTime(FParser, "to");
    if (QDateTimeToDateTime(until) < FTime)
        Fail(QStringLiteral("--to（%1）早于 --time（%2）：动画从 --time 播放到 --to")
                 .arg(until.toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                      DateTimeToQDateTime(FTime).toString(QStringLiteral("yyyy-MM-dd hh:mm"))));
    // The frames of the window's animation in whole steps, each shown for the animation's half
    // second, then the end time with its extremes; each frame goes into the GIF (in memory,
    // compressed) as it is drawn.
    std::unique_ptr<TGifStream> gif;
    int withReadings = 0;
    const auto keep = [&](const QImage& Picture) {
        withReadings += FLayout.HasData() ? 1 : 0;
        if (!gif)
            gif = std::make_unique<TGifStream>(Picture.size(), ViewGifPalette());
        gif->AddFrame(Picture, 500);
    };
    for (const TDateTime t : SavedFrameTimes(FTime, QDateTimeToDateTime(until)))
        keep(Draw(t, false));
    keep(Draw(QDateTimeToDateTime(until), true));
    if (withReadings == 0)
        Command::FailWithoutReadings(FWorkroom, FTime, QDateTimeToDateTime(until));
    SaveFileSafely(FOut, gif->Finish());
}

void TRender::Picture() {
    // Nothing of the picture's size is held, and the grids are written only for the CSV.
    if (!Prepare(FTime))
        FailWithoutReadings(FWorkroom, FTime);
    FOptions.ShowExtremes = true;
    FOptions.KeepGrids = FCsv;
    FOptions.Notes = FSession.NoteMarksAt(FTime);
    if (FParser.isSet(QStringLiteral("machines")))
        SaveFileSafely(FParser.value(QStringLiteral("machines")),
                       MachineTableCsv(MachineTable(FLayout), FWorkroom, FTime));
    if (FCsv) {
        FLayout.FillGrids();
        WriteCsv(FParser.value(QStringLiteral("csv")), FLayout);
    }
    const QSize view = ViewSize(FSize, FSize);
    // Bands of about 4 MiB, whole bands of the field sweep: they stay in the cache from the
    // pixels to the compression.
    const int bandRows = std::max(16, (4 << 20) / (4 * view.width()) / 16 * 16);
    TPngStream png(view.width(), view.height());
    RenderViewInBands(
        FLayout, FScales, FOptions, Caption(FTime, true), FSize, FSize, bandRows,
        [&](const QImage& Band, int Rows) { png.AddRows(Band.constBits(), Band.bytesPerLine(), Rows); });
    TGrid().swap(FLayout.TempGrid);
    TGrid().swap(FLayout.RHGrid);
    SaveFileSafely(FOut, png.Finish());
}

void TRender::PrintExtremes() {
    if (!FLayout.HasData())
        return; // an animation that ended on a time without readings: no grid, no extremes
    if (FCsv && FParser.isSet(QStringLiteral("to")))
        WriteCsv(FParser.value(QStringLiteral("csv")), FLayout);
    const struct {
        const char* Caption;
        TMachinePos Pos;
    } extremes[] = {
        {"最低温度点", FLayout.GetMinTempPos()},       {"最高温度点", FLayout.GetMaxTempPos()},
        {"最低相对湿度点", FLayout.GetMinRHPos()},     {"最高相对湿度点", FLayout.GetMaxRHPos()},
        {"最低绝对湿度点", FLayout.GetMinAbsHumPos()}, {"最高绝对湿度点", FLayout.GetMaxAbsHumPos()},
    };
    for (const auto& e : extremes)
        ConsolePrintf(stdout, "%s %s %.1f℃ %.1f%% %.1fg/ml\n", e.Caption, e.Pos.Name.toUtf8().constData(),
                      e.Pos.Temperature, e.Pos.RH, e.Pos.AbsHumidity);
    // The state of the floor, every machine outside named.
    ConsolePrintf(stdout, "%s\n",
                  FloorStateText(FFloor, static_cast<int>(FFloor.Outside.size())).toUtf8().constData());
    std::fflush(stdout);
}

// What the command line asks for before anything is opened: its refusals come first.
void CheckRenderRequest(const QCommandLineParser& Parser) {
    for (const char* required : {"render", "workroom", "time"})
        if (Parser.value(QString::fromLatin1(required)).isEmpty())
            Fail(QStringLiteral("缺少 --%1=…").arg(QString::fromLatin1(required)));
    const QString out = Parser.value(QStringLiteral("render"));
    // The file's extension says what to write: a picture, or the animation.
    const QString format = QFileInfo(out).suffix().toLower();
    if (format != QLatin1String("png") && format != QLatin1String("gif"))
        Fail(QStringLiteral("不支持的输出格式“%1”：--render 的文件名应以 .png（图片）或 .gif（动画）结尾")
                 .arg(QFileInfo(out).fileName()));
    if (format == QLatin1String("gif") && !Parser.isSet(QStringLiteral("to")))
        Fail(QStringLiteral("GIF 动画需要 --to=结束时间"));
    if (format == QLatin1String("png") && Parser.isSet(QStringLiteral("to")))
        Fail(QStringLiteral("PNG 只保存一幅图片；动画请写到 .gif 文件"));
    ParseTime(Parser, "time");
    ParseSize(Parser.value(QStringLiteral("size")));
}

} // namespace

int RunHeadlessRender(const QStringList& Arguments) {
    try {
        QCommandLineParser parser;
        Command::AddOptions(parser, Command::kRender);
        Command::Parse(parser, Arguments, QStringLiteral("未知的选项：--%1（zudazu --help 列出所有选项）"));
        if (parser.isSet(QStringLiteral("history")))
            return RenderHistory(parser);
        CheckRenderRequest(parser);
        TProcThreadPoolLifetime pool;
        TfmDM dm;
        // The render reads the application database only.
        Command::OpenAppDb(dm);
        TRender render(parser, dm);
        if (parser.isSet(QStringLiteral("compare"))) {
            render.Compare();
            return 0;
        }
        if (parser.isSet(QStringLiteral("to")))
            render.Animate();
        else
            render.Picture();
        render.PrintExtremes();
        return 0;
    } catch (const std::exception& e) {
        return Command::Failed(e);
    }
}
