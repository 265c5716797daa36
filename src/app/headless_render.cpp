/*
 * Renders a workroom from the command line by driving the main window itself. The options are
 * checked, the application database is opened and a form is filled in and sized; then either one
 * drawing or an animation is saved. The grid can go to a CSV file as well, and the six extremes
 * are printed on stdout. A std::exception raised on the way ends in RunHeadlessRender as a line on
 * stderr and exit code 1.
 */
#include "app/headless_render.h"

#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "app/main_form.h"
#include "data/dm.h"
#include "model/work_room_layout.h"
#include "support/app_identity.h"
#include "support/exception.h"
#include "support/thread_pool.h"

#include <QCommandLineParser>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QRadioButton>
#include <QSaveFile>
#include <QSignalBlocker>

#include <cstdio>
#include <cstring>

namespace {

[[noreturn]] void Fail(const QString& Message) { throw Exception(Message); }

constexpr int kMaxRenderSide = 4000;

// The window, counting the drawings that found readings (an animation of a range without any
// has nothing to show).
class TRenderForm : public TfmMain {
public:
    int DrawingsWithReadings = 0;
    // The base class draws first, because FieldsShown is read as the result of that drawing. One
    // that throws is not counted.
    void DrawFields(TDateTime Time, bool ShowExtremes, bool MarkAllowed) override {
        TfmMain::DrawFields(Time, ShowExtremes, MarkAllowed);
        DrawingsWithReadings += FieldsShown ? 1 : 0;
    }
};

QSize ParseSize(const QString& Text) {
    // "960x1000" gives two parts, 960 and 1000. With "960" or "1x2x3" no number is read at all, so
    // both flags stay false and the text is refused, as are zero and negative sides.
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

// Writes one line per grid cell, row by row: x, y, temperature, relative and absolute humidity.
// Seventeen significant digits let a reader get back exactly the same doubles.
void WriteCsv(const QString& Path, const TWorkRoomMachineLayout& Layout) {
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(Path), file.errorString()));
    QByteArray chunk;
    chunk.reserve(1 << 20);
    // Room for the longest line: two ints of up to 11 characters, three numbers of up to 24, four
    // commas and a newline make 99. So n is the length really written, and append stays inside the
    // buffer.
    char line[160];
    for (int y = 0; y < Layout.GridHeight; ++y) {
        for (int x = 0; x < Layout.GridWidth; ++x) {
            double t, rh;
            Layout.GetValuesAt(QPoint(x, y), t, rh);
            const int n = std::snprintf(line, sizeof line, "%d,%d,%.17g,%.17g,%.17g\n", x, y, t, rh,
                                        TWorkRoomMachineLayout::AbsoluteHumidity(t, rh));
            chunk.append(line, n);
        }
        // Flushes while there is still room for another row at 200 bytes a cell, so the reserved
        // megabyte need not grow. At a width of 960 the limit is 1048576 - 192000 = 856576 bytes;
        // from 5243 cells on it is negative and each row is written at once.
        if (chunk.size() > (1 << 20) - 200 * Layout.GridWidth) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    // The writes above are not checked one by one: QSaveFile remembers a failed one, and commit
    // then returns false and leaves an older file in place.
    if (!file.commit())
        Fail(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(Path), file.errorString()));
}

} // namespace

// Looks at the raw arguments, so it needs no application object. The 9 is the length of
// "--render=": both "--render=x" and "--render x" match, while "--renderer" does not.
bool IsRenderCommandLine(int Argc, char** Argv) {
    for (int i = 1; i < Argc; ++i)
        if (std::strncmp(Argv[i], "--render=", 9) == 0 || std::strcmp(Argv[i], "--render") == 0)
            return true;
    return false;
}

