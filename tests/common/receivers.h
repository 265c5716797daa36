#pragma once
// The receivers the message tests send to, each a process of the test's own on 127.0.0.1: a
// mail server (STARTTLS, a login) and a web hook receiver, both keeping what they receive as
// files in a folder; and a certificate for the mail server, made for the test. Under Wine the
// receivers and openssl are this machine's own programs (Debian's Python and its aiosmtpd),
// started through Wine's "start /unix" in folders under Z:\tmp, which both sides name (the
// Unix side without "Z:"); the test waits for the files they write, since that start hands it
// neither their output nor their end.

#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace ReceiverHost {
#ifdef Q_OS_WIN
// A folder both sides can name.
inline QString FolderTemplate() {
    return QStringLiteral("Z:/tmp/zudazu-test-XXXXXX");
}
// Z:/tmp/x as this machine's programs name it: /tmp/x.
inline QString UnixPath(const QString& Path) {
    return Path.startsWith(QStringLiteral("Z:"), Qt::CaseInsensitive)
               ? QDir::fromNativeSeparators(Path.mid(2))
               : Path;
}
inline void Start(const QString& Program, const QStringList& Arguments) {
    QStringList unix{QStringLiteral("/unix"), Program};
    for (const QString& a : Arguments)
        unix << UnixPath(a);
    QProcess::startDetached(QStringLiteral("start.exe"), unix);
}
// True under Wine, whose Schannel takes a server's certificate without checking its chain
// against the system's authorities (a check real Windows makes).
inline bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#else
inline bool UnderWine() {
    return false;
}
inline QString FolderTemplate() {
    return QDir::tempPath() + QStringLiteral("/zudazu-test-XXXXXX");
}
#endif
// Waits up to Ms for Ready.
template <typename F> bool WaitFor(F&& Ready, int Ms) {
    QElapsedTimer clock;
    clock.start();
    while (!Ready()) {
        if (clock.elapsed() > Ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}
} // namespace ReceiverHost

// A self-signed certificate for 127.0.0.1 (openssl), good for two days. It names the address as
// an IP address and as a DNS name: Windows' TLS (libcurl's Schannel) matches a host against the
// DNS names only.
struct TTestCertificate {
    QTemporaryDir Dir{ReceiverHost::FolderTemplate()};
    QString Cert() const { return Dir.filePath(QStringLiteral("cert.pem")); }
    QString Key() const { return Dir.filePath(QStringLiteral("key.pem")); }
    TTestCertificate() {
        const QStringList arguments{QStringLiteral("req"),
                                    QStringLiteral("-x509"),
                                    QStringLiteral("-newkey"),
                                    QStringLiteral("rsa:2048"),
                                    QStringLiteral("-nodes"),
                                    QStringLiteral("-keyout"),
                                    Key(),
                                    QStringLiteral("-out"),
                                    Cert(),
                                    QStringLiteral("-days"),
                                    QStringLiteral("2"),
                                    QStringLiteral("-subj"),
                                    QStringLiteral("/CN=127.0.0.1"),
                                    QStringLiteral("-addext"),
                                    QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:127.0.0.1")};
#ifdef Q_OS_WIN
        // The certificate is there once its last line is.
        ReceiverHost::Start(QStringLiteral("/usr/bin/openssl"), arguments);
        if (!ReceiverHost::WaitFor(
                [&] {
                    QFile f(Cert());
                    return f.open(QIODevice::ReadOnly) &&
                           f.readAll().trimmed().endsWith("-----END CERTIFICATE-----");
                },
                30000))
            ADD_FAILURE() << "openssl made no certificate";
#else
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), arguments);
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            ADD_FAILURE() << "openssl: " << openssl.readAllStandardError().toStdString();
#endif
    }
};

// One receiver: the script of tests/receivers with Arguments and --dir of its own; Port once it
// listens (0 when it did not start). Killed when it goes.
class TReceiver {
public:
    TReceiver(const QString& Script, QStringList Arguments) {
        Arguments << QStringLiteral("--dir") << FDir.path();
        const QString script = QStringLiteral(ZUDAZU_TEST_SOURCE_DIR "/receivers/") + Script;
#ifdef Q_OS_WIN
        ReceiverHost::Start(QStringLiteral("/usr/bin/python3"), QStringList{script} + Arguments);
#else
        // Debian's Python, which has Debian's aiosmtpd (not another one first on the path).
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                   ? QStringLiteral("/usr/bin/python3")
                                   : QStringLiteral("python3");
        FProcess.start(python, QStringList{script} + Arguments);
#endif
        // The port, once it listens.
        QFile port(FDir.filePath(QStringLiteral("port")));
        if (!ReceiverHost::WaitFor([&] { return port.open(QIODevice::ReadOnly); }, 20000)) {
            ADD_FAILURE() << Script.toStdString()
                          << " did not start: " << FProcess.readAllStandardError().toStdString();
            return;
        }
        Port = port.readAll().trimmed().toUShort();
    }
    ~TReceiver() {
        // Ends it here; a receiver this process could not start itself ends once its folder goes.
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
    QTemporaryDir FDir{ReceiverHost::FolderTemplate()};
    QProcess FProcess;
};
