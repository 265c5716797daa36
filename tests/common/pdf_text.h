#pragma once
// The text of a PDF as tools that nobody here wrote extract it: poppler's pdftotext and, where
// installed, mupdf's mutool. A test of the program's PDFs checks what these give, not what the
// program meant to write.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// The text Tool ("pdftotext" or "mutool") extracts from the PDF at Path; a null string when the
// tool is not installed (Found false) or fails.
inline QString ExtractedPdfText(const QString& Tool, const QString& Path, bool& Found) {
    const QString program = QStandardPaths::findExecutable(Tool);
    Found = !program.isEmpty();
    if (!Found)
        return QString();
    QProcess p;
    if (Tool == QLatin1String("mutool"))
        p.start(program, {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                          QStringLiteral("txt"), Path});
    else
        p.start(program, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), Path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The look-alike characters Text holds that no page of the program draws: radicals (U+2E80 to
// U+2FDF), the wave dash, and the replacement character of a glyph without text.
inline QString LookAlikesIn(const QString& Text) {
    QString found;
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if (((u >= 0x2E80 && u <= 0x2FDF) || u == 0x301C || u == 0xFFFD) && !found.contains(c))
            found += c;
    }
    return found;
}
