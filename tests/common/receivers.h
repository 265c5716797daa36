#pragma once
// The receivers the message tests send to, each a process of the test's own on 127.0.0.1: a
// mail server (STARTTLS, a login) and a web hook receiver, both keeping what they receive as
// files in a folder; and a certificate for the mail server, made for the test.

#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A self-signed certificate for 127.0.0.1 (openssl), good for two days.
struct TTestCertificate {
    QTemporaryDir Dir;
    QString Cert() const { return Dir.filePath(QStringLiteral("cert.pem")); }
    QString Key() const { return Dir.filePath(QStringLiteral("key.pem")); }
    TTestCertificate() {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), Key(),
                       QStringLiteral("-out"), Cert(), QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            ADD_FAILURE() << "openssl: " << openssl.readAllStandardError().toStdString();
    }
};

// One receiver: the script of tests/receivers with Arguments and --dir of its own; Port once it
// listens (0 when it did not start). Killed when it goes.
class TReceiver {
public:
    TReceiver(const QString& Script, QStringList Arguments) {
        Arguments << QStringLiteral("--dir") << FDir.path();
        // Debian's Python, which has Debian's aiosmtpd (not another one first on the path).
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                   ? QStringLiteral("/usr/bin/python3")
                                   : QStringLiteral("python3");
        FProcess.start(python, QStringList{QStringLiteral(ZUDAZU_TEST_SOURCE_DIR "/receivers/") + Script} +
                                   Arguments);
        if (!FProcess.waitForReadyRead(20000)) {
            ADD_FAILURE() << Script.toStdString()
                          << " did not start: " << FProcess.readAllStandardError().toStdString();
            return;
        }
        Port = FProcess.readLine().trimmed().toUShort();
    }
    ~TReceiver() {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    // What it kept, in the order received: the files with Suffix.
    QList<QByteArray> Kept(const QString& Suffix) const {
        QList<QByteArray> kept;
        for (int n = 1;; ++n) {
            QFile f(FDir.filePath(QString::number(n) + Suffix));
            if (!f.open(QIODevice::ReadOnly))
                return kept;
            kept.append(f.readAll());
        }
    }
    quint16 Port = 0;

private:
    QTemporaryDir FDir;
    QProcess FProcess;
};
