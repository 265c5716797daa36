#pragma once
// Cells of the CSV files the program writes (the shift report, the machines' table, the plan),
// which the plant opens in spreadsheets: a cell from a table must not become a formula there;
// and reading CSV as spreadsheets write it back (quoted cells, another separator, padded rows,
// the system's code page).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Cell with a "'" in front when a spreadsheet would take it as a formula: a text whose first
// character is "=", "+", "-", "@", a tab or a carriage return. A number ("-1.5", "+3") is left as
// it is, so that it stays a number.
QString SpreadsheetSafe(const QString& Cell);
// Cell without the "'" SpreadsheetSafe put in front of it (for reading back what it wrote).
QString WithoutSpreadsheetGuard(const QString& Cell);
// A CSV cell: made SpreadsheetSafe, then quoted (quotes doubled) where it holds a comma, a quote
// or a line break.
QString CsvCell(const QString& Cell);
// Cells as one CSV line, each made a CsvCell, separated by commas.
QString CsvLine(const QStringList& Cells);

// One record of a CSV text: its cells as written (quotes taken off, doubled quotes made one,
// nothing trimmed), the line it starts on (from 1) and that line's text, for messages.
struct TCsvRecord {
    QStringList Cells;
    qsizetype Line = 0;
    QString Text;
};
// The records of Text as RFC 4180 reads them, cells separated by Separator: a cell in quotes may
// hold the separator, quotes (doubled) and line breaks; records end with CRLF, LF or CR. A quote
// inside a cell that did not start with one is taken as it stands. Empty lines give no record.
std::vector<TCsvRecord> ReadCsvRecords(const QString& Text, QChar Separator);
// The separator a spreadsheet wrote Line with: of ",", ";" and a tab, the one that stands most
// often outside quotes in it; "," when none does.
QChar CsvSeparator(const QString& Line);
// The text of a CSV file: UTF-8 (a byte-order mark taken off) when the bytes are UTF-8, else the
// Chinese code page spreadsheets on the plant's PCs save "CSV" in (GB18030, of which GBK is a
// part). Ok false when neither reads the bytes.
QString CsvFileText(const QByteArray& Bytes, bool& Ok);

// The room a number of AppendNumber takes at most.
inline constexpr int kNumberChars = 32;
// Value at Out as the shortest text that reads back as the very same double ("25.1", "1e-05",
// "-0", "nan"); returns the end. Out has room for kNumberChars characters.
char* AppendNumber(char* Out, double Value);
char* AppendNumber(char* Out, int Value);