int RunHeadlessRender(const QStringList& Arguments) {
    try {
        QCommandLineParser parser;
        parser.addOptions({
            {QStringLiteral("render"), QStringLiteral("PNG file to write."), QStringLiteral("file")},
            {QStringLiteral("workroom"), QStringLiteral("Workroom name."), QStringLiteral("name")},
            {QStringLiteral("time"), QStringLiteral("yyyy-mm-dd hh:nn"), QStringLiteral("time")},
            {QStringLiteral("size"), QStringLiteral("Size of each field image, WxH."), QStringLiteral("size"),
             QStringLiteral("960x1000")},
            {QStringLiteral("absolute"), QStringLiteral("Show absolute humidity.")},
            {QStringLiteral("mark"), QStringLiteral("Mark the allowed region.")},
            {QStringLiteral("csv"), QStringLiteral("CSV file of every grid cell."), QStringLiteral("file")},
            {QStringLiteral("to"), QStringLiteral("Animate up to this time; OUT becomes an animated GIF."),
             QStringLiteral("time")},
        });
        // parse reports an error to the caller, where process would end the program itself; this
        // way the message takes the same path as the others.
        if (!parser.parse(Arguments))
            Fail(parser.errorText());
        // An empty value counts as missing, so "--time=" is refused just like no --time at all.
        for (const char* required : {"render", "workroom", "time"})
            if (parser.value(QString::fromLatin1(required)).isEmpty())
                Fail(QStringLiteral("缺少 --%1=…").arg(QString::fromLatin1(required)));
        const QString out = parser.value(QStringLiteral("render"));
        const QString workroom = parser.value(QStringLiteral("workroom"));
        const QDateTime when = QDateTime::fromString(parser.value(QStringLiteral("time")), QStringLiteral("yyyy-MM-dd hh:mm"));
        if (!when.isValid())
            Fail(QStringLiteral("--time 应为 yyyy-mm-dd hh:nn，而不是 %1").arg(parser.value(QStringLiteral("time"))));
        const QSize size = ParseSize(parser.value(QStringLiteral("size")));
        const TDateTime time = QDateTimeToDateTime(when);

        InstallAppIdentity();
        // Locals are destroyed in reverse order: the form goes first, then dm, then the pool. Keep
        // these declarations in this order.
        TProcThreadPoolLifetime pool;
        TfmDM dm;
        // The render reads the application database only: the ERP settings may be absent.
        dm.ApplyConnectionSettings(&dm.AppDB);
        dm.AppDB.Open();

        TRenderForm form;
        {
            // The first item added to an empty combo box becomes current and would signal a
            // change; blocked, the window does not react before its times and size are set.
            const QSignalBlocker block(form.cbxWorkrooms);
            form.cbxWorkrooms->addItem(workroom);
            form.cbxWorkrooms->setCurrentIndex(0);
        }
        form.rbAbsRH->setChecked(parser.isSet(QStringLiteral("absolute")));
        form.dtpFrom->SetDateTime(time);
        form.dtpTo->SetDateTime(time); // nothing in the picture depends on the clock
        form.show();
        if (!form.SetFieldImageSize(size))
            Fail(QStringLiteral("无法把窗口调整到所需的图像大小 %1x%2").arg(size.width()).arg(size.height()));
        // A reference into the form, so the checks and the CSV below see what the later drawings
        // put there.
        const TWorkRoomMachineLayout& layout = *form.Layout();
        if (parser.isSet(QStringLiteral("to"))) {
            const QDateTime until =
                QDateTime::fromString(parser.value(QStringLiteral("to")), QStringLiteral("yyyy-MM-dd hh:mm"));
            if (!until.isValid())
                Fail(QStringLiteral("--to 应为 yyyy-mm-dd hh:nn，而不是 %1").arg(parser.value(QStringLiteral("to"))));
            form.dtpTo->SetDateTime(QDateTimeToDateTime(until));
            // The frames keep the times the window would show them for, without waiting for them.
            QElapsedTimer real;
            real.start();
            uint64_t waited = 0;
            // A clock that adds skipped waits to real time: after 80 ms of drawing and a
            // Sleep(500) that returns at once, it reads 580.
            form.TickCount = [&] { return static_cast<uint64_t>(real.elapsed()) + waited; };
            form.Sleep = [&](int ms) { waited += static_cast<uint64_t>(ms); };
            // The checks and SaveAnimation below count on the animation having run to its end when
            // this returns.
            form.sbtStartAnimationClick();
            // Tested before the readings, so that a workroom without a floor plan is reported as
            // such and not as one without data.
            if (layout.MachineCount == 0)
                Fail(QStringLiteral("车间 %1 没有平面布置图").arg(workroom));
            if (form.DrawingsWithReadings == 0)
                Fail(QStringLiteral("车间 %1 在 %2 到 %3 之间没有温湿度数据")
                         .arg(workroom, when.toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                              until.toString(QStringLiteral("yyyy-MM-dd hh:mm"))));
            form.SaveAnimation(out);
        } else {
            form.DrawFields(time, true, parser.isSet(QStringLiteral("mark")));
            if (layout.MachineCount == 0)
                Fail(QStringLiteral("车间 %1 没有平面布置图").arg(workroom));
            if (!form.FieldsShown)
                Fail(QStringLiteral("车间 %1 在 %2 前后十分钟内没有温湿度数据")
                         .arg(workroom, when.toString(QStringLiteral("yyyy-MM-dd hh:mm"))));
            form.SaveView(out);
        }
        // Only an animation can get here without fields, as the single picture has already failed
        // above. Its GIF is saved, so the run succeeds, but no CSV is written.
        if (!form.FieldsShown)
            return 0; // an animation that ended on a time without readings: no grid, no extremes
        if (parser.isSet(QStringLiteral("csv")))
            WriteCsv(parser.value(QStringLiteral("csv")), layout);

        // After an animation these values, like the CSV, belong to the last time drawn, not to the
        // whole range.
        const struct {
            const char* Caption;
            TMachinePos Pos;
        } extremes[] = {
            {"最低温度点", layout.GetMinTempPos()},     {"最高温度点", layout.GetMaxTempPos()},
            {"最低相对湿度点", layout.GetMinRHPos()},   {"最高相对湿度点", layout.GetMaxRHPos()},
            {"最低绝对湿度点", layout.GetMinAbsHumPos()}, {"最高绝对湿度点", layout.GetMaxAbsHumPos()},
        };
        for (const auto& e : extremes)
            std::printf("%s %s %.1f℃ %.1f%% %.1fg/ml\n", e.Caption, e.Pos.Name.toUtf8().constData(), e.Pos.Temperature,
                        e.Pos.RH, e.Pos.AbsHumidity);
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& e) {
        // Unwinding has already destroyed whatever was built of the form, dm and the pool.
        std::fprintf(stderr, "zudazu: %s\n", e.what());
        return 1;
    }
}
