/*
 * Turns plain text into escaped forms for three places: HTML text or a quoted attribute, a URL
 * query component, and a JSON string literal. The functions share no state, and each returns a new
 * string.
 */
#include "web/html_text.h"

#include <QUrl>

QString Html(const QString& Text) {
    QString out;
    out.reserve(Text.size() + Text.size() / 8);
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            // A whole pair is copied as two units and the index steps past the second; a high
            // surrogate at the end of the text falls to the next branch.
            if (c.isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) {
                out += c;
                out += Text[++i];
            } else if (c.isSurrogate() || (c.unicode() < 0x20 && c != u'\t' && c != u'\n') ||
                       (c.unicode() >= 0x7f && c.unicode() < 0xa0)) {
                // left out: no reader of the page needs them, and some browsers act on them
            } else {
                out += c;
            }
        }
    }
    return out;
}

QString UrlPart(const QString& Text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(Text));
}

QString JsonString(const QString& Text) {
    QString out(QLatin1Char('"'));
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u < 0x20 || u == '<' || u == '>' || u == '&' || u == 0x2028 || u == 0x2029) {
            out += QStringLiteral("\\u%1").arg(static_cast<unsigned>(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}
