/*
 * Keeps one process-wide session that lives as long as its lifetime object, so a pointer from
 * UserSession must not be used after that ends. User and computer names come from environment
 * variables first, then from the system.
 */
#include "support/user_session.h"

#include <QSysInfo>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

#include <memory>

namespace {
std::unique_ptr<TUserSession> userSession;
}

TUserSession::TUserSession() {
    // COMPUTERNAME is where Windows keeps the computer's name. Elsewhere it is normally unset,
    // and the host name serves instead.
    ComputerName = qEnvironmentVariable("COMPUTERNAME");
#ifndef Q_OS_WIN
    if (!qEnvironmentVariableIsSet("COMPUTERNAME"))
        ComputerName = QSysInfo::machineHostName();
#endif
}

QString OsUserName() {
    QString user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
#ifndef Q_OS_WIN
    // getpwuid gives null for a user id without an entry; the name then stays empty and becomes
    // "?" below.
    if (user.isEmpty())
        if (const passwd* entry = getpwuid(getuid()))
            user = QString::fromLocal8Bit(entry->pw_name);
#endif
    if (user.isEmpty())
        user = QStringLiteral("?");
    const QString computer = qEnvironmentVariableIsSet("COMPUTERNAME") ? qEnvironmentVariable("COMPUTERNAME")
                                                                       : QSysInfo::machineHostName();
    // Without a computer name the "@" is left out too: "zhang", not "zhang@".
    return computer.isEmpty() ? user : user + QLatin1Char('@') + computer;
}

TUserSession* UserSession() {
    return userSession.get();
}

TUserSessionLifetime::TUserSessionLifetime() {
    userSession = std::make_unique<TUserSession>();
}

TUserSessionLifetime::~TUserSessionLifetime() {
    userSession.reset();
}
