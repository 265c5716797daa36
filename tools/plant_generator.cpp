// Demo-plant generator: the machines of seven workrooms, the floor plans of the six that have
// none built into the program, and per-minute climate samples of every planned machine over a
// time range ending now, as tab-separated files for LOAD DATA (and each plan as the CSV file an
// administrator imports). Deterministic for a seed: the same seed and range give the same bytes.
//
//   zudazu_plant_generator --out DIR [--seed N] [--days D] [--to "yyyy-MM-dd hh:mm"]
//                          [--interval-minutes M] [--workroom NAME ...] [--hot MACHINE=DEGC]
//
// --workroom limits the samples to those workrooms (the machines and plans are always written).
// --hot gives that machine's samples that temperature, in air of the same absolute humidity (a
// machine running hot, as the demo's feeder pushes one to show an excursion).
//
// The climate: a daily swing (warmest mid-afternoon), a gradient along each hall and across its
// two rows, a warm spot near 三车间's aisle, each hall a little warmer or cooler, and noise. Some
// machines fall silent for hours, one of 三车间 stays silent for the last day, and about one
// sample in 200 carries a temperature of 0 (a sensor drop-out the readings query leaves out).
// 三车间's samples do not depend on the other halls: they stay what they were before those had any.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include "model/climate.h"
#include "model/room_plan.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A small stateless hash: the same inputs give the same noise, whatever order rows are made in.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

