/*
 * Appends a signed trailer to a program file and checks such a trailer before a build is accepted.
 * Signing and verifying feed the same bytes to libsodium in the same order: first the body, then
 * the tail made by MessageTail. Verification reads the trailer from the end of the file backwards
 * to find where the body stops, and only then hashes from the start. Each entry point that uses
 * libsodium initialises it first. The last functions read the compiled-in public key and search a
 * program's bytes for a given one.
 */
#include "data/build_signature.h"

#include "support/exception.h"

#include <sodium.h>

#include <QBuffer>
#include <QIODevice>
#include <QtEndian>

#include <mutex>

namespace {

const QByteArray kMagic = QByteArrayLiteral("ZDZSIG02");
constexpr qsizetype kSignatureBytes = crypto_sign_BYTES; // 64
// Length field, signature and magic: 4 + 64 + 8 = 76 bytes. The 8 must stay equal to the length of
// kMagic.
constexpr qsizetype kTrailerFixed = 4 + kSignatureBytes + 8;
constexpr quint32 kMaxStampBytes = 64;
constexpr qint64 kChunk = 1 << 16;

// sodium_init returns 1 when the library is already set up, so only a negative result is a
// failure. If the lambda throws, the flag stays unset and the next caller tries again.
void InitSodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw Exception(QStringLiteral("签名库 libsodium 初始化失败"));
    });
}

const unsigned char* Bytes(const QByteArray& A) {
    return reinterpret_cast<const unsigned char*>(A.constData());
}

// The signed message after the body. Zero bytes keep the fields apart: no stamp can be shifted
// into the application name.
QByteArray MessageTail(const QString& Stamp, const QString& AppName, const QString& TargetOS) {
    return Stamp.toUtf8() + '\0' + AppName.toUtf8() + '\0' + TargetOS.toUtf8();
}

// Feeds Count bytes of File from its current position into State.
void Absorb(crypto_sign_state& State, QIODevice& File, qint64 Count) {
    char buffer[kChunk];
    while (Count > 0) {
        // A read may return less than asked, so Count falls by what really came. For 150000 bytes
        // the full reads are 65536, 65536 and 18928. A result of 0 here means the file ended too
        // early, which is an error like -1.
        const qint64 n = File.read(buffer, std::min(Count, kChunk));
        if (n <= 0)
            throw Exception(QStringLiteral("无法读取新版本：%1").arg(File.errorString()));
        crypto_sign_update(&State, reinterpret_cast<const unsigned char*>(buffer),
                           static_cast<unsigned long long>(n));
        Count -= n;
    }
}

} // namespace

QByteArray SignBuild(const QByteArray& Body, const QString& Stamp, const QString& AppName,
                     const QString& TargetOS, const QByteArray& SecretKey) {
    InitSodium();
    if (SecretKey.size() != crypto_sign_SECRETKEYBYTES)
        throw Exception(QStringLiteral("签名私钥长度不对：应为 %1 字节").arg(crypto_sign_SECRETKEYBYTES));
    const QByteArray stamp = Stamp.toUtf8();
    // The limit counts UTF-8 bytes, not characters. VerifyBuild refuses longer stamps, so signing
    // one would produce a build that no client accepts.
    if (stamp.size() > static_cast<qsizetype>(kMaxStampBytes))
        throw Exception(QStringLiteral("版本号太长：%1").arg(Stamp));
    crypto_sign_state state;
    // The multi-part calls sign a prehash (Ed25519ph). VerifyBuild must use the same family,
    // because the one-shot crypto_sign_detached functions give signatures that do not match.
    crypto_sign_init(&state);
    crypto_sign_update(&state, Bytes(Body), static_cast<unsigned long long>(Body.size()));
    const QByteArray tail = MessageTail(Stamp, AppName, TargetOS);
    crypto_sign_update(&state, Bytes(tail), static_cast<unsigned long long>(tail.size()));
    QByteArray signature(kSignatureBytes, '\0');
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             Bytes(SecretKey));
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(stamp.size()), length.data());
    // VerifyBuild depends on this order: the fixed-size fields come last, so they can be found
    // from the file's end without knowing the stamp's length.
    return Body + stamp + length + signature + kMagic;
}

