/*
 * Brings the registry entry's shown version in line with the running program: the folder is
 * checked first, then the version, and a write happens only when the folder matches and the
 * versions differ.
 */
#include "update/installed_entry.h"

#include "support/run_log.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

bool RecordRunningVersion(const QString& ExecutablePath, const QString& Version, const QString& Key) {
#ifdef Q_OS_WIN
    QSettings entry(QStringLiteral("HKEY_CURRENT_USER\\") + Key, QSettings::NativeFormat);
    const QString location = entry.value(QStringLiteral("InstallLocation")).toString();
    // A missing key or value also reads as empty, so no entry is created here.
    if (location.isEmpty())
        return false;
    // Windows' paths compare without regard to case or the kind of slash.
    const QString folder = QDir::cleanPath(QFileInfo(ExecutablePath).absolutePath());
    // "C:\Apps\Zudazu\" becomes "C:/Apps/Zudazu", which equals "c:/apps/zudazu".
    if (QString::compare(QDir::cleanPath(QDir::fromNativeSeparators(location)), folder,
                         Qt::CaseInsensitive) != 0)
        return false;
    const QString shown = entry.value(QStringLiteral("DisplayVersion")).toString();
    if (shown == Version)
        return false;
    entry.setValue(QStringLiteral("DisplayVersion"), Version);
    // setValue returns nothing, so a refused write shows only in status() after the sync.
    entry.sync();
    if (entry.status() != QSettings::NoError) {
        LogWarning(QStringLiteral("无法把程序列表中 zudazu 的版本改为 %1").arg(Version));
        return false;
    }
    LogInfo(QStringLiteral("程序列表中 zudazu 的版本由 %1 改为 %2").arg(shown, Version));
    return true;
#else
    Q_UNUSED(ExecutablePath);
    Q_UNUSED(Version);
    Q_UNUSED(Key);
    return false;
#endif
}