double Unit(uint64_t Seed, uint64_t A, uint64_t B, uint64_t Salt) {
    return static_cast<double>(Mix(Seed ^ Mix(A * 1000003 + Mix(B * 7919 + Salt))) >> 11) /
           9007199254740992.0;
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

File Open(const QString& Path) {
    File f(std::fopen(QFile::encodeName(Path).constData(), "wb"));
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(Path));
        std::exit(1);
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("out"), QStringLiteral("Output directory."), QStringLiteral("dir")},
        {QStringLiteral("seed"), QStringLiteral("Seed (default 1)."), QStringLiteral("n"),
         QStringLiteral("1")},
        {QStringLiteral("days"), QStringLiteral("Days of samples (default 7)."), QStringLiteral("d"),
         QStringLiteral("7")},
        {QStringLiteral("to"), QStringLiteral("Last sample time (default: now)."), QStringLiteral("time")},
        {QStringLiteral("interval-minutes"), QStringLiteral("Minutes between samples (default 1)."),
         QStringLiteral("m"), QStringLiteral("1")},
        {QStringLiteral("workroom"), QStringLiteral("Samples of this workroom only (repeatable)."),
         QStringLiteral("name")},
        {QStringLiteral("hot"), QStringLiteral("This machine's samples at this temperature."),
         QStringLiteral("machine=degC")},
    });
    parser.process(app);
    if (!parser.isSet(QStringLiteral("out"))) {
        std::fprintf(stderr, "--out DIR is required\n");
        return 2;
    }
    const QString out = parser.value(QStringLiteral("out"));
    QDir().mkpath(out);
    const uint64_t seed = parser.value(QStringLiteral("seed")).toULongLong();
    const double days = parser.value(QStringLiteral("days")).toDouble();
    const int interval = std::max(1, parser.value(QStringLiteral("interval-minutes")).toInt());
    QDateTime to =
        parser.isSet(QStringLiteral("to"))
            ? QDateTime::fromString(parser.value(QStringLiteral("to")), QStringLiteral("yyyy-MM-dd hh:mm"))
            : QDateTime::currentDateTime();
    if (!to.isValid() || days <= 0) {
        std::fprintf(stderr, "bad --to or --days\n");
        return 2;
    }
    to.setTime(QTime(to.time().hour(), to.time().minute()));
    const QString hotMachine = parser.value(QStringLiteral("hot")).section(QLatin1Char('='), 0, 0);
    bool hotOk = hotMachine.isEmpty();
    const double hotTemp = parser.value(QStringLiteral("hot")).section(QLatin1Char('='), 1).toDouble(&hotOk);
    if (!hotMachine.isEmpty() && (!hotOk || hotTemp < 0 || hotTemp > 80)) {
        std::fprintf(stderr, "bad --hot, give MACHINE=DEGC\n");
        return 2;
    }
    const qint64 minutes = static_cast<qint64>(days * 1440);
    const QDateTime from = to.addSecs(-60 * (minutes - 1));

    // ---- machines: covering machines of seven workrooms, and machines of other classes ----
    File machines = Open(out + QStringLiteral("/machines.tsv"));
    const QString halls[] = {QStringLiteral("A.一车间"), QStringLiteral("A.二车间"),
                             QStringLiteral("B.三车间"), QStringLiteral("B.四车间"),
                             QStringLiteral("C.五车间"), QStringLiteral("C.六车间"),
                             QStringLiteral("C.七车间")};
    // The halls' plans (三车间's is the program's own): different sizes and counts, 四车间 with an
    // aisle across both rows.
    struct Hall {
        int Index;
        int Pairs, Width, Length, LeftX, RightX, AisleAfter, Aisle;
        double Warmer; // degC over 三车间's climate
    };
    const Hall planned[] = {
        {0, 20, 24000, 48000, 7000, 17000, -1, 0, -1.5},     {1, 12, 18000, 30000, 5500, 12500, -1, 0, 0.8},
        {3, 36, 36000, 100000, 10000, 26000, 17, 6000, 1.8}, {4, 24, 30000, 70000, 9000, 21000, -1, 0, -0.6},
        {5, 16, 22000, 44000, 6500, 15500, -1, 0, -2.2},     {6, 28, 32000, 84000, 9500, 22500, -1, 0, 2.6},
    };
    struct Sampled {
        QString Number;
        bool Left;
        double Along; // 0 at the near wall, 1 at the far one
        double Aisle; // closeness to the hall's warm spot
        int Key;      // the noise's machine key: 三车间's own indices stay 0 .. 119
        double Warmer;
    };
    std::vector<Sampled> sampled;
    const QStringList only = parser.values(QStringLiteral("workroom"));
    const auto wanted = [&](const QString& Position) {
        return only.isEmpty() || only.contains(Position.mid(2));
    };
    File plans = Open(out + QStringLiteral("/plans.tsv"));
    File planMachines = Open(out + QStringLiteral("/plan_machines.tsv"));
    QDir().mkpath(out + QStringLiteral("/plans"));
    for (int h = 0; h < 7; ++h) {
        TRoomPlan plan;
        const Hall* hall = nullptr;
        for (const Hall& p : planned)
            if (p.Index == h)
                hall = &p;
        if (hall) {
            plan.Workroom = halls[h].mid(2);
            plan.Width = hall->Width;
            plan.Length = hall->Length;
            plan.LeftX = hall->LeftX;
            plan.RightX = hall->RightX;
            const int gap = 2500;
            const int pitch = (hall->Length - 2 * gap - hall->Aisle) / (hall->Pairs - 1);
            for (int k = 0; k < hall->Pairs; ++k) {
                const int y =
                    gap + k * pitch + (k > hall->AisleAfter && hall->AisleAfter >= 0 ? hall->Aisle : 0);
                plan.Machines.push_back({QString::asprintf("BF%d%03d", h + 1, k + 1), true, y});
                plan.Machines.push_back(
                    {QString::asprintf("BF%d%03d", h + 1, 2 * hall->Pairs - k), false, y});
            }
            if (const QString refusal = PlanRefusal(plan); !refusal.isEmpty()) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(plan.Workroom), qPrintable(refusal));
                return 1;
            }
            plan.Revision = 1;
            plan.SavedBy = QStringLiteral("demo");
            std::fprintf(plans.get(), "%s\t1\tdemo\t%s\t%d\t%d\t%d\t%d\n", plan.Workroom.toUtf8().constData(),
                         qPrintable(to.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))), plan.Width,
                         plan.Length, plan.LeftX, plan.RightX);
            File csv = Open(out + QStringLiteral("/plans/") + plan.Workroom + QStringLiteral(".csv"));
            const QByteArray text = PlanFileText(plan);
            std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), csv.get());
        } else {
            BuiltInPlan(halls[h].mid(2), plan);
        }
        for (const TPlanMachine& m : plan.Machines) {
            std::fprintf(machines.get(), "%s\t包覆机\t%s\n", qPrintable(m.Name),
                         halls[h].toUtf8().constData());
            if (hall)
                std::fprintf(planMachines.get(), "%s\t%s\t%d\t%d\n", plan.Workroom.toUtf8().constData(),
                             qPrintable(m.Name), m.LeftRow ? 1 : 0, m.Y);
        }
        if (!wanted(halls[h]))
            continue;
        if (!hall) {
            // 三车间 in its own order and keys: machine i at the place its samples always had.
            for (int i = 0; i < 120; ++i) {
                const bool left = i < 60;
                const double along = left ? (i + 0.5) / 60 : (119 - i + 0.5) / 60;
                sampled.push_back({QStringLiteral("BF3%1").arg(i + 1, 3, 10, QLatin1Char('0')), left, along,
                                   std::exp(-std::pow((along - 0.54) / 0.06, 2)), i, 0});
            }
            continue;
        }
        int n = 0;
        for (const TPlanMachine& m : plan.Machines)
            sampled.push_back({m.Name, m.LeftRow, static_cast<double>(m.Y) / plan.Length, 0,
                               1000 * (h + 1) + n++, hall->Warmer});
    }
    for (int i = 1; i <= 12; ++i) {
        std::fprintf(machines.get(), "LT%04d\t络筒机\tB.三车间\n", i);
        std::fprintf(machines.get(), "JT%04d\t加弹机\tD.加弹车间\n", i);
    }

    // ---- samples of 三车间, machine by machine (the order of the readings index) ----
    std::vector<char> buffer(1 << 20); // outlives the file, which flushes it when closed
    File readings = Open(out + QStringLiteral("/readings.tsv"));
    std::setvbuf(readings.get(), buffer.data(), _IOFBF, buffer.size());
    const double kPi = 3.14159265358979323846;
    const qint64 fromSecs = from.toSecsSinceEpoch();
    // Local time of every sample minute, worked out once for all machines.
    struct Minute {
        char Text[20];
        double Hour;
    };
    std::vector<Minute> times(static_cast<size_t>(minutes));
    for (qint64 m = 0; m < minutes; ++m) {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(fromSecs + m * 60);
        std::snprintf(times[m].Text, sizeof times[m].Text, "%s",
                      qPrintable(t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
        times[m].Hour = t.time().hour() + t.time().minute() / 60.0;
    }
    qint64 rows = 0;
    for (const Sampled& machine : sampled) {
        const int i = machine.Key;
        const bool left = machine.Left;
        const double along = machine.Along;
        const double aisle = machine.Aisle;
        const double machineBias = (Unit(seed, i, 0, 1) - 0.5) * 0.8 + machine.Warmer;
        const bool silentLastDay = i == 47;
        const bool hot = !hotMachine.isEmpty() && machine.Number == hotMachine;
        const QByteArray numberText = machine.Number.toLatin1();
        const char* number = numberText.constData();
        for (qint64 m = 0; m < minutes; m += interval) {
            const qint64 secs = fromSecs + m * 60;
            if (silentLastDay && m >= minutes - 1440)
                continue;
            // Outages: in each six-hour block a machine may be silent for its first hours.
            const qint64 block = m / 360;
            if (Unit(seed, i, static_cast<uint64_t>(block), 2) < 0.04 && (m % 360) < 150)
                continue;
            const double hour = times[m].Hour;
            const double dayIndex = std::floor((secs - fromSecs) / 86400.0);
            const double daily = std::sin(2 * kPi * (hour - 9) / 24); // warmest at 15:00
            const double weather = (Unit(seed, 0, static_cast<uint64_t>(dayIndex), 3) - 0.5) * 2;
            const double noise = (Unit(seed, i, static_cast<uint64_t>(m), 4) - 0.5) * 0.4;
            double temp = 28 + 3.2 * daily + 1.2 * weather + 3.0 * along - (left ? 0.0 : 1.4) + 2.2 * aisle +
                          machineBias + noise;
            double rh = 64 - 7 * daily - 2.5 * weather - 5 * along + (left ? 0.0 : 3) - 4 * aisle +
                        (Unit(seed, i, static_cast<uint64_t>(m), 5) - 0.5) * 1.2;
            rh = std::clamp(rh, 30.0, 95.0);
            if (hot) {
                rh *= Climate::SaturatedDensity<double>(temp) /
                      Climate::SaturatedDensity<double>(hotTemp + noise);
                temp = hotTemp + noise;
            }
            if (Unit(seed, i, static_cast<uint64_t>(m), 6) < 0.005)
                temp = 0; // sensor drop-out
            std::fprintf(readings.get(), "%s\t%s\t%.2f\t%.2f\n", number, times[m].Text, temp, rh);
            ++rows;
        }
    }
    std::printf("%lld samples from %s to %s\n", static_cast<long long>(rows),
                qPrintable(from.toString(QStringLiteral("yyyy-MM-dd hh:mm"))),
                qPrintable(to.toString(QStringLiteral("yyyy-MM-dd hh:mm"))));
    return 0;
}
