/*
 * Rewrites control and invisible characters as visible escapes, one UTF-16 unit at a time.
 * PrintableLines applies PrintableText to each line separately, without a length limit.
 */
#include "support/printable_text.h"

#include <QStringList>

namespace {

// Characters that change how the text around them is laid out without showing themselves.
bool IsFormatControl(char16_t C) {
    return (C >= 0x200B && C <= 0x200F) || (C >= 0x2028 && C <= 0x202E) || (C >= 0x2066 && C <= 0x2069) ||
           C == 0xFEFF || C == 0x061C;
}

} // namespace

QString PrintableLines(const QString& Text) {
    // Only "\n" splits, so a CR LF break shows as "\r" at the end of the line.
    QStringList lines = Text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = PrintableText(line);
    return lines.join(QLatin1Char('\n'));
}

QString PrintableText(const QString& Text, qsizetype MaxChars) {
    QString out;
    out.reserve(Text.size());
    for (const QChar qc : Text) {
        const char16_t c = qc.unicode();
        if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(c), 2, 16, QLatin1Char('0'));
        else if (IsFormatControl(c))
            out += QStringLiteral("\\u{%1}").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0'));
        else
            out += qc;
        // Stopping early spares a huge value the full scan. The output is already longer than
        // MaxChars here, so the cut below is certain to follow.
        if (MaxChars > 0 && out.size() > MaxChars + 16)
            break; // the rest is cut anyway
    }
    // The limit applies to the escaped text, but the number reported is the length of the
    // original.
    if (MaxChars > 0 && out.size() > MaxChars)
        return out.left(MaxChars) + QStringLiteral("…（共 %1 个字符）").arg(Text.size());
    return out;
}
