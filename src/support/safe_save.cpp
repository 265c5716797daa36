#include "support/safe_save.h"

#include "support/exception.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

// A disk with less room than this after a failed write is taken as full.
constexpr qint64 kNearlyFull = 64 * 1024;

QString Shown(const QString& Path) {
    return QDir::toNativeSeparators(Path);
}

} // namespace

QString FileFailureText(const QFileDevice& File, const QString& Path) {
    // A full disk is the failure users can mend themselves, so it is named in words; the system
    // reports it as a resource error (ENOSPC), or, on some systems, only through the free space.
    if (File.error() == QFileDevice::ResourceError)
        return QStringLiteral("磁盘空间不足");
    QStorageInfo disk(QFileInfo(Path).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < kNearlyFull)
        return QStringLiteral("磁盘空间不足");
    const QString why = File.errorString();
    if (why.isEmpty() || why == QLatin1String("Unknown error"))
        return QStringLiteral("写入失败");
    return why;
}

TSafeSave::TSafeSave(const QString& Path) : FPath(Path), FFile(Path) {
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Exception(QStringLiteral("无法写入 %1：%2").arg(Shown(FPath), FileFailureText(FFile, FPath)));
}

void TSafeSave::Write(const char* Data, qint64 Count) {
    while (Count > 0) {
        const qint64 n = FFile.write(Data, Count);
        if (n <= 0)
            Fail();
        Data += n;
        Count -= n;
    }
}

void TSafeSave::Fail(const QString& Why) {
    const QString cause =
        FFile.error() != QFileDevice::NoError || Why.isEmpty() ? FileFailureText(FFile, FPath) : Why;
    FFile.cancelWriting();
    throw Exception(QStringLiteral("无法写入 %1：%2").arg(Shown(FPath), cause));
}

void TSafeSave::Commit() {
    // Nothing is renamed after a failed write: commit refuses once a write has failed, and the
    // flush to the disk comes before the rename.
    if (FFile.error() != QFileDevice::NoError)
        Fail();
    if (!FFile.commit())
        throw Exception(QStringLiteral("无法写入 %1：%2").arg(Shown(FPath), FileFailureText(FFile, FPath)));
}

void SaveFileSafely(const QString& Path, const QByteArray& Bytes,
                    const std::function<void(qsizetype Done, qsizetype Total)>& Progress) {
    TSafeSave file(Path);
    constexpr qsizetype kPiece = 1 << 20;
    for (qsizetype done = 0; done < Bytes.size();) {
        const qsizetype n = std::min(kPiece, Bytes.size() - done);
        file.Write(Bytes.constData() + done, n);
        done += n;
        if (Progress)
            Progress(done, Bytes.size());
    }
    file.Commit();
}
