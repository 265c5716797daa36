/*
 * Signs a build by appending a trailer, and verifies such a file before handing out its stamp. The
 * file is body, stamp, stamp length, signature and magic, read backwards from the end because the
 * stamp's size varies. The signed message differs from the file's bytes: domain, body length,
 * body, then stamp, application name and target system, each with its length. SignBuild and
 * VerifyBuild must feed these pieces in the same order, or no signature matches. The public key is
 * also kept as searchable text in the program.
 */
#include "update/build_signature.h"

#include "support/exception.h"
#include "support/printable_text.h"

#include <sodium.h>

#include <QBuffer>
#include <QDate>
#include <QIODevice>
#include <QRegularExpression>
#include <QTime>
#include <QtEndian>

#include <mutex>

namespace {

const QByteArray kMagic = QByteArrayLiteral("ZDZSIG03");
// Still recognised, so that a file in this format is refused with a message of its own.
const QByteArray kOldMagic = QByteArrayLiteral("ZDZSIG02");
// The signed message's first bytes: a signature of this format can never pass for one over
// any other message of the program's.
const QByteArray kDomain = QByteArrayLiteral("zudazu build signature 3\0");
constexpr qsizetype kSignatureBytes = crypto_sign_BYTES; // 64
// 4 + 64 + 8 = 76 bytes; the 8 is the length of either magic, so a new magic must keep that
// length.
constexpr qsizetype kTrailerFixed = 4 + kSignatureBytes + 8;
constexpr quint32 kMaxStampBytes = 64;
constexpr qint64 kChunk = 1 << 16;

void InitSodium() {
    static std::once_flag once;
    // If the initialisation throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw Exception(QStringLiteral("签名库 libsodium 初始化失败"));
    });
}

const unsigned char* Bytes(const QByteArray& A) {
    return reinterpret_cast<const unsigned char*>(A.constData());
}

void AbsorbBytes(crypto_sign_state& State, const QByteArray& Bytes) {
    crypto_sign_update(&State, reinterpret_cast<const unsigned char*>(Bytes.constData()),
                       static_cast<unsigned long long>(Bytes.size()));
}

// The signed message up to the body: the domain and the body's length.
void AbsorbHead(crypto_sign_state& State, qint64 BodySize) {
    QByteArray head = kDomain;
    head.resize(kDomain.size() + 8);
    qToLittleEndian<quint64>(static_cast<quint64>(BodySize), head.data() + kDomain.size());
    AbsorbBytes(State, head);
}

// The signed message after the body: each field preceded by its length.
void AbsorbTail(crypto_sign_state& State, const QByteArray& Stamp, const QString& AppName,
                const QString& TargetOS) {
    // The lengths keep field borders apart: without them "ab" + "c" and "a" + "bc" would sign
    // alike. The name and system are not stored in the trailer; the verifier supplies its own, so
    // a build signed for another program or system fails.
    for (const QByteArray& field : {Stamp, AppName.toUtf8(), TargetOS.toUtf8()}) {
        QByteArray length(4, '\0');
        qToLittleEndian<quint32>(static_cast<quint32>(field.size()), length.data());
        AbsorbBytes(State, length + field);
    }
}

// Feeds Count bytes of File from its current position into State.
void Absorb(crypto_sign_state& State, QIODevice& File, qint64 Count) {
    char buffer[kChunk];
    while (Count > 0) {
        // Capped at Count so that the read stops where the body ends: 100000 bytes come as at most
        // 65536 and then the rest. A short read just means another round, but 0 before Count is
        // used up is a failure.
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
    // libsodium takes a bare pointer and reads a fixed number of bytes, so a shorter key would be
    // read past its end.
    if (SecretKey.size() != crypto_sign_SECRETKEYBYTES)
        throw Exception(QStringLiteral("签名私钥长度不对：应为 %1 字节").arg(crypto_sign_SECRETKEYBYTES));
    const QByteArray stamp = Stamp.toUtf8();
    if (!IsBuildStamp(Stamp))
        throw Exception(
            QStringLiteral("版本号 %1 不是“yyyy-mm-dd hh:nn:ss”形式的时间").arg(PrintableText(Stamp)));
    crypto_sign_state state;
    crypto_sign_init(&state);
    AbsorbHead(state, Body.size());
    AbsorbBytes(state, Body);
    AbsorbTail(state, stamp, AppName, TargetOS);
    QByteArray signature(kSignatureBytes, '\0');
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             Bytes(SecretKey));
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(stamp.size()), length.data());
    // The stamp stands before its length, so a reader coming from the end knows how far to step
    // back. A 19-byte stamp adds 19 + 76 = 95 bytes.
    return Body + stamp + length + signature + kMagic;
}

