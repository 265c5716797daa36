/*
 * Keeps the difference between the database server's clock and the PC's as whole milliseconds in
 * an atomic. NoteServerClock measures it, PlantNow adds it to the PC's time, and the text
 * functions treat up to a minute as no difference.
 */
#include "support/plant_clock.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr qint64 kMinuteMs = 60000;

std::atomic<qint64> gOffsetMs{0};
std::atomic<bool> gKnown{false};

} // namespace

TDateTime PlantNow() {
    return Now() + static_cast<double>(gOffsetMs.load()) / kMsPerDay;
}

void NoteServerClock(TDateTime Server, TDateTime Before, TDateTime After) {
    // now() drops the fraction of its second: the middle of that second, against the middle of
    // the round trip.
    const double server = Server + 500.0 / kMsPerDay;
    const double pc = Before + (After - Before) / 2;
    // With Server 12:00:10, Before 12:00:00.4 and After 12:00:00.6, this is 10.5 s - 0.5 s = 10000
    // ms.
    gOffsetMs.store(std::llround((server - pc) * kMsPerDay));
    // Stored after the offset, so that a thread that sees the clock as known for the first time
    // also finds its offset.
    gKnown.store(true);
}

double ServerClockOffset() {
    return static_cast<double>(gOffsetMs.load()) / kMsPerDay;
}

bool ServerClockKnown() {
    return gKnown.load();
}

void ForgetServerClock() {
    gOffsetMs.store(0);
    gKnown.store(false);
}

QString ClockOffsetText(double Offset) {
    if (std::llabs(std::llround(Offset * kMsPerDay)) <= kMinuteMs)
        return QString();
    // The sign is left to the wording below; an offset of 90 minutes reads "1 小时 30 分钟", one of
    // 120 "2 小时".
    const qint64 minutes = std::llround(std::abs(Offset) * 1440.0);
    const QString amount = minutes < 60 ? QStringLiteral("%1 分钟").arg(minutes)
                           : minutes % 60 == 0
                               ? QStringLiteral("%1 小时").arg(minutes / 60)
                               : QStringLiteral("%1 小时 %2 分钟").arg(minutes / 60).arg(minutes % 60);
    // The server ahead of the PC: the PC's clock is slow.
    return QStringLiteral("本机时钟比数据库服务器%1 %2")
        .arg(Offset > 0 ? QStringLiteral("慢") : QStringLiteral("快"), amount);
}

bool ClockOffsetsDiffer(double A, double B) {
    return std::abs(A - B) * kMsPerDay > kMinuteMs;
}
