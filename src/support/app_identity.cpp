/*
 * Works out the per-user directory, creates it at start-up and refuses to go on when other users
 * could change what is in it. InstallAppIdentity ties the steps together: it sets the names, makes
 * the directory if it is missing, and throws when AppConfigDirRefusal returns a reason. Paths are
 * computed afresh at each call.
 */
#include "support/app_identity.h"

#include "support/exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    if (!base.isEmpty()) {
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
        if (!GetVendorName().isEmpty())
            base += GetVendorName() + QLatin1Char('/');
        base += GetApplicationName();
    } else {
        // Without a data location the files go straight into the program's own folder, with no
        // vendor or application folder below it.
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
    const QString dir = AppConfigDir();
    // Permissions are narrowed only on a directory made here; one that already existed keeps its
    // own and is judged by the check below.
    if (!QFileInfo::exists(dir) && QDir().mkpath(dir))
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (const QString refusal = AppConfigDirRefusal(dir); !refusal.isEmpty())
        throw Exception(refusal);
}

QString AppConfigDirRefusal(const QString& Dir) {
#ifdef Q_OS_WIN
    Q_UNUSED(Dir);
    return QString();
#else
    struct stat st;
    // stat follows links, so a linked directory is judged by its target.
    if (::stat(QFile::encodeName(Dir).constData(), &st) != 0)
        return QString(); // missing: the run log says so
    const QString shown = QDir::toNativeSeparators(Dir);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("程序的个人目录 %1 属于另一个用户（uid %2），程序拒绝使用它："
                              "请删除它或改为本用户所有后再启动")
            .arg(shown)
            .arg(st.st_uid);
    // A group may write it only when the group is the user's own (a system that gives each user
    // a group of their own makes folders so).
    if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid()))
        return QStringLiteral("程序的个人目录 %1 允许其他用户写入（权限 %2），他们可以在其中换掉程序的文件，"
                              "程序拒绝使用它：请执行 chmod go-w %1 后再启动")
            .arg(shown)
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    // With the user's own group, mode 0775 gets here; with another group it is refused, and 0777
    // is refused in either case.
    return QString();
#endif
}
