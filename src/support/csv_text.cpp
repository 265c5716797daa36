/*
 * Turns cells into CSV text and CSV files back into cells. Writing goes from CsvLine through
 * CsvCell to SpreadsheetSafe, which puts an apostrophe before text that a spreadsheet would take
 * for a formula. For reading, CsvFileText decodes the bytes, CsvSeparator picks the separator from
 * a line, and ReadCsvRecords splits the text; the apostrophe stays in its cells until
 * WithoutSpreadsheetGuard is applied.
 */
#include "support/csv_text.h"

#include <charconv>

#include <QStringDecoder>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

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
    // A signed number such as "-5" stays as it is; "-5+A1" is no number and becomes "'-5+A1".
    Cell.toDouble(&number);
    return number ? Cell : QLatin1Char('\'') + Cell;
}

QString WithoutSpreadsheetGuard(const QString& Cell) {
    if (Cell.size() > 1 && Cell.front() == QLatin1Char('\'') && StartsAFormula(Cell.at(1)))
        return Cell.mid(1);
    return Cell;
}

QString CsvCell(const QString& Cell) {
    // The guard comes before the quoting so that the apostrophe lands inside the quotes: =A1,B1
    // becomes "'=A1,B1".
    const QString safe = SpreadsheetSafe(Cell);
    if (!safe.contains(QLatin1Char(',')) && !safe.contains(QLatin1Char('"')) &&
        !safe.contains(QLatin1Char('\n')) && !safe.contains(QLatin1Char('\r')))
        return safe;
    QString quoted = safe;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CsvLine(const QStringList& Cells) {
    QStringList cells;
    cells.reserve(Cells.size());
    for (const QString& c : Cells)
        cells.append(CsvCell(c));
    return cells.join(QLatin1Char(','));
}

std::vector<TCsvRecord> ReadCsvRecords(const QString& Text, QChar Separator) {
    std::vector<TCsvRecord> records;
    TCsvRecord record;
    QString cell;
    bool quoted = false;      // inside a quoted cell
    bool cellStarted = false; // the cell has a character (or its opening quote)
    qsizetype line = 1, lineStart = 0;
    const auto endCell = [&] {
        record.Cells.append(cell);
        cell.clear();
        cellStarted = false;
    };
    const auto endRecord = [&](qsizetype End) {
        endCell();
        // A record of blank cells is dropped, but its line still counts, so Line keeps matching
        // the file.
        const bool empty = std::all_of(record.Cells.begin(), record.Cells.end(),
                                       [](const QString& Cell) { return Cell.trimmed().isEmpty(); });
        if (!empty) {
            record.Text = Text.mid(lineStart, End - lineStart);
            // A quoted cell can span lines; Text keeps just the first of them, without its line
            // end.
            const qsizetype lineEnd = record.Text.indexOf(QLatin1Char('\n'));
            if (lineEnd >= 0)
                record.Text.truncate(lineEnd);
            if (record.Text.endsWith(QLatin1Char('\r')))
                record.Text.chop(1);
            records.push_back(record);
        }
        record = TCsvRecord();
    };
    record.Line = 1;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one: "a""b" reads as a"b. A single one ends the
                // quoting.
                if (i + 1 < Text.size() && Text.at(i + 1) == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                cell += c;
            }
            continue;
        }
        // A quote opens a quoted cell only at its start, spaces before it aside; in 5"x it is
        // plain text.
        if (c == QLatin1Char('"') && !cellStarted) {
            quoted = true;
            cellStarted = true;
        } else if (c == Separator) {
            endCell();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            endRecord(i);
            if (c == QLatin1Char('\r') && i + 1 < Text.size() && Text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            ++line;
            lineStart = i + 1;
            // Set after endRecord, which has just replaced the record.
            record.Line = line;
        } else {
            cell += c;
            cellStarted = cellStarted || !c.isSpace();
        }
    }
    // The last record may lack a line end. After a final line end both are empty, and no record is
    // added.
    if (!cell.isEmpty() || !record.Cells.isEmpty())
        endRecord(Text.size());
    return records;
}

QChar CsvSeparator(const QString& Line) {
    int counts[3] = {0, 0, 0};
    const QChar candidates[3] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    bool quoted = false;
    for (const QChar c : Line) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted)
            for (int k = 0; k < 3; ++k)
                counts[k] += c == candidates[k];
    }
    // A tie goes to the earlier candidate, and a line with none gives the comma. "a,b";c gives the
    // semicolon, as the quoted comma is not counted.
    int best = 0;
    for (int k = 1; k < 3; ++k)
        if (counts[k] > counts[best])
            best = k;
    return candidates[best];
}

QString CsvFileText(const QByteArray& Bytes, bool& Ok) {
    Ok = true;
    QByteArray bytes = Bytes;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // UTF-8 goes first because it is strict: Chinese text in GB18030 rarely passes as UTF-8, while
    // UTF-8 bytes often pass as GB18030. Stateless makes a sequence cut off at the end an error.
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
#ifdef Q_OS_WIN
    // GB18030 is code page 54936; where the system lacks it, GBK (936) reads what spreadsheets
    // save on a Chinese PC.
    for (const UINT codePage : {54936u, 936u}) {
        // The first call only measures; 0 means invalid bytes or a code page the system lacks, and
        // the next one is tried.
        const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.constData(),
                                          static_cast<int>(bytes.size()), nullptr, 0);
        if (n > 0) {
            QString wide(n, Qt::Uninitialized);
            MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.constData(),
                                static_cast<int>(bytes.size()), reinterpret_cast<wchar_t*>(wide.data()), n);
            return wide;
        }
    }
#else
    QStringDecoder gb18030("GB18030", QStringConverter::Flag::Stateless);
    if (gb18030.isValid()) {
        const QString chinese = gb18030.decode(bytes);
        if (!gb18030.hasError())
            return chinese;
    }
#endif
    Ok = false;
    return text;
}

// Out needs room for kNumberChars characters. Returns the position after the last one written; no
// terminating zero is added.
char* AppendNumber(char* Out, double Value) {
    // The shortest round trip (std::to_chars without a format): exact, and several times faster
    // than printing 17 digits.
    return std::to_chars(Out, Out + kNumberChars, Value).ptr;
}

char* AppendNumber(char* Out, int Value) {
    return std::to_chars(Out, Out + kNumberChars, Value).ptr;
}
