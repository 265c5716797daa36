#pragma once
// The installer's entry in Windows' list of installed programs: the program replaces itself when
// it updates, and the entry then shows the version that runs, not the one first installed.

#include <QString>

// The entry's registry key under HKEY_CURRENT_USER, as the installer writes it.
inline const QString kInstalledEntryKey =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\zudazu");

// On Windows: when the entry under Key (below HKEY_CURRENT_USER) names the folder of
// ExecutablePath as its install location and shows another version, writes Version as its
// version and says so in the run log; true when it did. A program that was not installed there
// (unpacked from the zip, say) leaves every entry alone, and other systems have none.
bool RecordRunningVersion(const QString& ExecutablePath, const QString& Version,
                          const QString& Key = kInstalledEntryKey);
