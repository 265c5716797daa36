/*
 * Watches the whole plant's alarms from a timer, while a lease in the database lets one service at
 * a time do the work. Each tick asks for the lease; with it the service steps the watch, then the
 * messages, then the rollups, and without it the tick ends there. Watch and rollups run once per
 * plant minute, messages at each tick. Failures of messages and rollups are caught where they
 * happen, while an error in the lease or the watch ends the tick and makes the watch start afresh.
 */
#include "service/plant_service.h"

#include "plantdb/alarm_store.h"
#include "support/plant_clock.h"
#include "support/run_log.h"

#include <cmath>

namespace {
// TDateTime counts in days; this is one minute of it.
constexpr double kMinute = 1.0 / 1440;
} // namespace

TPlantService::TPlantService(TSQLTransaction& Transaction, const QString& Holder, TSettings Settings,
                             QObject* Parent)
    : QObject(Parent), FTransaction(Transaction), FHolder(Holder), FSettings(std::move(Settings)) {
    // Without a clock in the settings the plant's own is used; another one can be set to run the
    // steps at chosen times.
    if (!FSettings.Clock)
        FSettings.Clock = PlantNow;
    FTimer.setInterval(FSettings.TickMs);
    connect(&FTimer, &QTimer::timeout, this, &TPlantService::Tick);
}

TPlantService::~TPlantService() = default;

void TPlantService::Start() {
    // The first tick runs at once, not after a full interval.
    Tick();
    FTimer.start();
}

void TPlantService::Stop() {
    FTimer.stop();
    if (!FActive)
        return;
    // Giving the lease back lets another service take over without waiting for it to expire. If
    // that fails, the expiry does the same later, so the error is only logged.
    try {
        ServiceLease::Release(FTransaction, FHolder);
        LogInfo(QStringLiteral("全厂报警监视结束，已交出租约"));
    } catch (const std::exception& e) {
        LogWarning(QStringLiteral("交出租约失败（待其过期）：%1").arg(QString::fromUtf8(e.what())));
    }
    FActive = false;
}

void TPlantService::StepWatch() {
    const TDateTime minute = MinuteOf(FSettings.Clock());
    // Half a minute of slack makes the comparison of two fractions of a day independent of
    // rounding. After 10:05 was watched, a tick at 10:05:40 still gives 10:05 and is passed over;
    // one at 10:06:02 gives 10:06 and runs.
    if (FWatch && minute < FWatchedMinute + kMinute / 2)
        return;
    if (!FWatch)
        FWatch = std::make_unique<TPlantWatch>(FTransaction);
    const TPlantWatch::TStepReport report = FWatch->Step(minute);
    // Set only after Step has returned: a minute whose step threw does not count as watched.
    FWatchedMinute = minute;
    for (const QString& error : report.Errors)
        LogError(QStringLiteral("全厂报警监视：%1").arg(error));
    if (report.Raised > 0 || report.Returned > 0)
        LogInfo(QStringLiteral("全厂报警监视 %1：%2 个车间，新报警 %3，恢复 %4，停用机台的超限 %5")
                    .arg(DateTimeToQDateTime(minute).toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                    .arg(report.Workrooms)
                    .arg(report.Raised)
                    .arg(report.Returned)
                    .arg(report.Skipped));
}

void TPlantService::StepMessages() {
    if (!FSettings.Messages)
        return;
    if (!FNotifier)
        FNotifier = std::make_unique<TNotifier>(FTransaction, *FSettings.Messages);
    TNotifier::TReport report;
    // The messages' tables failing (a login without their grants) stop the messages, not the
    // watch: told once, tried again at every tick.
    try {
        report = FNotifier->Step(FSettings.Clock());
        if (FMessagesFailing)
            LogInfo(QStringLiteral("报警消息恢复发送"));
        FMessagesFailing = false;
    } catch (const std::exception& e) {
        if (!FMessagesFailing)
            LogError(QStringLiteral("报警消息无法发送（每 %1 秒重试）：%2")
                         .arg(FSettings.TickMs / 1000.0)
                         .arg(QString::fromUtf8(e.what())));
        // The notifier is kept, and with it the busy marks of attempts under way, which keep the
        // next tick from sending those again.
        FMessagesFailing = true;
        return;
    }
    // A receiver that keeps failing is told when its failure is new, not at every retry.
    for (const QString& error : report.Errors)
        if (!FToldErrors.contains(error))
            LogWarning(QStringLiteral("报警消息发送失败（稍后重试）：%1").arg(error));
    // A step that neither sent nor failed leaves the list alone, so the same error is still known
    // when the retry comes minutes later. A step that sent without errors empties it, and the
    // error would then be logged as new.
    if (report.Sent > 0 || !report.Errors.isEmpty())
        FToldErrors = report.Errors;
    if (report.Sent > 0)
        LogInfo(QStringLiteral("报警消息已发出 %1 条").arg(report.Sent));
}

void TPlantService::StepRollups() {
    const TDateTime minute = MinuteOf(FSettings.Clock());
    if (FRollups && minute < FRolledMinute + kMinute / 2)
        return;
    if (!FRollups)
        FRollups = std::make_unique<TRollupKeeper>(FTransaction, TRollupKeeper::TSettings{});
    try {
        FRollups->Step(minute);
        // Noted only on success, as in the watch. After a takeover FRollups is empty, so the first
        // step runs whatever minute stands here.
        FRolledMinute = minute;
        if (FRollupsFailing)
            LogInfo(QStringLiteral("汇总恢复"));
        FRollupsFailing = false;
    } catch (const std::exception& e) {
        if (!FRollupsFailing)
            LogError(QStringLiteral("汇总失败（每分钟重试）：%1").arg(QString::fromUtf8(e.what())));
        FRollupsFailing = true;
    }
}

void TPlantService::Tick() {
    try {
        ServiceLease::TLease lease;
        // Called at each tick, also on standby: it renews a lease held and picks up one that has
        // come free.
        const bool active = ServiceLease::Hold(FTransaction, FHolder, FSettings.LeaseSeconds, &lease);
        if (FFailing)
            LogInfo(QStringLiteral("数据库已恢复，全厂报警监视继续"));
        FFailing = false;
        if (active != FActive) {
            FActive = active;
            if (active)
                LogInfo(QStringLiteral("本服务（%1）开始全厂报警监视").arg(FHolder));
            else
                LogWarning(QStringLiteral("另一服务（%1）持有租约，本服务待命").arg(lease.Holder));
            // Taken over, or given up: a watch that starts again looks back; the messages are
            // the active service's.
            FWatch.reset();
            FWatchedMinute = 0;
            // The notifier's destructor waits for the attempts under way and writes their results,
            // so this tick can take as long as a slow receiver is allowed to.
            FNotifier.reset();
            FRollups.reset();
            Q_EMIT ActiveChanged(active);
        }
        if (!FActive)
            return;
        // The watch goes first so that an alarm it raises can be messaged in the same tick.
        StepWatch();
        StepMessages();
        StepRollups();
    } catch (const std::exception& e) {
        // A step broken off starts over with the look-back: nothing it judged is lost.
        FWatch.reset();
        // Logged once, until the lease call works again. FActive stays as it was: the next tick's
        // answer about the lease decides whether this service goes on.
        if (!FFailing)
            LogError(QStringLiteral("全厂报警监视失败（每 %1 秒重试）：%2")
                         .arg(FSettings.TickMs / 1000.0)
                         .arg(QString::fromUtf8(e.what())));
        FFailing = true;
    }
}
