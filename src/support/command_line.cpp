/*
 * Searches the arguments for one switch, comparing views so that no text is copied.
 */
#include "support/command_line.h"

bool HasSwitch(const QStringList& Arguments, const QString& Name) {
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        const QString& arg = Arguments.at(i);
        if (arg.size() <= 1 || !arg.startsWith(QLatin1Char('-')))
            continue;
        QStringView rest = QStringView(arg).mid(1);
        if (rest.startsWith(QLatin1Char('-'))) {
            rest = rest.mid(1);
            // Only the two-dash form drops a value: "-admin=yes" stays "admin=yes" and does not
            // match "admin".
            const qsizetype eq = rest.indexOf(QLatin1Char('='));
            if (eq >= 0)
                rest = rest.left(eq);
        }
        if (rest == Name)
            return true;
    }
    return false;
}
