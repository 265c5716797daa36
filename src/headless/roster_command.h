#pragma once
// The roster of the plant service's messages from the command line, for administrators:
//
//   zudazu --roster                                        lists the contacts and each shift's chain
//   zudazu --contact=NAME [--mail=ADDR] [--hook=URL --hook-form=plain|chat] [--inactive]
//                                                          adds a contact or changes it
//   zudazu --shift=08:00 --chain="李华,值班群;车间主任;厂长≥高"
//                                                          sets the chain of the shift from 08:00
//
// Each change is checked as the service needs it and logged with the text before and after (who:
// the system user and computer). All use the application database of the settings file.

#include <QString>

// True when the command line asks for any of them (checked before the application object exists).
bool IsRosterCommandLine(int Argc, char** Argv);

// Runs it; returns the process exit code (non-zero with a message on standard error).
int RunRosterCommand(const QStringList& Arguments);
