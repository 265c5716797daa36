#pragma once
// A workroom's notes and handovers from the command line:
//
//   zudazu --note=TEXT --workroom=NAME (--machine=BF3070 | --place=X,Y) --time=FROM --to=TO
//                                          pins a note to the floor for a span of time
//   zudazu --note=TEXT --edit=ID [--machine … --time … --to …]
//                                          changes note ID (its old text stays in its log)
//   zudazu --remove-note=ID                takes note ID off the pictures (its log stays)
//   zudazu --notes --workroom=NAME [--time=FROM --to=TO]
//                                          lists the notes (the last 24 hours) and their logs
//   zudazu --handover --workroom=NAME [--time=FROM --to=TO] [--write [--text=FILE]]
//                                          shows the handover of the last whole shift (the draft
//                                          the program fills while none is written), or writes it
//   zudazu --sign --workroom=NAME [--time=FROM --to=TO] [--comment=…]
//                                          signs that handover as received
//
// Who: the system user and computer. All use the application database of the settings file.

#include <QString>

// True when the command line asks for any of them (checked before the application object exists).
bool IsShiftCommandLine(int Argc, char** Argv);

// Runs it; returns the process exit code (non-zero with a message on standard error).
int RunShiftCommand(const QStringList& Arguments);
