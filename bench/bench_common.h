#pragma once
// What the benchmarks share: the application object, the process-wide pool, a connected data
// module on the private server that ./run bench starts and fills, and the window showing that
// plant's 三车间.

#include "app/main_form.h"
#include "common/window_wait.h"
#include "data/dm.h"
#include "support/thread_pool.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSignalBlocker>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// The one application object of the benchmark binary, on the offscreen platform unless
// QT_QPA_PLATFORM names another (xcb under Xvfb: the window benchmarks on a real display). Made
// by the first benchmark that needs it; the benchmark's main ends it before the process's exit
// handlers run (destroyed among them, it took Qt's input devices down after their registry).
inline std::unique_ptr<QApplication>& BenchAppObject() {
    static std::unique_ptr<QApplication> app;
    return app;
}
inline QApplication& BenchApp() {
    static int argc = 1;
    static char name[] = "zudazu_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) // a real display when asked for
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!BenchAppObject())
        BenchAppObject() = std::make_unique<QApplication>(argc, argv);
    return *BenchAppObject();
}

inline void UseProcessPool() {
    static TProcThreadPoolLifetime pool;
}

// A data module connected to the bench server, with its per-user files in a temporary folder;
// nullptr (and the benchmark skipped) without a server.
struct TBenchDatabase {
    QTemporaryDir Home;
    std::unique_ptr<TfmDM> DM;
    TDateTime LastSample = 0;
    double Samples = 0;

    explicit TBenchDatabase(benchmark::State& State) {
        const unsigned port = qEnvironmentVariable("ZUDAZU_DB_PORT").toUInt();
        if (port == 0) {
            State.SkipWithError("no database server (run through ./run bench)");
            return;
        }
        qputenv("XDG_DATA_HOME", Home.path().toUtf8());
        QDir().mkpath(Home.path() + QStringLiteral("/Varnholt/zudazu"));
        const QString cnf = Home.path() + QStringLiteral("/zudazu.cnf");
        QFile f(cnf);
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("[AppDB]\nhost=127.0.0.1\nport=%1\npassword=%2\n[ErpDB]\nhost=127.0.0.1\n")
                    .arg(port)
                    .arg(qEnvironmentVariable("ZUDAZU_DB_APP_PASSWORD"))
                    .toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        qputenv("ZUDAZU_DB_CONFIG", cnf.toUtf8());
        DM = std::make_unique<TfmDM>();
        DM->ApplyConnectionSettings();
        DM->AppDB.Open();
        auto q = DM->NewQuery(true);
        q->SetSQL(QStringLiteral("select max(rec_time), count(*) from machine_running_rec"));
        q->Open();
        LastSample = q->AsFloat(0);
        Samples = static_cast<double>(q->AsInteger(1));
    }
    // The k-th time of the benchmark: steps of 37 minutes back through the last twenty days.
    TDateTime Time(int K) const { return LastSample - (1 + (K % 778)) * 37.0 / 1440; }
};
