#pragma once
// What describes the current run: the computer's name and a list of text values.

#include <QString>
#include <QStringList>

class TUserSession {
public:
    TUserSession();
    QStringList Values;
    QString ComputerName;
};

// Who is logged in to the operating system ("?" when neither USERNAME nor USER says), with the
// computer's name: "zhang@PC-07".
QString OsUserName();

// The process-wide session (nullptr while none exists).
TUserSession* UserSession();

class TUserSessionLifetime {
public:
    TUserSessionLifetime();
    ~TUserSessionLifetime();
    TUserSessionLifetime(const TUserSessionLifetime&) = delete;
    TUserSessionLifetime& operator=(const TUserSessionLifetime&) = delete;
};
