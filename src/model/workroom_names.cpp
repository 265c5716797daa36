/*
 * Cuts the display name out of a machine position and compares texts regardless of ASCII letter
 * case.
 */
#include "model/workroom_names.h"

QString WorkroomDisplayName(const QString& MachinePosition) {
    // Without a dot lastIndexOf gives -1, so mid(0) returns the whole text.
    return MachinePosition.mid(MachinePosition.lastIndexOf(QLatin1Char('.')) + 1);
}

bool SameTextAsciiCase(const QString& A, const QString& B) {
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        char16_t a = A.at(i).unicode(), b = B.at(i).unicode();
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a + 32);
        if (b >= u'A' && b <= u'Z')
            b = static_cast<char16_t>(b + 32);
        if (a != b)
            return false;
    }
    return true;
}
