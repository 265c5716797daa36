#pragma once
// The plant's clock is the database server's: the feeders stamp the samples with its time, and a
// PC's clock may be fast, slow or set to another time zone. The program reads the server's clock
// at connect and at each keep-alive, keeps the difference to its own, and takes "now" from the
// server's clock wherever it is compared with sample times (following, the data's age, "现在",
// the last whole shift). Thread-safe: any thread may read or note the clock.

#include "support/date_time.h"

#include <QString>

// The server's clock as last learned: the PC's clock (Now) plus the difference; the PC's clock
// alone until the server's has been read.
TDateTime PlantNow();
// Records one reading of the server's clock: Server is what it answered (whole seconds, as
// now() gives them), Before and After the PC's clock around the statement.
void NoteServerClock(TDateTime Server, TDateTime Before, TDateTime After);
// The server's clock minus the PC's, in days; 0 until learned.
double ServerClockOffset();
bool ServerClockKnown();
// Forgets what was learned (tests).
void ForgetServerClock();

// The plain words for a difference of Offset (server minus PC, days) beyond a minute
// ("本机时钟比数据库服务器快 10 分钟"); empty within a minute.
QString ClockOffsetText(double Offset);
// True when the differences A and B would be told apart: more than a minute between them.
bool ClockOffsetsDiffer(double A, double B);
