#pragma once
// The shift report from the command line:
//
//   zudazu --report=FILE.pdf|FILE.csv --workroom=NAME [--time=FROM --to=TO]
//
// Without times it covers the last whole shift (the shift starts of the settings file). Reads
// the application database of the settings file; needs no display.

#include "report/shift_report.h"

#include <QStringList>

class TSQLTransaction;

// The report of Plan from From to To as the window and the command write it: the shift's
// samples and its records (alarms, notes, handovers) read on Transaction, then computed.
TShiftReport ReadShiftReport(TSQLTransaction& Transaction, const TRoomPlan& Plan, TDateTime From,
                             TDateTime To, const TExcursionRules& Rules);

// True when the command line asks for a report (checked before the application object exists).
bool IsReportCommandLine(int Argc, char** Argv);

// Writes the report; returns the process exit code (non-zero with a message on standard error).
int RunReportCommand(const QStringList& Arguments);
