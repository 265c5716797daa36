/*
 * Runs the system's ping once per attempt and decides after each run whether to succeed, go on or
 * give up. PingHost keeps the budget of attempts, deadline and cancel flag, and tells RunPing how
 * long it may wait. RunPing enforces that by polling and killing the process, then classifies how
 * it ended. The calls block their thread, pauses included; Cancel is atomic so that another thread
 * can set it.
 */
#include "support/host_check.h"

#include "support/run_log.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

std::function<void(int)>& PauseHook() {
    static std::function<void(int)> hook;
    return hook;
}

void Pause(int Milliseconds) {
    if (PauseHook())
        PauseHook()(Milliseconds);
    else
        QThread::msleep(static_cast<unsigned long>(Milliseconds));
}

// Replied and Failed can lead to another run; the other three end the check at once. Replied rests
// on the exit status alone, and PingHost still looks for the marker.
enum class TRun { Replied, Failed, Unresolved, TimedOut, Cancelled };

// True when ping's error output says the name could not be resolved.
bool NameNotResolved(const QByteArray& Errors) {
    for (const char* text : {"Name or service not known", "Temporary failure in name resolution",
                             "unknown host", "could not find host", "No address associated with hostname"})
        if (Errors.contains(text))
            return true;
    return false;
}

// Runs ping once, for at most WaitMs: Replied when it ended with status 0 (Output gets its
// standard output), Unresolved when it could not resolve the name (Errors says so).
TRun RunPing(const QString& Host, int WaitMs, const std::atomic<bool>* Cancel, QByteArray& Output,
             QByteArray& Errors) {
    QProcess ping;
#ifdef Q_OS_WIN
    // ping is a console program; without this flag a window could flash up at each run.
    ping.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#endif
    ping.setProcessChannelMode(QProcess::SeparateChannels);
    ping.setStandardInputFile(QProcess::nullDevice());
    // The system's ping is looked up on PATH only: on Windows, starting a bare "ping" would try
    // the current directory first, where anyone could have left a ping.exe.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ping"));
    if (program.isEmpty())
        return TRun::Failed;
    ping.start(program, PingArguments(Host));
    if (!ping.waitForStarted())
        return TRun::Failed;
    // ping waits a second for the reply; a name lookup may hang much longer.
    QElapsedTimer waited;
    waited.start();
    // Waiting in slices of 100 ms lets the loop notice Cancel and the time limit while ping hangs.
    while (!ping.waitForFinished(100)) {
        const bool cancelled = Cancel && Cancel->load();
        if (cancelled || waited.elapsed() >= WaitMs) {
            ping.kill();
            // kill does not wait, so this lets the process end before the QProcess is destroyed.
            ping.waitForFinished();
            return cancelled ? TRun::Cancelled : TRun::TimedOut;
        }
    }
    Output = ping.readAllStandardOutput();
    Errors = ping.readAllStandardError();
    if (ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0)
        return TRun::Replied;
    // Windows' ping reports an unknown host on its standard output.
    if (NameNotResolved(Errors + Output)) {
        // PingHost shows Errors as the cause, so it must hold the text even when ping wrote it to
        // standard output.
        if (Errors.trimmed().isEmpty())
            Errors = Output;
        return TRun::Unresolved;
    }
    return TRun::Failed;
}

} // namespace

QStringList PingArguments(const QString& Host) {
#ifdef Q_OS_WIN
    // Windows takes -w in milliseconds, while -W below takes seconds: both mean one second.
    return {QStringLiteral("-w"), QStringLiteral("1000"), QStringLiteral("-n"), QStringLiteral("1"), Host};
#else
    return {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("1"), Host};
#endif
}

QString PingReplyMarker() {
#ifdef Q_OS_WIN
    return QStringLiteral("TTL=");
#else
    return QStringLiteral("ttl=");
#endif
}

bool PingHost(const QString& Host, int Attempts, int DeadlineMs, QString* Cause,
              const std::atomic<bool>* Cancel) {
    // Stores the reason and returns false, so each failing exit is a single statement. Success
    // leaves Cause untouched.
    const auto giveUp = [&](const QString& Why) {
        if (Cause)
            *Cause = Why;
        return false;
    };
    if (Attempts <= 0)
        return giveUp(QStringLiteral("没有尝试"));
    if (Host.startsWith(QLatin1Char('-'))) {
        LogErrorFmt("PING %s 主机名不能以“-”开头", Host.toUtf8().constData());
        return giveUp(QStringLiteral("主机名 %1 不能以“-”开头").arg(Host));
    }
    const QByteArray marker = PingReplyMarker().toLatin1();
    QElapsedTimer elapsed;
    elapsed.start();
    // Without a deadline this stays at 30000, so each run is still bounded. With DeadlineMs 5000
    // and 1200 ms gone it gives 3800.
    const auto left = [&] {
        return DeadlineMs > 0 ? static_cast<int>(DeadlineMs - elapsed.elapsed()) : 30000;
    };
    int failures = 0;
    while (Attempts > 0) {
        // Checked before each run because the last run or pause may have used up the rest.
        if (left() <= 0)
            return giveUp(QStringLiteral("%1 秒内没有应答").arg(DeadlineMs / 1000));
        QByteArray output, errors;
        // One run gets 30 seconds at most, even under a longer deadline.
        switch (RunPing(Host, std::min(left(), 30000), Cancel, output, errors)) {
        case TRun::Replied:
            // Status 0 is not enough: Windows' ping can also end with 0 when a router answers that
            // the host is unreachable. Such a run uses up an attempt but adds no failure and no
            // pause.
            if (output.contains(marker))
                return true;
            LogWarning(QStringLiteral("ping ") + PingArguments(Host).join(QLatin1Char(' ')));
            LogWarning(QString::fromLocal8Bit(output));
            break;
        case TRun::Unresolved: {
            // Asking again would only repeat the lookup's wait.
            const QString why = QString::fromLocal8Bit(errors).trimmed();
            LogErrorFmt("PING %s 失败：%s", Host.toUtf8().constData(), why.toUtf8().constData());
            return giveUp(QStringLiteral("主机名 %1 无法解析（%2）").arg(Host, why));
        }
        case TRun::Cancelled:
            return giveUp(QStringLiteral("已取消"));
        case TRun::TimedOut:
            LogErrorFmt("PING %s 在 %d 秒内没有结束（主机名解析或网络没有应答）", Host.toUtf8().constData(),
                        DeadlineMs / 1000);
            return giveUp(
                QStringLiteral("%1 秒内没有应答（主机名解析或网络没有应答）").arg(DeadlineMs / 1000));
        case TRun::Failed:
            ++failures;
            LogErrorFmt("PING %s 第%d次失败", Host.toUtf8().constData(), failures);
            // The count is not reset between runs: with Attempts 20, the tenth failed run ends the
            // check even if others in between ended with status 0.
            if (failures == 10)
                return giveUp(QStringLiteral("连续 %1 次没有应答").arg(failures));
            // The flag may have been set just as ping ended by itself; checking here avoids
            // sleeping through the pause first.
            if (Cancel && Cancel->load())
                return giveUp(QStringLiteral("已取消"));
            // The pause must not outlast the deadline: with 200 ms left it lasts 200. The lower
            // bound of 0 matters because Pause casts to unsigned, where a negative value would
            // become an enormous sleep.
            Pause(std::max(0, std::min(500, left())));
            break;
        }
        --Attempts;
    }
    return giveUp(QStringLiteral("%1 次都没有应答").arg(failures));
}

void SetPingPause(std::function<void(int Milliseconds)> Pause) {
    PauseHook() = std::move(Pause);
}
