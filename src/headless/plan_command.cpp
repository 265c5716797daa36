/*
 * Moves one workroom's floor plan between a CSV file and the application database. RunPlanCommand
 * checks the options first and then hands a trimmed workroom and a file name to Import or Export,
 * each of which opens its own connection. A bad command line is therefore refused before the
 * server is contacted. The checks rely on Fail not returning, and an exception from any step ends
 * in Command::Failed, which supplies the exit code.
 */
#include "headless/plan_command.h"

#include "headless/command_options.h"

#include "data/dm.h"
#include "model/room_plan.h"
#include "plantdb/plan_store.h"
#include "support/console_text.h"
#include "support/exception.h"
#include "support/printable_text.h"
#include "support/safe_save.h"
#include "support/user_session.h"

#include <QCommandLineParser>
#include <QDir>

#include <cstdio>
#include <cstring>

namespace {

using Command::Fail;
using Command::OpenAppDb;
using Command::Say;

int Import(const QString& Path, const QString& Workroom) {
    // The file first: a wrong plan needs no server to be told.
    TRoomPlan plan = ReadPlanFile(Path, Workroom);
    TfmDM dm;
    OpenAppDb(dm);
    // Only a warning: machines without readings are listed on standard error and the import still
    // goes on to save.
    const QStringList silent = PlanStore::MachinesWithoutReadings(dm.AppDBTran, plan);
    if (!silent.isEmpty())
        ConsolePrintf(stderr, "%s\n",
                      PrintableLines(PlanStore::NoReadingsWarning(silent)).toUtf8().constData());
    // False means the plan equals the stored one, which counts as success with exit code 0. Both
    // messages below read Revision from plan after this call, so they depend on Save having filled
    // it in.
    if (!PlanStore::Save(dm.AppDBTran, plan, OsUserName())) {
        Say(QStringLiteral("车间 %1 的平面图与数据库中的第 %2 版（%3 保存）相同，没有保存新的版本")
                .arg(PrintableText(Workroom))
                .arg(plan.Revision)
                .arg(PrintableText(plan.SavedBy)));
        return 0;
    }
    Say(QStringLiteral("车间 %1 的平面图已保存：%2 台机台，第 %3 版（%4）")
            .arg(PrintableText(Workroom))
            .arg(plan.Machines.size())
            .arg(plan.Revision)
            .arg(plan.SavedBy));
    return 0;
}

int Export(const QString& Path, const QString& Workroom) {
    TfmDM dm;
    OpenAppDb(dm);
    TRoomPlan plan;
    // Find fills plan and tells where it came from. Only a Stored plan has a revision to print;
    // the other source is reported as built into the program.
    const TPlanSource source = PlanStore::Find(dm.AppDBTran, Workroom, plan);
    if (source == TPlanSource::None)
        Fail(QStringLiteral("车间 %1 没有平面布置图：没有可导出的平面图").arg(PrintableText(Workroom)));
    SaveFileSafely(Path, PlanFileText(plan));
    Say(QStringLiteral("车间 %1 的平面图（%2）已写入 %3：%4 台机台")
            .arg(PrintableText(Workroom),
                 source == TPlanSource::Stored ? QStringLiteral("第 %1 版").arg(plan.Revision)
                                               : QStringLiteral("程序内置"),
                 QDir::toNativeSeparators(Path))
            .arg(plan.Machines.size()));
    return 0;
}

} // namespace

bool IsPlanCommandLine(int Argc, char** Argv) {
    return Command::Asks(Argc, Argv, {"--import-plan", "--export-plan"});
}

int RunPlanCommand(const QStringList& Arguments) {
    try {
        QCommandLineParser parser;
        Command::AddOptions(parser, Command::kPlan);
        Command::Parse(parser, Arguments, QStringLiteral("--import-plan / --export-plan 不能与 --%1 同用"));
        const bool import = parser.isSet(QStringLiteral("import-plan"));
        // Equal flags mean that both options were given or neither was, so one comparison refuses
        // both cases. Past it, import alone decides which option holds the path and which function
        // runs.
        if (import == parser.isSet(QStringLiteral("export-plan")))
            Fail(QStringLiteral("--import-plan 与 --export-plan 一次只能用一个"));
        const QString workroom = parser.value(QStringLiteral("workroom")).trimmed();
        if (workroom.isEmpty())
            Fail(QStringLiteral("缺少 --workroom=…：平面图属于哪个车间？"));
        const QString path =
            parser.value(import ? QStringLiteral("import-plan") : QStringLiteral("export-plan"));
        if (path.isEmpty())
            Fail(QStringLiteral("缺少平面图文件名"));
        return import ? Import(path, workroom) : Export(path, workroom);
    } catch (const std::exception& e) {
        return Command::Failed(e);
    }
}
