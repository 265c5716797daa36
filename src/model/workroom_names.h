#pragma once
// Name rules of the workroom list.

#include <QString>

// A machine position as the list shows it: everything up to and including its last "." removed
// ("A.一车间" -> "一车间", "x.y.z" -> "z"; a position without "." stays whole).
QString WorkroomDisplayName(const QString& MachinePosition);

// Equal when the texts differ at most in the case of the Latin letters a-z.
bool SameTextAsciiCase(const QString& A, const QString& B);
