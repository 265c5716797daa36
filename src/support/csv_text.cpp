#include "support/csv_text.h"

namespace {

bool StartsAFormula(QChar C) {
    return C == QLatin1Char('=') || C == QLatin1Char('+') || C == QLatin1Char('-') || C == QLatin1Char('@') ||
           C == QLatin1Char('\t') || C == QLatin1Char('\r');
}

} // namespace

QString SpreadsheetSafe(const QString& Cell) {
    if (Cell.isEmpty() || !StartsAFormula(Cell.front()))
        return Cell;
    bool number = false;
    Cell.toDouble(&number);
    return number ? Cell : QLatin1Char('\'') + Cell;
}

QString WithoutSpreadsheetGuard(const QString& Cell) {
    if (Cell.size() > 1 && Cell.front() == QLatin1Char('\'') && StartsAFormula(Cell.at(1)))
        return Cell.mid(1);
    return Cell;
}

QString CsvCell(const QString& Cell) {
    const QString safe = SpreadsheetSafe(Cell);
    if (!safe.contains(QLatin1Char(',')) && !safe.contains(QLatin1Char('"')) &&
        !safe.contains(QLatin1Char('\n')) && !safe.contains(QLatin1Char('\r')))
        return safe;
    QString quoted = safe;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
