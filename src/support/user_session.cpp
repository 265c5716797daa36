#include "support/user_session.h"

#include <QSysInfo>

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

TUserSession* UserSession() {
    return userSession.get();
}

TUserSessionLifetime::TUserSessionLifetime() {
    userSession = std::make_unique<TUserSession>();
}

TUserSessionLifetime::~TUserSessionLifetime() {
    userSession.reset();
}
