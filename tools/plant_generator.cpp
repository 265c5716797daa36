// Demo-plant generator: the machines of seven workrooms and per-minute climate samples of the
// 120 covering machines of 三车间 over a time range ending now, as tab-separated files for
// LOAD DATA. Deterministic for a seed: the same seed and range give the same bytes.
//
//   zudazu_plant_generator --out DIR [--seed N] [--days D] [--to "yyyy-MM-dd hh:mm"]
//                          [--interval-minutes M]
//
// The climate: a daily swing (warmest mid-afternoon), a gradient along the hall and across its
// two rows, a warm spot near the aisle, and noise. Some machines fall silent for hours, one
// stays silent for the last day, and about one sample in 200 carries a temperature of 0 (a
// sensor drop-out the readings query leaves out).

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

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

struct Machine {
    const char* Number;
    const char* Class;
    const char* Position;
};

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
    const qint64 minutes = static_cast<qint64>(days * 1440);
    const QDateTime from = to.addSecs(-60 * (minutes - 1));

    // ---- machines: covering machines of seven workrooms, and machines of other classes ----
    File machines = Open(out + QStringLiteral("/machines.tsv"));
    const char* halls[] = {"A.一车间", "A.二车间", "B.三车间", "B.四车间",
                           "C.五车间", "C.六车间", "C.七车间"};
    for (int h = 0; h < 7; ++h) {
        const int count = h == 2 ? 120 : 24;
        for (int i = 1; i <= count; ++i)
            std::fprintf(machines.get(), "BF%d%03d\t包覆机\t%s\n", h + 1, i, halls[h]);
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
    for (int i = 0; i < 120; ++i) {
        const bool left = i < 60;
        // Position along the hall, 0 at the near wall, 1 at the far one.
        const double along = left ? (i + 0.5) / 60 : (119 - i + 0.5) / 60;
        const double aisle = std::exp(-std::pow((along - 0.54) / 0.06, 2)); // warm spot near the aisle
        const double machineBias = (Unit(seed, i, 0, 1) - 0.5) * 0.8;
        const bool silentLastDay = i == 47;
        char number[16];
        std::snprintf(number, sizeof number, "BF3%03d", i + 1);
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
