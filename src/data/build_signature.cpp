#include "data/build_signature.h"

#include "support/exception.h"

#include <sodium.h>

#include <QtEndian>

#include <mutex>

namespace {

const QByteArray kMagic = QByteArrayLiteral("ZDZSIG01");
constexpr int kSignatureBytes = crypto_sign_BYTES; // 64

void InitSodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw Exception(QStringLiteral("签名库 libsodium 初始化失败"));
    });
}

} // namespace

QByteArray SignedMessage(const QByteArray& Body, const QString& Stamp, const QString& AppName,
                         const QString& TargetOS) {
    // Zero bytes keep the fields apart: no stamp can be shifted into the application name.
    return Body + Stamp.toUtf8() + '\0' + AppName.toUtf8() + '\0' + TargetOS.toUtf8();
}

QByteArray SignBuild(const QByteArray& Body, const QString& Stamp, const QString& AppName, const QString& TargetOS,
                     const QByteArray& SecretKey) {
    InitSodium();
    if (SecretKey.size() != crypto_sign_SECRETKEYBYTES)
        throw Exception(QStringLiteral("签名私钥长度不对：应为 %1 字节").arg(crypto_sign_SECRETKEYBYTES));
    const QByteArray message = SignedMessage(Body, Stamp, AppName, TargetOS);
    QByteArray signature(kSignatureBytes, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char*>(SecretKey.constData()));
    const QByteArray stamp = Stamp.toUtf8();
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(stamp.size()), length.data());
    return Body + stamp + length + signature + kMagic;
}

TBuildSignature VerifyBuild(const QByteArray& File, const QString& AppName, const QString& TargetOS,
                            const QByteArray& PublicKey) {
    InitSodium();
    if (PublicKey.size() != crypto_sign_PUBLICKEYBYTES)
        throw Exception(QStringLiteral("这个版本没有编译入更新公钥，无法验证新版本"));
    const qsizetype fixed = 4 + kSignatureBytes + kMagic.size();
    if (File.size() < fixed || !File.endsWith(kMagic))
        throw Exception(QStringLiteral("新版本没有签名"));
    const qsizetype lengthAt = File.size() - fixed;
    const quint32 stampLength = qFromLittleEndian<quint32>(File.constData() + lengthAt);
    if (stampLength > 64 || stampLength > static_cast<quint32>(lengthAt))
        throw Exception(QStringLiteral("新版本的签名已损坏"));
    const qsizetype stampAt = lengthAt - static_cast<qsizetype>(stampLength);
    TBuildSignature result;
    result.Body = File.left(stampAt);
    result.Stamp = QString::fromUtf8(File.mid(stampAt, stampLength));
    const QByteArray signature = File.mid(lengthAt + 4, kSignatureBytes);
    const QByteArray message = SignedMessage(result.Body, result.Stamp, AppName, TargetOS);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                    reinterpret_cast<const unsigned char*>(message.constData()),
                                    static_cast<unsigned long long>(message.size()),
                                    reinterpret_cast<const unsigned char*>(PublicKey.constData())) != 0)
        throw Exception(QStringLiteral("新版本的签名无效"));
    return result;
}

void GenerateSigningKeys(QByteArray& PublicKey, QByteArray& SecretKey) {
    InitSodium();
    PublicKey.resize(crypto_sign_PUBLICKEYBYTES);
    SecretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(PublicKey.data()),
                        reinterpret_cast<unsigned char*>(SecretKey.data()));
}

QByteArray CompiledUpdatePublicKey() { return QByteArray::fromHex(QByteArrayLiteral(ZUDAZU_UPDATE_PUBLIC_KEY)); }
