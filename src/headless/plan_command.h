#pragma once
// The floor plans from the command line, for administrators and set-up scripts:
//
//   zudazu --import-plan=PLAN.csv --workroom=NAME   checks the plan, lists its machines that have
//                                                   no readings, and saves it for every PC
//   zudazu --export-plan=PLAN.csv --workroom=NAME   writes the plan the workroom is drawn with
//
// Both use the application database of the settings file; neither needs a display.

#include <QString>

// True when the command line asks for either (checked before the application object exists).
bool IsPlanCommandLine(int Argc, char** Argv);

// Runs it; returns the process exit code (non-zero with a message on standard error).
int RunPlanCommand(const QStringList& Arguments);
