#pragma once
// Where the two database connections find their servers: a MySQL option file, zudazu.cnf in
// the per-user directory (or the file named by ZUDAZU_DB_CONFIG), with the groups [AppDB] and
// [ErpDB] and the keys host, port, user, password and socket. Host and password are deployment
// settings and never compiled in; the file is refused on POSIX when other users could read it.

#include <QMap>
#include <QString>

struct TDbSettings {
    QString Host;
    unsigned Port = 0;
    QString User;
    QString Password;
    QString Socket;
};

// The option file's path.
QString DbConfigFile();

// Groups of a MySQL option file: group name (lower case) -> key (lower case, '-' as '_') -> value.
using TOptionGroups = QMap<QString, QMap<QString, QString>>;
TOptionGroups ParseOptionFile(const QString& Text);
// The text of the option file Shown from its bytes: UTF-8, with or without the byte-order mark
// an editor may write. A file saved as UTF-16 (a byte-order mark of UTF-16, or NUL bytes) raises
// Exception saying to save it as UTF-8: read as UTF-8 it would seem to hold no setting at all.
QString OptionFileText(const QByteArray& Bytes, const QString& Shown);

// The option file's groups. Raises Exception saying what is wrong (missing, a directory,
// readable by others on POSIX, unreadable, UTF-16) and which file it is.
TOptionGroups ReadOptionFile();
// Reads Group from the option file over the given defaults (port, user). Raises Exception
// saying what is wrong and which file and key to fill in; the refusal of a file that others
// can read is also written to the run log.
TDbSettings LoadDbSettings(const QString& Group, const TDbSettings& Defaults);
