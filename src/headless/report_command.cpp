/*
 * Produces a shift report file from the command line and prints a short summary of it.
 * RunReportCommand settles the file name, workroom and times, opens the database, finds the plan,
 * has ReadShiftReport gather and compute the figures, and saves the file before printing. The
 * cheap checks come first, so a wrong option fails without a connection. The settings object has
 * to exist before the shift starts and excursion rules are asked for.
 */
#include "headless/report_command.h"

#include "data/dm.h"
#include "headless/command_options.h"
#include "plantdb/plan_store.h"
#include "plantdb/plant_db.h"
#include "plantdb/shift_store.h"
#include "report/shift_report.h"
#include "support/app_cfg.h"
#include "support/console_text.h"
#include "support/plant_clock.h"
#include "support/thread_pool.h"
#include "view/view_renderer.h"

#include <QCommandLineParser>
#include <QElapsedTimer>

#include <cstdio>

using Command::Fail;

TShiftReport ReadShiftReport(TSQLTransaction& Transaction, const TRoomPlan& Plan, TDateTime From,
                             TDateTime To, const TExcursionRules& Rules) {
    // The samples are read over the span and machines that ShiftSampleSpan works out, which need
    // not equal From to To: an excursion may have begun before the shift. The records below are
    // read for From to To itself, and the report is computed for those same times.
    const TShiftSampleSpan span = ShiftSampleSpan(Plan, From, To);
    return MakeShiftReport(PlantDb::SamplesOfSpan(Transaction, span.Machines, span.From, span.To), Plan, From,
                           To, Rules,
                           ShiftStore::Records(Transaction, Plan.Workroom, PlanMachineNames(Plan), From, To));
}

bool IsReportCommandLine(int Argc, char** Argv) {
    return Command::Asks(Argc, Argv, {"--report"});
}

int RunReportCommand(const QStringList& Arguments) {
    try {
        QCommandLineParser parser;
        Command::AddOptions(parser, Command::kReport);
        Command::Parse(parser, Arguments, QStringLiteral("--report 不能与 --%1 同用"));
        const QString out = parser.value(QStringLiteral("report"));
        if (out.isEmpty())
            Fail(QStringLiteral("缺少 --report=班报.pdf（或 .xlsx、.csv）"));
        // Checked before any reading or computing, so a file name the report cannot be written to
        // does not cost a whole run.
        if (const QString refusal = ShiftReportFileRefusal(out); !refusal.isEmpty())
            Fail(QStringLiteral("--report：") + refusal);
        const QString workroom = parser.value(QStringLiteral("workroom")).trimmed();
        if (workroom.isEmpty())
            Fail(QStringLiteral("缺少 --workroom=…"));
        TAppConfigLifetime settings;
        // Both stay 0 until either the options or, once the connection is open, LastWholeShift
        // fills them.
        TDateTime from = 0, to = 0;
        // One time without the other is refused, so the later tests need to look at --time alone.
        if (parser.isSet(QStringLiteral("time")) != parser.isSet(QStringLiteral("to")))
            Fail(QStringLiteral("--time 与 --to 要一起给出；都不给时是上一个完整的班次"));
        if (parser.isSet(QStringLiteral("time"))) {
            from = QDateTimeToDateTime(Command::ParseTime(parser, "time"));
            to = QDateTimeToDateTime(Command::ParseTime(parser, "to"));
            // An empty span is refused as well as a reversed one: 08:00 to 08:00 fails.
            if (to <= from)
                Fail(QStringLiteral("--to 应晚于 --time"));
        }

        // Declared before dm, so it is destroyed after it: locals go in reverse order, the
        // connection first, then the pool, then the settings.
        TProcThreadPoolLifetime pool;
        TfmDM dm;
        Command::OpenAppDb(dm);
        // The last whole shift by the plant's clock, read as the connection opened.
        if (!parser.isSet(QStringLiteral("time")))
            LastWholeShift(PlantNow(), ShiftStarts(), from, to);
        TRoomPlan plan;
        if (PlanStore::Find(dm.AppDBTran, workroom, plan) == TPlanSource::None)
            Fail(NoPlanText(workroom));
        // Started after connecting and finding the plan. The milliseconds printed below thus cover
        // reading, computing and saving the report, but not the wait for the server.
        QElapsedTimer clock;
        clock.start();
        const TShiftReport report =
            ReadShiftReport(dm.AppDBTran, plan, from, to, TExcursionRules::FromSettings());
        // Stops before the save, so a span without usable readings leaves no empty report behind.
        if (report.Figures.MinutesWithFields == 0)
            Command::FailWithoutReadings(workroom, from, to);
        SaveShiftReport(report, out);
        const TShiftFigures& f = report.Figures;
        // AverageShare is a fraction, hence the factor of 100: 0.953 is printed as 95.3%.
        ConsolePrintf(
            stdout, "%s\n",
            QStringLiteral("%1 班报 %2 ～ %3：%4 台机台，%5 条读数，容许区域平均 %6%，超限 %7 次，%8 ms")
                .arg(workroom, DateTimeToQDateTime(from).toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                     DateTimeToQDateTime(to).toString(QStringLiteral("yyyy-MM-dd hh:mm")))
                .arg(f.Machines.size())
                .arg(report.SampleCount)
                .arg(100 * f.AverageShare(), 0, 'f', 1)
                .arg(f.Excursions.size())
                .arg(clock.elapsed())
                .toUtf8()
                .constData());
        // The first excursions; the report has them all.
        constexpr size_t kPrinted = 10;
        // Stops at whichever comes first, the end of the list or kPrinted. With 12 excursions, ten
        // lines are printed and the line after the loop gives the total of 12; with exactly 10
        // that line is left out.
        for (size_t i = 0; i < f.Excursions.size() && i < kPrinted; ++i) {
            const TExcursion& e = f.Excursions[i];
            // One that began before the look-back says so, as the report's tables do.
            ConsolePrintf(
                stdout, "超限 %s %s%s ～ %s\n", ExcursionText(e).toUtf8().constData(), e.StartOpen ? "≤" : "",
                DateTimeToQDateTime(e.Start).toString(QStringLiteral("MM-dd hh:mm")).toUtf8().constData(),
                e.Ongoing() ? "仍超限"
                            : DateTimeToQDateTime(e.End)
                                  .toString(QStringLiteral("MM-dd hh:mm"))
                                  .toUtf8()
                                  .constData());
        }
        if (f.Excursions.size() > kPrinted)
            ConsolePrintf(stdout, "…（共 %zu 次，见班报）\n", f.Excursions.size());
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& e) {
        return Command::Failed(e);
    }
}
