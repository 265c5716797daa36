#pragma once
// Whether a process stopped by SIGSTOP is stopped for good: kill() returns once the stop is
// queued, and a thread of the process that is already awake may still answer one more request.
// Linux only (it reads /proc).

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>

// True once every thread under /proc/<Pid>/task is in state T (stopped) or t (traced); false
// when that has not happened within TimeoutMs.
inline bool WaitUntilAllThreadsStopped(qint64 Pid, int TimeoutMs = 10000) {
    QElapsedTimer waited;
    waited.start();
    const QString tasks = QStringLiteral("/proc/%1/task").arg(Pid);
    while (waited.elapsed() < TimeoutMs) {
        bool all = true;
        const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& t : threads) {
            QFile stat(tasks + QLatin1Char('/') + t + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue; // the thread ended
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            const char state = close >= 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
            all = all && (state == 'T' || state == 't');
        }
        if (all && !threads.isEmpty())
            return true;
        QThread::msleep(5);
    }
    return false;
}
