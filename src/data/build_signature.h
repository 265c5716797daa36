#pragma once
// Signed builds. A release build carries a trailer after its own bytes: its build stamp and an
// Ed25519 signature over the bytes before the trailer, the stamp, the application name and the
// target platform. Only the holder of the private key can make one; every client checks it
// with the public key compiled into the program before it installs an update.
//
// Trailer: stamp (UTF-8) | stamp length (uint32, little-endian) | signature (64 bytes) | "ZDZSIG01"

#include <QByteArray>
#include <QString>

struct TBuildSignature {
    QString Stamp;
    QByteArray Body; // the file without its trailer
};

// The bytes the signature covers.
QByteArray SignedMessage(const QByteArray& Body, const QString& Stamp, const QString& AppName,
                         const QString& TargetOS);

// Body with a trailer signed by SecretKey (64 bytes, libsodium's Ed25519 secret key).
QByteArray SignBuild(const QByteArray& Body, const QString& Stamp, const QString& AppName, const QString& TargetOS,
                     const QByteArray& SecretKey);

// The signed stamp of File; raises Exception saying why the file is not a genuine build
// (no trailer, a broken one, a signature that does not verify with PublicKey, no key at all).
TBuildSignature VerifyBuild(const QByteArray& File, const QString& AppName, const QString& TargetOS,
                            const QByteArray& PublicKey);

// A new key pair (public 32 bytes, secret 64 bytes).
void GenerateSigningKeys(QByteArray& PublicKey, QByteArray& SecretKey);

// The public key compiled into this build (empty when none was configured).
QByteArray CompiledUpdatePublicKey();
