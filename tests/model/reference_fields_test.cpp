// The field computation against committed reference data: fixed readings of 三车间 (some
// machines silent, some grids tiny) with the grids the program computed for them, in the
// render's CSV form (x, y, temperature, relative and absolute humidity). A refactor of the
// fields must reproduce them to 1e-13 (the grids are stored as double since they were made).
//
// ZUDAZU_WRITE_REFERENCE=1 writes the CSV files anew instead (only when the computation is
// meant to change).

#include "model/work_room_layout.h"

#include "common/qt_print.h"
#include "support/thread_pool.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

const QString kDir = QStringLiteral(ZUDAZU_TEST_SOURCE_DIR "/data/reference/");

// One input file: the grid size to compute and the machines that have a reading, as name,
// temperature and relative humidity. Machines not listed stay silent.
struct TReadingSet {
    int Width = 0, Height = 0;
    std::vector<std::tuple<QString, double, double>> Readings;
};

// Reads "grid W H" and "machine T RH" lines, skipping blank ones and those starting with #. Fields
// are split at each single space, so a doubled space would shift the values. If the file cannot be
// opened, the failure is recorded and an empty set comes back.
TReadingSet ReadSet(const QString& Path) {
    TReadingSet set;
    QFile f(Path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Path.toStdString();
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts[0] == QLatin1String("grid"))
            set.Width = parts[1].toInt(), set.Height = parts[2].toInt();
        else
            set.Readings.emplace_back(parts[0], parts[1].toDouble(), parts[2].toDouble());
    }
    return set;
}

QByteArray CsvLine(int X, int Y, double T, double RH) {
    // Two ints of at most 11 characters, three doubles of at most 24, four commas and the newline
    // make 99, so the line is not cut. 17 significant digits bring a double back exactly, which
    // keeps the text from using up the tolerance.
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%d,%d,%.17g,%.17g,%.17g\n", X, Y, T, RH,
                                TWorkRoomMachineLayout::AbsoluteHumidity(T, RH));
    return QByteArray(line, n);
}

} // namespace

TEST(ReferenceFields, GridsMatchTheCommittedReference) {
    // Declared before the layouts, so the threads outlive every layout that computes on them.
    TProcThreadPoolLifetime pool(4);
    const QStringList sets = QDir(kDir).entryList({QStringLiteral("fields_*.txt")}, QDir::Files, QDir::Name);
    // Without this, a wrong directory would give an empty list and the test would pass having
    // compared nothing.
    ASSERT_GE(sets.size(), 4);
    // Only whether the variable is set counts: an empty value or 0 also switches to writing.
    const bool write = qEnvironmentVariableIsSet("ZUDAZU_WRITE_REFERENCE");
    for (const QString& name : sets) {
        const TReadingSet set = ReadSet(kDir + name);
        TWorkRoomMachineLayout layout;
        layout.SetWorkroom(QStringLiteral("三车间"), set.Width, set.Height);
        for (const auto& [machine, t, rh] : set.Readings)
            ASSERT_GE(layout.SetReading(machine, t, rh, TWorkRoomMachineLayout::AbsoluteHumidity(t, rh)), 0);
        // Comes after all readings are set and before GetValuesAt, which reads the computed
        // fields.
        layout.OnCompute(&layout);
        const QString csv = kDir + QString(name).replace(QStringLiteral(".txt"), QStringLiteral(".csv"));
        if (write) {
            // The file takes its final name only at commit, so a run that stops half way leaves
            // the old reference in place.
            QSaveFile out(csv);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("x,y,temperature,relative_humidity,absolute_humidity\n");
            for (int y = 0; y < set.Height; ++y)
                for (int x = 0; x < set.Width; ++x) {
                    double t, rh;
                    layout.GetValuesAt(QPoint(x, y), t, rh);
                    out.write(CsvLine(x, y, t, rh));
                }
            ASSERT_TRUE(out.commit());
            // A set just written is not compared, so a writing run says nothing about the fields.
            continue;
        }
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << csv.toStdString();
        QList<QByteArray> lines = f.readAll().split('\n');
        // The header and the empty piece after the last newline add two: a 2 by 2 grid gives 1 + 4
        // + 1 = 6.
        ASSERT_EQ(lines.size(), set.Width * set.Height + 2) << name.toStdString();
        EXPECT_EQ(lines.takeFirst(), QByteArray("x,y,temperature,relative_humidity,absolute_humidity"));
        double worst = 0;
        for (int i = 0; i < set.Width * set.Height; ++i) {
            const QList<QByteArray> cells = lines[i].split(',');
            ASSERT_EQ(cells.size(), 5);
            // The position comes from the line itself, so the order of the lines does not matter.
            const int x = cells[0].toInt(), y = cells[1].toInt();
            double t, rh;
            layout.GetValuesAt(QPoint(x, y), t, rh);
            // Keeps the largest of all differences, so a failure is reported once per set with its
            // size instead of once per cell.
            worst =
                std::max({worst, std::fabs(t - cells[2].toDouble()), std::fabs(rh - cells[3].toDouble()),
                          std::fabs(TWorkRoomMachineLayout::AbsoluteHumidity(t, rh) - cells[4].toDouble())});
        }
        EXPECT_LE(worst, 1e-13) << name.toStdString();
    }
}
