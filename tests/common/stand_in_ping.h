#pragma once
// A stand-in "ping" placed first on PATH for the lifetime of the object.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "test_paths.h"

// The stand-in "ping" program (stand_in_ping_main.cpp) copied into Dir and put first on PATH.
class StandInPing {
public:
    explicit StandInPing(const QString& Dir) : FDir(Dir), FOldPath(qgetenv("PATH")) {
        QDir().mkpath(FDir);
#ifdef Q_OS_WIN
        const QString name = QStringLiteral("/ping.exe");
        const char separator = ';';
#else
        const QString name = QStringLiteral("/ping");
        const char separator = ':';
#endif
        QFile::remove(FDir + name);
        EXPECT_TRUE(QFile::copy(QStringLiteral(ZUDAZU_STAND_IN_PING), FDir + name)) << ZUDAZU_STAND_IN_PING;
        qputenv("PATH", QDir::toNativeSeparators(FDir).toUtf8() + separator + FOldPath);
    }
    ~StandInPing() {
        qputenv("PATH", FOldPath);
    }

    // A plan line for a run that got a reply, as this platform's ping prints it.
    static QString Reply() {
#ifdef Q_OS_WIN
        return QStringLiteral("0 Reply from 127.0.0.1: bytes=32 time<1ms TTL=128");
#else
        return QStringLiteral("0 64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.1 ms");
#endif
    }
    // What this platform's ping says of a host name it cannot resolve.
    static QString UnknownHostText(const QString& Host) {
#ifdef Q_OS_WIN
        return QStringLiteral("Ping request could not find host %1. Please check the name and try again.")
            .arg(Host);
#else
        return QStringLiteral("ping: %1: Name or service not known").arg(Host);
#endif
    }
    // A plan line for that run (Windows' ping says so on standard output, with status 1).
    static QString UnknownHost(const QString& Host) {
#ifdef Q_OS_WIN
        return QStringLiteral("1 ") + UnknownHostText(Host);
#else
        return QStringLiteral("2 ERR:") + UnknownHostText(Host);
#endif
    }

    void Plan(const QStringList& Runs) {
        QFile::remove(FDir + QStringLiteral("/count"));
        QFile::remove(FDir + QStringLiteral("/args"));
        QFile plan(FDir + QStringLiteral("/plan"));
        EXPECT_TRUE(plan.open(QIODevice::WriteOnly | QIODevice::Truncate));
        plan.write(Runs.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    // Every run first waits this many seconds.
    void SetDelay(double Seconds) {
        QFile f(FDir + QStringLiteral("/delay"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::number(Seconds));
    }
    QStringList Args() const {
        QFile f(FDir + QStringLiteral("/args"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString FDir;
    QByteArray FOldPath;
};
