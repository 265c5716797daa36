#include "support/date_time.h"

#include <cmath>

namespace {
constexpr double kMsPerDay = 86400000.0;
const QDate kEpoch(1899, 12, 30);
} // namespace

QDateTime DateTimeToQDateTime(TDateTime Value) {
    const double days = std::trunc(Value);
    qint64 ms = std::llround(std::fabs(Value - days) * kMsPerDay);
    qint64 wholeDays = static_cast<qint64>(days);
    if (ms >= static_cast<qint64>(kMsPerDay)) { // rounding reached the next midnight
        ms -= static_cast<qint64>(kMsPerDay);
        ++wholeDays;
    }
    return QDateTime(kEpoch.addDays(wholeDays), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

TDateTime QDateTimeToDateTime(const QDateTime& Value) {
    const double days = static_cast<double>(kEpoch.daysTo(Value.date()));
    const double fraction = Value.time().msecsSinceStartOfDay() / kMsPerDay;
    return days >= 0 ? days + fraction : days - fraction;
}

namespace {
std::function<TDateTime()>& ClockHook() {
    static std::function<TDateTime()> hook;
    return hook;
}
} // namespace

TDateTime Now() {
    return ClockHook() ? ClockHook()() : QDateTimeToDateTime(QDateTime::currentDateTime());
}

void SetClock(std::function<TDateTime()> Clock) {
    ClockHook() = std::move(Clock);
}
