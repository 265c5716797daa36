/*
 * Keeps the command line's options in one table and gives the commands without a window their
 * shared steps. AddOptions and OptionsHelp both read that table, so a parser and the help text
 * cannot disagree about a name or a default. A command fills its parser with AddOptions before
 * Parse, and ParseTime then reads values from the parsed result. Errors travel as exceptions: Fail
 * raises one, and Failed turns a caught one into a console line and the exit code.
 */
#include "headless/command_options.h"

#include "data/dm.h"
#include "plantdb/plant_db.h"
#include "support/app_identity.h"
#include "support/console_text.h"
#include "support/date_time.h"
#include "support/exception.h"
#include "support/printable_text.h"
#include "support/run_log.h"

#include <QCommandLineParser>

#include <algorithm>
#include <iterator>

#include <cstdio>
#include <cstring>

namespace Command {

namespace {

// Modes is a bit mask, so one entry can serve several modes: "time" carries 2 | 8 | 64 = 74. A
// default is what the parser's value() returns when the option was not given, so code that must
// tell the two apart has to ask isSet().
constexpr TOption kOptions[] = {
    {"admin", nullptr, nullptr, "显示上传按钮，发布正在运行的版本", kWindow},
    {"skip-upgrade", nullptr, nullptr, "启动时不检查更新", kWindow},
    {"full-screen", nullptr, nullptr, "自动更新后重新启动时沿用", kWindow},
    {"render", "文件", nullptr, "不开窗口，把视图写入 PNG 图片，或把动画写入 GIF（按扩展名）", kRender},
    {"workroom", "车间", nullptr, "车间名", kRender | kPlan | kReport | kShift},
    {"time", "时间", nullptr, "时刻（yyyy-mm-dd hh:nn）；动画、历史曲线、班报、备注和交接的开始",
     kRender | kReport | kShift},
    {"to", "时间", nullptr, "结束时刻：动画播放到此，历史曲线、班报、备注和交接到此为止",
     kRender | kReport | kShift},
    {"size", "宽x高", "960x1000", "每幅场图的大小（历史曲线：整幅图的大小，默认 1000x600）", kRender},
    {"absolute", nullptr, nullptr, "显示绝对湿度（默认相对湿度）", kRender},
    {"mark", nullptr, nullptr, "标记容许环境的区域", kRender},
    {"hatch-silent", nullptr, nullptr, "给两台都没有读数的机台所在的行画上斜线", kRender},
    {"csv", "文件", nullptr, "同时写出每个网格单元：x,y,温度,相对湿度,绝对湿度", kRender},
    {"machines", "文件", nullptr, "同时写出各机台的读数表（UTF-8 CSV，带 BOM）", kRender},
    {"compare", "时间", nullptr, "与另一时刻对比：差值（默认），或温度、湿度并排", kRender},
    {"compare-mode", "方式", "difference", "对比方式：difference、temperature 或 humidity", kRender},
    {"history", "机台号", nullptr, "画一台机台的温湿度历史曲线（只需机台号）", kRender},
    {"span", "长度", "24h", "历史曲线的长度：8h、24h 或 7d", kRender},
    {"import-plan", "文件", nullptr,
     "检查并保存车间的平面图（CSV：room,宽,长,左排x,右排x，然后每行 机台号,L|R,位置；毫米）", kPlan},
    {"export-plan", "文件", nullptr, "写出车间现用的平面图", kPlan},
    {"serve", nullptr, nullptr,
     "作为全厂报警服务运行：监视所有有平面图的车间，把报警写入数据库（日志 "
     "service.log），并提供只读的网页（设置文件的 [web]）",
     kServe},
    {"roster", nullptr, nullptr, "列出报警消息的联系人和各班次的通知顺序", kRoster},
    {"contact", "名字", nullptr,
     "新建或修改一个联系人（与 --mail、--hook、--hook-form、--inactive 同用；没给的项不变）", kRoster},
    {"mail", "地址", nullptr, "联系人的邮件地址（空：不发邮件）", kRoster},
    {"hook", "网址", nullptr, "联系人的钩子地址 http(s)://…（空：不发钩子）", kRoster},
    {"hook-form", "格式", nullptr, "钩子的格式：plain（报警的各项，JSON）或 chat（聊天机器人的文本消息）",
     kRoster},
    {"inactive", nullptr, nullptr, "停用这个联系人（不给时为启用）", kRoster},
    {"shift", "时刻", nullptr, "设定从此时刻（hh:mm）开始的班次的通知顺序（与 --chain 同用）", kRoster},
    {"chain", "顺序", nullptr,
     "通知顺序：各位之间用“;”，同一位的联系人之间用“,”，名字后加“≥中”或“≥高”只收该优先级以上；空：清除",
     kRoster},
    {"report", "文件", nullptr,
     "写出班报（PDF、Excel 或 CSV，按扩展名；CSV 每个表一个文件）；不给时间时为上一个完整的班次", kReport},
    {"note", "内容", nullptr,
     "在车间平面图上加一条备注（与 --workroom、--machine 或 --place、--time、--to 同用），或与 --edit "
     "同用改写",
     kShift},
    {"machine", "机台", nullptr, "备注所在的机台", kShift},
    {"place", "x,y", nullptr, "备注所在的位置（平面图上的毫米数）", kShift},
    {"edit", "编号", nullptr, "改写这条备注（旧内容留在记录里）", kShift},
    {"remove-note", "编号", nullptr, "删除这条备注（记录保留）", kShift},
    {"notes", nullptr, nullptr, "列出车间在这段时间（默认最近 24 小时）的备注和每条备注的修改记录", kShift},
    {"handover", nullptr, nullptr, "显示车间上一个完整班次（或 --time、--to 给出的班次）的交接", kShift},
    {"write", nullptr, nullptr, "与 --handover 同用：写交接（内容为程序填好的草稿，或 --text 给出的文件）",
     kShift},
    {"text", "文件", nullptr, "交接的内容所在的 UTF-8 文本文件（“-”为标准输入）", kShift},
    {"sign", nullptr, nullptr, "签收车间上一个完整班次（或 --time、--to 给出的班次）的交接", kShift},
    {"comment", "意见", nullptr, "签收时的意见", kShift},
};

} // namespace

// The span points into a static table and stays valid for the whole run.
std::span<const TOption> Options() {
    return kOptions;
}

void AddOptions(QCommandLineParser& Parser, TMode Mode) {
    for (const TOption& o : kOptions) {
        // For kPlan (4) this lets through workroom, import-plan and export-plan; to that parser
        // the others are unknown options, which Parse refuses.
        if (!(o.Modes & Mode))
            continue;
        QCommandLineOption option(QString::fromUtf8(o.Name), QString::fromUtf8(o.Help));
        // The value name is what makes Qt expect a value; without it the option is a plain switch.
        if (o.Value)
            option.setValueName(QString::fromUtf8(o.Value));
        if (o.Default)
            option.setDefaultValue(QString::fromUtf8(o.Default));
        Parser.addOption(option);
    }
}

QString OptionsHelp() {
    // The names padded to one column as a terminal shows them: a Chinese character takes two
    // columns.
    const auto columns = [](const QString& Text) {
        // Wide characters are counted once more on top of the length: "--render=文件" has 11
        // characters, 2 of them wide, so it takes 13 columns.
        return static_cast<int>(
            std::count_if(Text.begin(), Text.end(), [](QChar c) { return c.unicode() >= 0x2E80; }) +
            Text.size());
    };
    QStringList names;
    int width = 0;
    for (const TOption& o : kOptions) {
        names.append(QStringLiteral("--") + QString::fromUtf8(o.Name) +
                     (o.Value ? QStringLiteral("=") + QString::fromUtf8(o.Value) : QString()));
        width = std::max(width, columns(names.last()));
    }
    QString help;
    for (size_t i = 0; i < std::size(kOptions); ++i) {
        const QString& name = names[static_cast<qsizetype>(i)];
        // The widest name gets three spaces and the others more: with a width of 19, "--render=文件"
        // gets 19 - 13 + 3 = 9. The count cannot go negative because width is the maximum over the
        // same names.
        help += QStringLiteral("  ") + name + QString(width - columns(name) + 3, QLatin1Char(' ')) +
                QString::fromUtf8(kOptions[i].Help) + QLatin1Char('\n');
    }
    return help;
}

void Say(const QString& Text) {
    // The temporary UTF-8 bytes live until the whole statement ends, so the pointer is valid
    // during the call.
    ConsolePrintf(stdout, "%s\n", PrintableLines(Text).toUtf8().constData());
    std::fflush(stdout);
}

void Fail(const QString& Message) {
    // Thrown rather than exiting on the spot, so the callers' local objects are destroyed on the
    // way to the handler.
    throw Exception(Message);
}

void Parse(QCommandLineParser& Parser, const QStringList& Arguments, const QString& Unknown) {
    // parse() reports failure by its result, where process() would print a message and end the
    // program itself. As Qt expects, the first of Arguments is the program's name and is not read
    // as an option.
    if (Parser.parse(Arguments))
        return;
    const QStringList unknown = Parser.unknownOptionNames();
    // Without an unknown name the fault is another one, such as a missing value, and Qt's own text
    // is shown. The names are joined with "，--" between them, so Unknown must hold the "--" before
    // its "%1".
    Fail(unknown.isEmpty() ? QStringLiteral("命令行有误：%1").arg(Parser.errorText())
                           : Unknown.arg(unknown.join(QStringLiteral("，--"))));
}

void OpenAppDb(TfmDM& Dm) {
    InstallAppIdentity();
    Dm.ApplyConnectionSettings(&Dm.AppDB);
    // A failure to open leaves this function and ends the command's work; a failure to read the
    // clock below is only logged, and the command goes on.
    Dm.AppDB.Open();
    // Times the command takes from "now" are the server's.
    try {
        PlantDb::ServerNow(Dm.AppDBTran);
        // Said on the console too: the command's "now" is not the PC's.
        QObject::connect(&Dm, &TfmDM::ClockOffsetTold, &Dm,
                         [](const QString& Text) { WriteConsoleText(stderr, Text + QLatin1Char('\n')); });
        Dm.TellClockOffset();
    } catch (const std::exception& e) {
        LogWarning(QStringLiteral("无法读取数据库服务器的时间：%1").arg(QString::fromUtf8(e.what())));
    }
}

QDateTime ParseTime(const QCommandLineParser& Parser, const char* Option) {
    const QString text = Parser.value(QString::fromLatin1(Option));
    // In Qt's pattern MM is the month and mm the minutes, which the message to the user writes as
    // nn. An option not given and without a default yields empty text, which is invalid and fails
    // below.
    const QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm"));
    if (!when.isValid())
        Fail(QStringLiteral("--%1 应为 yyyy-mm-dd hh:nn，而不是 %2").arg(QString::fromLatin1(Option), text));
    if (const QString refusal = DrawableTimeRefusal(when); !refusal.isEmpty())
        Fail(QStringLiteral("--%1：%2").arg(QString::fromLatin1(Option), refusal));
    return when;
}

bool Asks(int Argc, char** Argv, std::initializer_list<const char*> Options) {
    for (int i = 1; i < Argc; ++i)
        for (const char* option : Options) {
            const size_t n = std::strlen(option);
            // Equality over n characters means the argument has at least n, so reading index n
            // meets its terminator at worst. With "--render" (n = 8), "--render" and
            // "--render=a.png" match, while "--renderer" has an "e" there and does not.
            if (std::strncmp(Argv[i], option, n) == 0 && (Argv[i][n] == '=' || Argv[i][n] == '\0'))
                return true;
        }
    return false;
}

void FailWithoutReadings(const QString& Workroom, TDateTime From, TDateTime To) {
    // One arg() call with three texts fills the places in a single pass, so a "%2" inside the
    // workroom's name is not replaced.
    Fail(QStringLiteral("车间 %1 在 %2 到 %3 之间没有温湿度数据")
             .arg(PrintableText(Workroom),
                  DateTimeToQDateTime(From).toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                  DateTimeToQDateTime(To).toString(QStringLiteral("yyyy-MM-dd hh:mm"))));
}

int Failed(const std::exception& E) {
    // The message may quote outside text, such as an option's value, so it is made printable
    // before it reaches the console.
    ConsolePrintf(stderr, "zudazu: %s\n", PrintableLines(QString::fromUtf8(E.what())).toUtf8().constData());
    return 1;
}

} // namespace Command
