#pragma once
// Command-line switches ("admin", "skip-upgrade", "full-screen").

#include <QString>
#include <QStringList>

// True when an argument (the program's own name, Arguments[0], excluded) carries the switch:
// an argument longer than one character that starts with "-"; one "-" is removed, and when the
// rest starts with "-" too, that one goes as well and everything from the first "=" on is cut.
// The remainder must equal Name exactly, letter case included: -admin, --admin and --admin=yes
// match "admin"; --Admin and /admin do not.
bool HasSwitch(const QStringList& Arguments, const QString& Name);
