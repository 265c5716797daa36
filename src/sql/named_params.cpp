/*
 * Rewrites SQL in one pass from left to right: at each position it copies a quoted text or a
 * comment whole, replaces a parameter by "?", or copies plain characters. Names gains one entry
 * for each "?" written here, which lets the caller bind values by position.
 */
#include "sql/named_params.h"

namespace {

bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

TParsedSql ParseNamedParams(const QString& Sql) {
    TParsedSql out;
    out.Text.reserve(Sql.size());
    const qsizetype n = Sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = Sql.at(i);
        // Quoted text: copied unchanged up to its closing quote (a doubled or escaped quote stays inside).
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            qsizetype j = i + 1;
            while (j < n) {
                // A backslash takes the next character with it, so 'it\'s :x' stays one string;
                // between backticks it is an ordinary character. At the end of the text j may pass
                // n, which the min below corrects.
                if (Sql.at(j) == QLatin1Char('\\') && c != QLatin1Char('`')) {
                    j += 2;
                    continue;
                }
                if (Sql.at(j) == c) {
                    if (j + 1 < n && Sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = std::min(j + 1, n);
            out.Text += QStringView(Sql).mid(i, j - i);
            i = j;
            continue;
        }
        // Comments: "-- " or "#" to the end of the line, "/* */" blocks.
        if ((c == QLatin1Char('-') && i + 2 < n && Sql.at(i + 1) == QLatin1Char('-') &&
             Sql.at(i + 2).isSpace()) ||
            c == QLatin1Char('#')) {
            qsizetype j = Sql.indexOf(QLatin1Char('\n'), i);
            j = j < 0 ? n : j;
            out.Text += QStringView(Sql).mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && Sql.at(i + 1) == QLatin1Char('*')) {
            qsizetype j = Sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out.Text += QStringView(Sql).mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char(':')) {
            if (i + 1 < n && Sql.at(i + 1) == QLatin1Char(':')) {
                out.Text += QStringLiteral("::");
                i += 2;
                continue;
            }
            // Digits count as name characters even in first place. "a = :d0 OR b = :d0" gives the
            // text "a = ? OR b = ?" and the names d0, d0. A colon without a name, as in "@n := 1",
            // is copied like an ordinary character.
            qsizetype j = i + 1;
            while (j < n && IsNameChar(Sql.at(j)))
                ++j;
            if (j > i + 1) {
                out.Names.append(Sql.mid(i + 1, j - i - 1));
                out.Text += QLatin1Char('?');
                i = j;
                continue;
            }
        }
        out.Text += c;
        ++i;
    }
    return out;
}
