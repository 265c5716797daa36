/*
 * Converts between day serials counted from 1899-12-30 and Qt's date-times, and supplies the
 * current time. Both directions keep one sign rule: the whole part counts days, while the size of
 * the fraction is the time of day. Now uses the same conversion unless SetClock has installed a
 * replacement.
 */
#include "support/date_time.h"

#include <QRegularExpression>

#include <atomic>
#include <cmath>
#include <mutex>

namespace {
constexpr double kMsPerDay = 86400000.0;
const QDate kEpoch(1899, 12, 30);
} // namespace

QDateTime DateTimeToQDateTime(TDateTime Value) {
    const double days = std::trunc(Value);
    // The fraction's sign is dropped: -1.25 gives days -1 and 21600000 ms, which is 1899-12-29
    // 06:00.
    qint64 ms = std::llround(std::fabs(Value - days) * kMsPerDay);
    qint64 wholeDays = static_cast<qint64>(days);
    if (ms >= static_cast<qint64>(kMsPerDay)) { // rounding reached the next midnight
        ms -= static_cast<qint64>(kMsPerDay);
        ++wholeDays;
    }
    return QDateTime(kEpoch.addDays(wholeDays), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

// No carry at midnight is needed here, since a rounded 86400000 ms simply adds up to the next day.
// -1.25 gives -86400000 + 21600000 = -64800000.
qint64 WallClockMs(TDateTime Value) {
    const double days = std::trunc(Value);
    const qint64 ms = std::llround(std::fabs(Value - days) * kMsPerDay);
    const qint64 wholeDays = static_cast<qint64>(days);
    // The fraction runs forward from midnight also before 1899-12-30 (see DateTimeToQDateTime).
    return wholeDays * static_cast<qint64>(kMsPerDay) + ms;
}

TDateTime QDateTimeToDateTime(const QDateTime& Value) {
    return CalendarDateTime(Value.date(), Value.time());
}

TDateTime CalendarDateTime(const QDate& Date, const QTime& Time) {
    const double days = static_cast<double>(kEpoch.daysTo(Date));
    const double fraction = Time.msecsSinceStartOfDay() / kMsPerDay;
    // Before the epoch the time of day is subtracted, to keep the sign rule: day -1 at 06:00
    // becomes -1.25, not -0.75.
    return days >= 0 ? days + fraction : days - fraction;
}

namespace {
// A test's clock, read by every thread that stamps something (the keep-alive's, the worker's):
// set and read under a lock, and not even that while no test has set one.
std::atomic<bool> gClockSet{false};
std::mutex gClockLock;
std::function<TDateTime()> gClock;
} // namespace

TDateTime MinuteOf(TDateTime Time) {
    // The 1e-7 of a minute (6 microseconds) absorbs floating-point error: 600.99999995 minutes
    // gives 601, not 600.
    return std::floor(Time * 1440.0 + 1e-7) / 1440.0;
}

TDateTime Now() {
    if (gClockSet.load()) {
        std::function<TDateTime()> clock;
        {
            const std::lock_guard<std::mutex> lock(gClockLock);
            clock = gClock;
        }
        // The clock may have been removed between the flag's check and the lock. The copy is
        // called outside the lock, so a clock may itself call SetClock.
        if (clock)
            return clock();
    }
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

void SetClock(std::function<TDateTime()> Clock) {
    const std::lock_guard<std::mutex> lock(gClockLock);
    gClockSet.store(static_cast<bool>(Clock));
    gClock = std::move(Clock);
}

QDateTime FirstDrawableTime() {
    return QDateTime(QDate(1900, 1, 1), QTime(0, 0));
}

QDateTime LastDrawableTime() {
    return QDateTime(QDate(9998, 12, 31), QTime(23, 59));
}

QString MinuteText(TDateTime Value) {
    return DateTimeToQDateTime(Value).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

QString DrawableTimeRefusal(const QDateTime& Value) {
    if (Value >= FirstDrawableTime() && Value <= LastDrawableTime())
        return QString();
    return QStringLiteral("时间 %1 超出范围：只能是 1900-01-01 到 9998-12-31 之间的时间")
        .arg(Value.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
}

qint64 LocalUnixTime(TDateTime Value) {
    // 25569 is the serial of 1970-01-01, so 25570.5 gives 1.5 * 86400 = 129600.
    return std::llrint((Value - 25569) * 86400);
}

bool IsBuildStamp(const QString& Stamp) {
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")));
    if (!form.match(Stamp).hasMatch())
        return false;
    // The pattern fixes only the shape; parsing refuses what no calendar or clock has, such as
    // 2023-02-30 or 25:00:00.
    const QDate date = QDate::fromString(Stamp.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(Stamp.mid(11), QStringLiteral("HH:mm:ss"));
    return date.isValid() && time.isValid() && date.year() >= 1900;
}
