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
// The same for a date and a time of day as a wall clock shows them (a database's DATETIME):
// counted on the calendar, without asking the time zone.
TDateTime CalendarDateTime(const QDate& Date, const QTime& Time);
// Milliseconds of local wall-clock time since 1899-12-30 00:00 of Value, rounded as
// DateTimeToQDateTime rounds it (the time a query parameter sends and the server compares): two
// times compare as the database compares them.
qint64 WallClockMs(TDateTime Value);

// The times the program draws: 1900-01-01 00:00 to 9998-12-31 23:59. Beyond them the twenty
// minutes around a time leave the range that the database's date-times and the serial numbers
// share, and a query would ask for the wrong window.
QDateTime FirstDrawableTime();
QDateTime LastDrawableTime();
// Empty when Value may be drawn, otherwise the message that refuses it.
// The minute of Value as the program writes times for people: "yyyy-MM-dd hh:mm".
QString MinuteText(TDateTime Value);
QString DrawableTimeRefusal(const QDateTime& Value);

// The start of Time's minute (a time a hair before a whole minute counts as that minute).
TDateTime MinuteOf(TDateTime Time);

// The current local time. Tests may replace the clock (nullptr restores the real one).
TDateTime Now();
void SetClock(std::function<TDateTime()> Clock);

// Local wall-clock seconds since 1970-01-01 00:00 of Value, rounded to the nearest second: the
// unit of the connections' last-activity stamps.
qint64 LocalUnixTime(TDateTime Value);

// True when Stamp is a build stamp: a real local time written "yyyy-mm-dd hh:nn:ss" (19
// characters, the year from 1900 on). Stamps of that form sort as their times do.
bool IsBuildStamp(const QString& Stamp);
