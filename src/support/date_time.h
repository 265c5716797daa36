#pragma once
// Date-times as the plant's database and the program compare them: days since
// 1899-12-30 in local time, the fraction being the time of day. Converted to and from
// QDateTime only at the edges (pickers, labels, SQL parameters).

#include <QDateTime>

#include <functional>

using TDateTime = double;

// A negative serial counts its whole days back from 1899-12-30, while its fraction still
// runs forward from midnight (-1.25 is 1899-12-29 06:00).
QDateTime DateTimeToQDateTime(TDateTime Value);
TDateTime QDateTimeToDateTime(const QDateTime& Value);

// The current local time. Tests may replace the clock (nullptr restores the real one).
TDateTime Now();
void SetClock(std::function<TDateTime()> Clock);
