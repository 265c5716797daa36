/*
 * Builds the per-user directory and the settings path from two fixed names. InstallAppIdentity
 * gives the same names to Qt and then creates the directory; the path functions recompute their
 * result on each call.
 */
#include "support/app_identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

QString GetVendorName() {
    return QStringLiteral("Varnholt");
}

QString GetApplicationName() {
    return QStringLiteral("zudazu");
}

QString AppConfigDir() {
    // %LOCALAPPDATA% on Windows, $XDG_DATA_HOME (~/.local/share) on Linux.
#ifdef Q_OS_WIN
    QString base = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    // The generic location contains neither organization nor application name, so the result is
    // the same before and after InstallAppIdentity has set them.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    if (!base.isEmpty()) {
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
        if (!GetVendorName().isEmpty())
            base += GetVendorName() + QLatin1Char('/');
        base += GetApplicationName();
    } else {
        // With no base known, the files go beside the executable, without vendor or program
        // subdirectories.
        base = QCoreApplication::applicationDirPath();
    }
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

QString AppConfigFile() {
    return AppConfigDir() + GetApplicationName() + QStringLiteral(".cfg");
}

void InstallAppIdentity() {
    QCoreApplication::setOrganizationName(GetVendorName());
    QCoreApplication::setApplicationName(GetApplicationName());
    QDir().mkpath(AppConfigDir());
}
