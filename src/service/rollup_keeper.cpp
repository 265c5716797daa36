#include "service/rollup_keeper.h"

#include "model/room_plan.h"
#include "plantdb/plan_store.h"
#include "plantdb/rollup_store.h"
#include "service/plant_watch.h"
#include "support/run_log.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kHour = 1.0 / 24;

QString DayText(TDateTime Time) {
    return DateTimeToQDateTime(Time).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

TRollupKeeper::TRollupKeeper(TSQLTransaction& Transaction, TSettings Settings)
    : FTransaction(Transaction), FSettings(std::move(Settings)) {
    if (!FSettings.Machines)
        FSettings.Machines = [this](TSQLTransaction& T) { return PlanMachines(T); };
}

QStringList TRollupKeeper::PlanMachines(TSQLTransaction& Transaction) {
    // Every machine of the plans of the plant watch's workrooms, each once; a plan whose stored
    // revision is the one held reads no machine row again.
    QStringList machines;
    for (const QString& workroom : PlantWorkrooms(Transaction)) {
        const auto known = FPlans.find(workroom);
        TRoomPlan plan;
        if (PlanStore::Find(Transaction, workroom, plan, known != FPlans.end() ? &known->second : nullptr) ==
            TPlanSource::None)
            continue;
        machines += PlanMachineNames(plan);
        FPlans[workroom] = std::move(plan);
    }
    machines.removeDuplicates();
    return machines;
}

TRollupKeeper::TReport TRollupKeeper::Step(TDateTime Minute) {
    if (!FTablesMade) {
        RollupStore::CreateTables(FTransaction);
        FTablesMade = true;
    }
    TReport r;
    const QStringList machines = FSettings.Machines(FTransaction);
    if (machines.isEmpty())
        return r;
    // The recent hours: whole hours up to the end of the current one.
    const TDateTime recentTo = RollupStore::BucketOf(Minute, TRollupLevel::Hour) + kHour;
    const TDateTime recentFrom = recentTo - (FSettings.RecentHours + 1) * kHour;
    r.Recent = RollupStore::RollUp(FTransaction, machines, recentFrom, recentTo);

    // A day further back, whole hours, down to the first sample; then from the top again.
    TDateTime back = RollupStore::SummedBack(FTransaction, FSettings.Key);
    if (back <= 0 || back > recentFrom)
        back = recentFrom;
    const TDateTime first = RollupStore::FirstSample(FTransaction, machines);
    if (first <= 0 || back <= RollupStore::BucketOf(first, TRollupLevel::Hour)) {
        // Nothing (more) back there: the walk starts again from the recent hours.
        r.WalkDone = first > 0;
        if (r.WalkDone && !FFilledTold)
            LogInfo(QStringLiteral("汇总：%1 台机台的历史已汇总到最早的读数 %2")
                        .arg(machines.size())
                        .arg(DayText(first)));
        FFilledTold = FFilledTold || r.WalkDone;
        RollupStore::SetSummedBack(FTransaction, FSettings.Key, recentFrom);
        r.BackTo = recentFrom;
        return r;
    }
    // Whole hours of samples a minute apart of every machine, about as many as a step sums.
    const qint64 hours = std::max<qint64>(1, FSettings.BackSamplesPerStep / (60 * machines.size()));
    const TDateTime fromHour =
        std::max(RollupStore::BucketOf(first, TRollupLevel::Hour),
                 RollupStore::BucketOf(back - hours * kHour + 1e-9, TRollupLevel::Hour));
    r.Back = RollupStore::RollUp(FTransaction, machines, fromHour, back);
    RollupStore::SetSummedBack(FTransaction, FSettings.Key, fromHour);
    r.BackTo = fromHour;
    // The back-fill's progress, once a day of history further.
    const int daysLeft = static_cast<int>(std::ceil(std::max(0.0, fromHour - first)));
    if (!FFilledTold && daysLeft != FToldDaysLeft)
        LogInfo(QStringLiteral("汇总：回填到 %1（最早的读数 %2，还有约 %3 天）")
                    .arg(DayText(fromHour), DayText(first))
                    .arg(daysLeft));
    FToldDaysLeft = daysLeft;
    return r;
}
