#pragma once
// Signed builds. A release build carries a trailer after its own bytes: its build stamp and an
// Ed25519 signature (the prehashed variant, so both sides stream the file in constant memory).
// Only the holder of the private key can make one; every client checks it with the public key
// compiled into the program before it installs an update.
//
// Trailer: stamp (UTF-8) | stamp length (uint32, little-endian) | signature (64 bytes) | "ZDZSIG03"
//
// The signed message binds every field with its length, so no byte can move from one field to
// the next (a rewritten stamp length that shortens the stamp changes the message):
//   "zudazu build signature 3" 0x00
//   body length (uint64 LE) | body | stamp length (uint32 LE) | stamp
//   | name length (uint32 LE) | application name | platform length (uint32 LE) | target platform
// The stamp must be a real time "yyyy-mm-dd hh:nn:ss". Builds of the earlier format ("ZDZSIG02",
// whose stamp length was not signed) are refused.

#include "support/date_time.h"
#include <QByteArray>
#include <QString>

class QIODevice;

struct TBuildSignature {
    QString Stamp;
    qint64 BodySize = 0; // the file's bytes before its trailer
};

// Body with a trailer signed by SecretKey (64 bytes, libsodium's Ed25519 secret key).
QByteArray SignBuild(const QByteArray& Body, const QString& Stamp, const QString& AppName,
                     const QString& TargetOS, const QByteArray& SecretKey);

// The signed stamp of the build in File, read from its start to Size in pieces of 64 KiB;
// raises Exception saying why the file is not a genuine build (no trailer, a broken one, a
// signature that does not verify with PublicKey, no key at all, a read error).
TBuildSignature VerifyBuild(QIODevice& File, qint64 Size, const QString& AppName, const QString& TargetOS,
                            const QByteArray& PublicKey);
TBuildSignature VerifyBuild(const QByteArray& File, const QString& AppName, const QString& TargetOS,
                            const QByteArray& PublicKey);

// A new key pair (public 32 bytes, secret 64 bytes).
void GenerateSigningKeys(QByteArray& PublicKey, QByteArray& SecretKey);
// The public half of a secret key.
QByteArray PublicKeyOf(const QByteArray& SecretKey);

// True when Program ends in a signature trailer of any format, this one or an earlier one.
bool HasSignatureTrailer(const QByteArray& Program);

// The public key compiled into this build (empty when none was configured).
QByteArray CompiledUpdatePublicKey();
// How a program carries its public key in its bytes, so the signing tool can see that a build
// will accept the next update signed with the same key.
QByteArray EmbeddedKeyText(const QByteArray& PublicKey);
// True when Program carries PublicKey; false when it carries another or none.
bool ProgramCarriesKey(const QByteArray& Program, const QByteArray& PublicKey);
