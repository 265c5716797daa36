#pragma once
// The messages of a run log file, one per entry, without the time and level in front.

#include <QFile>
#include <QString>
#include <QStringList>

inline QStringList RunLogMessages(const QString& Path) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList messages;
    for (const QString& line :
         QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        messages.append(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
    return messages;
}
