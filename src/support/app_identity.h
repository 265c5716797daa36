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
// missing parents. A failure to create it shows up when the run log opens its file there.
void InstallAppIdentity();
