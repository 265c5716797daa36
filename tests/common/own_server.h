#pragma once
// A private database server of a test's own, for the faults that the shared one must not see:
// stopped, restarted on the same port, paused (SIGSTOP) and resumed. Started in the
// constructor; stopped (resumed first) in the destructor, however the test ends. The server is
// a process of this machine's own system, driven by tools/private_db.sh and by signals: a
// Windows build has no such server, and its fixtures skip (ZUDAZU_SKIP_WITHOUT_OWN_SERVER).

#include "common/stopped_process.h"
#include "common/test_db.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#ifdef Q_OS_WIN
#define ZUDAZU_SKIP_WITHOUT_OWN_SERVER()                                                                     \
    GTEST_SKIP() << "needs a private server of the test's own (stopped, paused by signals): Linux only"
#else
#define ZUDAZU_SKIP_WITHOUT_OWN_SERVER() (void)0
#endif

class TOwnServer {
public:
    TOwnServer() {
#ifdef Q_OS_WIN
        return;
#endif
        Start();
        QFile env(FDir.path() + QStringLiteral("/env"));
        if (!env.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "own server: no env file";
            return;
        }
        for (const QByteArray& line : env.readAll().split('\n')) {
            const QList<QByteArray> kv = line.split('=');
            if (kv.size() != 2)
                continue;
            if (kv[0] == "ZUDAZU_DB_PORT")
                Db.Port = kv[1].toUInt();
            else if (kv[0] == "ZUDAZU_DB_SOCKET")
                Db.Socket = QString::fromUtf8(kv[1]);
            else if (kv[0] == "ZUDAZU_DB_APP_PASSWORD")
                Db.AppPassword = QString::fromUtf8(kv[1]);
            else if (kv[0] == "ZUDAZU_DB_ERP_PASSWORD")
                Db.ErpPassword = QString::fromUtf8(kv[1]);
        }
    }
    ~TOwnServer() {
#ifndef Q_OS_WIN
        Resume();
        Run(QStringLiteral("stop"));
#endif
    }
    TOwnServer(const TOwnServer&) = delete;
    TOwnServer& operator=(const TOwnServer&) = delete;

    // Creating a data directory now and then fails on a loaded machine: it is tried again from
    // nothing, and the installer's log is shown if it never works.
    void Start() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (Run(QStringLiteral("start")) == 0)
                return;
            Run(QStringLiteral("stop"));
            QDir(FDir.path() + QStringLiteral("/data")).removeRecursively();
        }
        QFile log(FDir.path() + QStringLiteral("/install.log"));
        log.open(QIODevice::ReadOnly);
        FAIL() << "own server did not start: " << log.readAll().toStdString();
    }
    void Stop() {
        ASSERT_EQ(Run(QStringLiteral("stop")), 0);
    }
    void Pause() {
        FPid = Run(QStringLiteral("pid"), true);
        ASSERT_GT(FPid, 0);
#ifndef Q_OS_WIN
        ::kill(FPid, SIGSTOP);
        // kill() returns once the stop is queued; a server thread that is already awake may
        // still answer one more statement. Wait until every thread says it is stopped.
        ASSERT_TRUE(WaitUntilAllThreadsStopped(FPid)) << "server " << FPid << " did not stop within 10 s";
#endif
    }
    void Resume() {
#ifndef Q_OS_WIN
        if (FPid > 0)
            ::kill(FPid, SIGCONT);
#endif
        FPid = 0;
    }

    TTestDb Db;
    // The server's folder (tools/private_db.sh's DIR).
    QString Dir() const {
        return FDir.path();
    }

private:
    // Runs tools/private_db.sh; its exit code, or with Output the number it printed.
    int Run(const QString& Command, bool Output = false) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("/bin/bash"),
                {QStringLiteral(ZUDAZU_TEST_SOURCE_DIR "/../tools/private_db.sh"), Command, FDir.path()});
        p.waitForFinished(60000);
        if (Output)
            return p.readAllStandardOutput().trimmed().toInt();
        return p.exitCode();
    }

    QTemporaryDir FDir;
    int FPid = 0;
};
