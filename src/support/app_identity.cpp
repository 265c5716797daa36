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
    // GenericDataLocation is the local application data folder on Windows and
    // $XDG_DATA_HOME (~/.local/share) on Linux.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!base.isEmpty()) {
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
        if (!GetVendorName().isEmpty())
            base += GetVendorName() + QLatin1Char('/');
        base += GetApplicationName();
    } else {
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