TBuildSignature VerifyBuild(QIODevice& File, qint64 Size, const QString& AppName, const QString& TargetOS,
                            const QByteArray& PublicKey) {
    InitSodium();
    if (PublicKey.size() != crypto_sign_PUBLICKEYBYTES)
        throw Exception(QStringLiteral("这个版本没有编译入更新公钥，无法验证新版本"));
    // Reads exactly Count bytes at an absolute position; a short read throws, so later code can
    // index the result without checking. It moves the file's position.
    const auto readAt = [&](qint64 At, qint64 Count) {
        if (!File.seek(At))
            throw Exception(QStringLiteral("无法读取新版本：%1").arg(File.errorString()));
        const QByteArray bytes = File.read(Count);
        if (bytes.size() != Count)
            throw Exception(QStringLiteral("无法读取新版本：%1").arg(File.errorString()));
        return bytes;
    };
    if (Size < kTrailerFixed)
        throw Exception(QStringLiteral("新版本没有签名"));
    // With a body of 1000000 bytes and a stamp of 19, Size is 1000095, lengthAt is 1000019 and
    // BodySize becomes 1000000.
    const qint64 lengthAt = Size - kTrailerFixed;
    const QByteArray fixed = readAt(lengthAt, kTrailerFixed);
    if (!fixed.endsWith(kMagic))
        throw Exception(QStringLiteral("新版本没有签名"));
    const quint32 stampLength = qFromLittleEndian<quint32>(fixed.constData());
    // Checked before the subtraction below, which would otherwise go negative, and before the
    // length is used for a read.
    if (stampLength > kMaxStampBytes || stampLength > static_cast<quint64>(lengthAt))
        throw Exception(QStringLiteral("新版本的签名已损坏"));
    const QByteArray signature = fixed.mid(4, kSignatureBytes);
    TBuildSignature result;
    result.BodySize = lengthAt - stampLength;
    result.Stamp = QString::fromUtf8(readAt(result.BodySize, stampLength));

    crypto_sign_state state;
    crypto_sign_init(&state);
    // readAt left the position inside the trailer, while Absorb reads from wherever the file
    // stands.
    if (!File.seek(0))
        throw Exception(QStringLiteral("无法读取新版本：%1").arg(File.errorString()));
    Absorb(state, File, result.BodySize);
    // The name and platform come from the caller, not from the file, so a genuine build of another
    // application or platform fails here too.
    const QByteArray tail = MessageTail(result.Stamp, AppName, TargetOS);
    crypto_sign_update(&state, Bytes(tail), static_cast<unsigned long long>(tail.size()));
    if (crypto_sign_final_verify(&state, Bytes(signature), Bytes(PublicKey)) != 0)
        throw Exception(QStringLiteral("新版本的签名无效"));
    return result;
}

TBuildSignature VerifyBuild(const QByteArray& File, const QString& AppName, const QString& TargetOS,
                            const QByteArray& PublicKey) {
    QByteArray copy = File; // shared, not copied: the buffer only reads
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return VerifyBuild(buffer, copy.size(), AppName, TargetOS, PublicKey);
}

void GenerateSigningKeys(QByteArray& PublicKey, QByteArray& SecretKey) {
    InitSodium();
    PublicKey.resize(crypto_sign_PUBLICKEYBYTES);
    SecretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(PublicKey.data()),
                        reinterpret_cast<unsigned char*>(SecretKey.data()));
}

QByteArray PublicKeyOf(const QByteArray& SecretKey) {
    InitSodium();
    if (SecretKey.size() != crypto_sign_SECRETKEYBYTES)
        throw Exception(QStringLiteral("签名私钥长度不对：应为 %1 字节").arg(crypto_sign_SECRETKEYBYTES));
    // libsodium's secret key contains the public key, so this extracts it without generating
    // anything.
    QByteArray pub(crypto_sign_PUBLICKEYBYTES, '\0');
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(pub.data()), Bytes(SecretKey));
    return pub;
}

namespace {
// The compiled-in key as text in the program's bytes (lower-case hex, see CMakeLists.txt).
[[gnu::used]] const char kEmbeddedKey[] = "ZDZPUBKEY1:" ZUDAZU_UPDATE_PUBLIC_KEY ";";
// The length of "ZDZPUBKEY1:", 11 characters.
constexpr qsizetype kEmbeddedPrefix = 11;
} // namespace

QByteArray CompiledUpdatePublicKey() {
    const QByteArray text(kEmbeddedKey + kEmbeddedPrefix);
    // Drops the closing ';'. With no key configured only ';' remains, the result is empty, and
    // VerifyBuild rejects it by its size.
    return QByteArray::fromHex(text.left(text.size() - 1));
}

QByteArray EmbeddedKeyText(const QByteArray& PublicKey) {
    return QByteArrayLiteral("ZDZPUBKEY1:") + PublicKey.toHex() + ';';
}

bool ProgramCarriesKey(const QByteArray& Program, const QByteArray& PublicKey) {
    // Without the size check an empty key would search for "ZDZPUBKEY1:;", which is exactly what a
    // program built without a key contains.
    return PublicKey.size() == crypto_sign_PUBLICKEYBYTES && Program.contains(EmbeddedKeyText(PublicKey));
}
