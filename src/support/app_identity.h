#pragma once
// The program's names and the one per-user directory where it keeps its files
// (settings, run log, MySQL client library).

#include <QString>

QString GetVendorName();      // "Varnholt"
QString GetApplicationName(); // "zudazu"

// The per-user local application data folder + Varnholt/zudazu/, always ending with "/".
// On Linux ~/.local/share/Varnholt/zudazu/ (XDG_DATA_HOME honoured). Creates nothing.
QString AppConfigDir();
// AppConfigDir() + "zudazu.cfg".
QString AppConfigFile();

// Start-up: installs the names on the application object and creates AppConfigDir with all
// missing parents (itself for the user alone). A failure to create it shows up when the run log
// opens its file there. Raises Exception (AppConfigDirRefusal) for a folder that others can
// write.
void InstallAppIdentity();
// Why the per-user folder Dir cannot be used, or empty: on POSIX a folder that belongs to
// another user or that others may write (they could put links or files of their own in the
// place of the program's): everybody, or a group other than the user's own; as the database
// settings file is refused when others can read it.
QString AppConfigDirRefusal(const QString& Dir);