TBuildSignature VerifyBuild(QIODevice& File, qint64 Size, const QString& AppName, const QString& TargetOS,
                            const QByteArray& PublicKey) {
    InitSodium();
    // Checked before the pointer is passed on; a program without a key therefore refuses every
    // build.
    if (PublicKey.size() != crypto_sign_PUBLICKEYBYTES)
        throw Exception(QStringLiteral("这个版本没有编译入更新公钥，无法验证新版本"));
    const auto readAt = [&](qint64 At, qint64 Count) {
        if (!File.seek(At))
            throw Exception(QStringLiteral("无法读取新版本：%1").arg(File.errorString()));
        const QByteArray bytes = File.read(Count);
        // A short read counts as a failure, since the callers index into the result by fixed
        // offsets.
        if (bytes.size() != Count)
            throw Exception(QStringLiteral("无法读取新版本：%1").arg(File.errorString()));
        return bytes;
    };
    if (Size < kTrailerFixed)
        throw Exception(QStringLiteral("新版本没有签名"));
    const qint64 lengthAt = Size - kTrailerFixed;
    const QByteArray fixed = readAt(lengthAt, kTrailerFixed);
    if (fixed.endsWith(kOldMagic))
        throw Exception(QStringLiteral("新版本的签名是旧格式，不再接受"));
    if (!fixed.endsWith(kMagic))
        throw Exception(QStringLiteral("新版本没有签名"));
    const quint32 stampLength = qFromLittleEndian<quint32>(fixed.constData());
    // The length comes from the file and is not verified yet. The first test bounds the read
    // below; the second keeps BodySize from going negative.
    if (stampLength > kMaxStampBytes || stampLength > static_cast<quint64>(lengthAt))
        throw Exception(QStringLiteral("新版本的签名已损坏"));
    const QByteArray signature = fixed.mid(4, kSignatureBytes);
    TBuildSignature result;
    // With Size 1095 and a 19-byte stamp, lengthAt is 1019 and the body is the first 1000 bytes.
    result.BodySize = lengthAt - stampLength;
    const QByteArray stamp = readAt(result.BodySize, stampLength);
    result.Stamp = QString::fromUtf8(stamp);
    // fromUtf8 replaces invalid bytes, so converting back and comparing proves that the text
    // stands for exactly the bytes that were signed.
    if (!IsBuildStamp(result.Stamp) || result.Stamp.toUtf8() != stamp)
        throw Exception(
            QStringLiteral("新版本签名中的版本号 %1 不是有效的时间").arg(PrintableText(result.Stamp)));

    crypto_sign_state state;
    crypto_sign_init(&state);
    // Reading the trailer moved the position, and Absorb starts from wherever the file stands.
    if (!File.seek(0))
        throw Exception(QStringLiteral("无法读取新版本：%1").arg(File.errorString()));
    AbsorbHead(state, result.BodySize);
    Absorb(state, File, result.BodySize);
    AbsorbTail(state, stamp, AppName, TargetOS);
    // Until this succeeds the stamp and body size are only what the file claims; they are returned
    // only afterwards. The 64 KiB pieces need not match those used for signing, as the hash
    // depends on the bytes alone.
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

bool HasSignatureTrailer(const QByteArray& Program) {
    // Looks at the last 8 bytes only: true means that a trailer seems present, not that its
    // signature is valid.
    return Program.endsWith(kMagic) || Program.endsWith(kOldMagic);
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
    QByteArray pub(crypto_sign_PUBLICKEYBYTES, '\0');
    // A libsodium secret key contains its public key, so this needs no other input.
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(pub.data()), Bytes(SecretKey));
    return pub;
}

namespace {
// The compiled-in key as text in the program's bytes (lower-case hex, see CMakeLists.txt).
[[gnu::used]] const char kEmbeddedKey[] = "ZDZPUBKEY1:" ZUDAZU_UPDATE_PUBLIC_KEY ";";
// The length of "ZDZPUBKEY1:"; it must change together with that text.
constexpr qsizetype kEmbeddedPrefix = 11;
} // namespace

QByteArray CompiledUpdatePublicKey() {
    const QByteArray text(kEmbeddedKey + kEmbeddedPrefix);
    // Drops the closing ";" before decoding the hex digits.
    return QByteArray::fromHex(text.left(text.size() - 1));
}

QByteArray EmbeddedKeyText(const QByteArray& PublicKey) {
    // Must match kEmbeddedKey character for character, or ProgramCarriesKey finds nothing; toHex
    // gives the same lower-case digits.
    return QByteArrayLiteral("ZDZPUBKEY1:") + PublicKey.toHex() + ';';
}

bool ProgramCarriesKey(const QByteArray& Program, const QByteArray& PublicKey) {
    // The size test comes first so that a key of the wrong length is never searched for.
    return PublicKey.size() == crypto_sign_PUBLICKEYBYTES && Program.contains(EmbeddedKeyText(PublicKey));
}
