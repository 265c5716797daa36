#include "support/safe_save.h"

#include "support/exception.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    // Only a disk that holds files can be full: /proc and /sys have no room at all.
    QStorageInfo disk(QFileInfo(Path).absolutePath());
    if (disk.isValid() && disk.bytesTotal() > 0 && disk.bytesAvailable() >= 0 &&
        disk.bytesAvailable() < kNearlyFull)
        return QStringLiteral("磁盘空间不足");
    const QString why = File.errorString();
    if (why.isEmpty() || why == QLatin1String("Unknown error"))
        return QStringLiteral("写入失败");
    return why;
}

QString SaveTarget(const QString& Path) {
#ifdef Q_OS_WIN
    return Path;
#else
    QString at = Path;
    // As many links as the system itself follows.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(QFile::encodeName(at).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        if (st.st_uid != ::geteuid())
            throw Exception(
                QStringLiteral("无法写入 %1：%2 是另一个用户（uid %3）建立的符号链接，保存不会跟随它；"
                               "请换一个文件名或文件夹")
                    .arg(Shown(Path), Shown(at))
                    .arg(st.st_uid));
        const QString target = QFile::symLinkTarget(at);
        if (target.isEmpty())
            return at;
        at = target;
    }
    throw Exception(QStringLiteral("无法写入 %1：符号链接太多").arg(Shown(Path)));
#endif
}

namespace {

#ifdef Q_OS_LINUX
// True when the open file Handle lies in Target's folder (QSaveFile's new file, named or not
// yet named): the save did not follow a link put in Target's place after SaveTarget looked.
bool WritesBeside(int Handle, const QString& Target) {
    char buffer[4096];
    const QByteArray fd = "/proc/self/fd/" + QByteArray::number(Handle);
    const ssize_t n = ::readlink(fd.constData(), buffer, sizeof buffer);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buffer))
        return true; // no /proc to ask: SaveTarget's look is what there is
    const QString open = QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(n)));
    return QFileInfo(open).path() == QFileInfo(QFileInfo(Target).absolutePath()).canonicalFilePath();
}
#endif

} // namespace

TSafeSave::TSafeSave(const QString& Path) : FPath(Path) {
    FFile.setFileName(SaveTarget(Path));
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Exception(QStringLiteral("无法写入 %1：%2").arg(Shown(FPath), FileFailureText(FFile, FPath)));
#ifndef Q_OS_WIN
    // A link put in the path's place while the file was opened: looked at again.
    bool beside = SaveTarget(Path) == FFile.fileName();
#ifdef Q_OS_LINUX
    beside = beside && WritesBeside(FFile.handle(), FFile.fileName());
#endif
    if (!beside) {
        FFile.cancelWriting();
        throw Exception(
            QStringLiteral("无法写入 %1：保存时它被换成了符号链接，保存不会跟随它").arg(Shown(FPath)));
    }
#endif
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
