#pragma once
// Cells of the CSV files the program writes (the shift report, the machines' table, the plan),
// which the plant opens in spreadsheets: a cell from a table must not become a formula there.

#include <QString>

// Cell with a "'" in front when a spreadsheet would take it as a formula: a text whose first
// character is "=", "+", "-", "@", a tab or a carriage return. A number ("-1.5", "+3") is left as
// it is, so that it stays a number.
QString SpreadsheetSafe(const QString& Cell);
// Cell without the "'" SpreadsheetSafe put in front of it (for reading back what it wrote).
QString WithoutSpreadsheetGuard(const QString& Cell);
// A CSV cell: made SpreadsheetSafe, then quoted (quotes doubled) where it holds a comma, a quote
// or a line break.
QString CsvCell(const QString& Cell);
