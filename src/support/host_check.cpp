#include "support/host_check.h"

#include "support/run_log.h"

#include <QProcess>
#include <QThread>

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

// Runs ping once: true when it started and ended with status 0; Output gets its standard output.
bool RunPing(const QString& Host, QByteArray& Output) {
    QProcess ping;
#ifdef Q_OS_WIN
    ping.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#endif
    ping.setProcessChannelMode(QProcess::SeparateChannels);
    ping.setStandardInputFile(QProcess::nullDevice());
    ping.start(QStringLiteral("ping"), PingArguments(Host));
    if (!ping.waitForStarted())
        return false;
    // ping waits a second for the reply; the margin covers a slow name lookup.
    if (!ping.waitForFinished(30000)) {
        ping.kill();
        ping.waitForFinished();
        return false;
    }
    Output = ping.readAllStandardOutput();
    return ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0;
}

} // namespace

QStringList PingArguments(const QString& Host) {
#ifdef Q_OS_WIN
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

bool PingHost(const QString& Host, int Attempts) {
    if (Attempts <= 0)
        return false;
    if (Host.startsWith(QLatin1Char('-'))) {
        LogErrorFmt("PING %s 主机名不能以“-”开头", Host.toUtf8().constData());
        return false;
    }
    const QByteArray marker = PingReplyMarker().toLatin1();
    int failures = 0;
    while (Attempts > 0) {
        QByteArray output;
        if (RunPing(Host, output)) {
            if (output.contains(marker))
                return true;
            LogWarning(QStringLiteral("ping ") + PingArguments(Host).join(QLatin1Char(' ')));
            LogWarning(QString::fromLocal8Bit(output));
        } else {
            ++failures;
            LogErrorFmt("PING %s 第%d次失败", Host.toUtf8().constData(), failures);
            if (failures == 10)
                return false;
            Pause(500);
        }
        --Attempts;
    }
    return false;
}

void SetPingPause(std::function<void(int Milliseconds)> Pause) { PauseHook() = std::move(Pause); }
