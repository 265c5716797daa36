// One drawing's database and computation work: LoadReadings of 三车间 at 960 x 1000 against
// the demo plant's per-minute samples, each iteration a different time (so the query runs
// every time). Needs the private server that ./run bench starts and fills.

#include "data/dm.h"
#include "model/work_room_layout.h"
#include "bench_common.h"
#include "support/thread_pool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_LoadReadings(benchmark::State& state) {
    UseProcessPool();
    const unsigned port = qEnvironmentVariable("ZUDAZU_DB_PORT").toUInt();
    if (port == 0) {
        state.SkipWithError("no database server (run through ./run bench)");
        return;
    }
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const QString cnf = home.path() + QStringLiteral("/zudazu.cnf");
    {
        QFile f(cnf);
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("[AppDB]\nhost=127.0.0.1\nport=%1\npassword=%2\n[ErpDB]\nhost=127.0.0.1\n")
                    .arg(port)
                    .arg(qEnvironmentVariable("ZUDAZU_DB_APP_PASSWORD"))
                    .toUtf8());
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    qputenv("ZUDAZU_DB_CONFIG", cnf.toUtf8());
    QDir().mkpath(home.path() + QStringLiteral("/Varnholt/zudazu"));

    TfmDM dm;
    dm.ApplyConnectionSettings();
    dm.AppDB.Open();
    TDateTime last = 0;
    {
        auto q = dm.NewQuery(true);
        q->SetSQL(QStringLiteral("select max(rec_time), count(*) from machine_running_rec"));
        q->Open();
        last = q->AsFloat(0);
        state.counters["samples"] = static_cast<double>(q->AsInteger(1));
    }
    TWorkRoomMachineLayout layout;
    layout.SetWorkroom(QStringLiteral("三车间"), 960, 1000);
    int k = 0;
    for (auto _ : state) {
        layout.LoadedTime = 0;
        // Steps of 37 minutes back through the last twenty days.
        const TDateTime t = last - (1 + (k++ % 778)) * 37.0 / 1440;
        if (!layout.LoadReadings(t)) {
            state.SkipWithError("no readings: fill the plant first");
            break;
        }
        benchmark::DoNotOptimize(layout.TempGrid.data());
    }
}

} // namespace

BENCHMARK(BM_LoadReadings)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
