// Signs a build of zudazu for the self-update, and makes the key pair.
//
//   zudazu_sign keygen SECRET.key          writes a new key pair: the secret key to SECRET.key
//                                          (owner-only) and prints the public key in hex for
//                                          -DZUDAZU_UPDATE_PUBLIC_KEY=...
//   zudazu_sign sign [--target=OS] EXE SECRET.key STAMP
//                                          appends the signed trailer (STAMP: the build's stamp)
//                                          for the platform OS (LINUX64, WIN64 or WIN32; this
//                                          tool's own when not given); refuses a file that is
//                                          not a program of that platform, and a program that
//                                          does not carry the public key of SECRET.key, since it
//                                          could not accept the next update
//
// The secret key never enters the repository or the program.

#include "data/dm.h"
#include "support/exception.h"
#include "support/safe_save.h"
#include "update/build_signature.h"
#include "update/program_format.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

int Fail(const QString& Message) {
    std::fprintf(stderr, "zudazu_sign: %s\n", qPrintable(Message));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // The platform the build is signed for: a Windows build is signed here as well.
    QString target = TargetOS;
    const QString targetSwitch = QStringLiteral("--target=");
    for (qsizetype i = args.size() - 1; i > 0; --i)
        if (args[i].startsWith(targetSwitch))
            target = args.takeAt(i).mid(targetSwitch.size());
    try {
        if (args.size() == 3 && args[1] == QLatin1String("keygen")) {
            // Created exclusively: never over an existing key, never through a link (a dangling
            // one included), and readable by its owner only from the first byte on.
            QFile f(args[2]);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                return Fail(QStringLiteral("cannot create %1 (%2); not overwriting a key or following a link")
                                .arg(args[2], f.errorString()));
            QByteArray pub, sec;
            GenerateSigningKeys(pub, sec);
            const QByteArray text = sec.toHex();
            if (f.write(text) != text.size() || !f.flush()) {
                f.remove();
                return Fail(QStringLiteral("cannot write %1: %2").arg(args[2], f.errorString()));
            }
            f.close();
            std::printf("%s\n", pub.toHex().constData());
            return 0;
        }
        if (args.size() == 5 && args[1] == QLatin1String("sign")) {
            if (!BuildPlatforms().contains(target))
                return Fail(QStringLiteral("unknown platform %1 (one of %2)")
                                .arg(target, BuildPlatforms().join(QStringLiteral(", "))));
            QFile key(args[3]);
            if (!key.open(QIODevice::ReadOnly))
                return Fail(QStringLiteral("cannot read %1").arg(args[3]));
            const QByteArray secret = QByteArray::fromHex(key.readAll().trimmed());
            QFile exe(args[2]);
            if (!exe.open(QIODevice::ReadOnly))
                return Fail(QStringLiteral("cannot read %1").arg(args[2]));
            const QByteArray body = exe.readAll();
            exe.close();
            if (HasSignatureTrailer(body))
                return Fail(QStringLiteral("%1 is signed already").arg(args[2]));
            // Clients of that platform would download it and could not start it.
            if (const QString refusal = ProgramPlatformRefusal(body, target); !refusal.isEmpty())
                return Fail(QStringLiteral("%1 is %2; not signed for %3").arg(args[2], refusal, target));
            // A release must carry the key it is signed with: one without it (or with another)
            // would install, then refuse every later update, and each client would need a
            // reinstallation by hand.
            const QByteArray pub = PublicKeyOf(secret);
            if (!ProgramCarriesKey(body, pub))
                return Fail(QStringLiteral(
                                "%1 does not carry the public key %2 of this secret key; configure it with "
                                "-DZUDAZU_UPDATE_PUBLIC_KEY=%2 and build again")
                                .arg(args[2], QString::fromLatin1(pub.toHex())));
            const QByteArray signedFile = SignBuild(body, args[4], AppName, target, secret);
            SaveFileSafely(args[2], signedFile);
            std::printf("signed %s (%s, %s)\n", qPrintable(args[2]), qPrintable(args[4]), qPrintable(target));
            return 0;
        }
    } catch (const Exception& e) {
        return Fail(QString::fromUtf8(e.what()));
    }
    std::fprintf(stderr, "usage: zudazu_sign keygen SECRET.key | zudazu_sign sign "
                         "[--target=LINUX64|WIN64|WIN32] EXE SECRET.key STAMP\n");
    return 2;
}
