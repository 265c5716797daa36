#pragma once
// The plant service from the command line:
//
//   zudazu --serve
//
// Watches every workroom with a plan, minute by minute, and writes the plant's alarms into the
// application database of the settings file (zudazu.cnf's [AppDB]); one service per plant is
// active, others wait as standbys. Runs until the system asks it to end (SIGTERM, Ctrl+C), its
// log in service.log beside the program's settings. Needs no display.

#include <QStringList>

// True when the command line asks for the service (checked before the application object exists).
bool IsServeCommandLine(int Argc, char** Argv);

// Runs the service; returns the process exit code (non-zero only when it cannot start at all:
// settings that cannot be read, a command line it does not know).
int RunServeCommand(const QStringList& Arguments);
