#pragma once
// Saving a file so that no failure loses the old one. The bytes go into a new file beside the
// target, unbuffered, so a write that fails (a full disk) is seen where it happens rather than
// in a final flush whose error could be missed; the new file is flushed to the disk and only
// then renamed over the target. Any failure removes the new file, keeps the target as it was,
// and raises Exception naming the file and the cause in words ("磁盘空间不足" for a full disk).

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <functional>

// Where a save of Path writes: Path itself, or, when Path is a symbolic link of the user's own,
// the file it leads to (through links of the user's own only). A link that belongs to another
// user (one planted in a shared or temporary folder) is never followed: Exception says so, and
// the file it points at stays as it was. Links are a POSIX matter; on Windows Path is returned.
QString SaveTarget(const QString& Path);

class TSafeSave {
public:
    // Opens the new file beside SaveTarget(Path); raises Exception when the target's folder cannot
    // take it or the path is another user's link.
    explicit TSafeSave(const QString& Path);
    TSafeSave(const TSafeSave&) = delete;
    TSafeSave& operator=(const TSafeSave&) = delete;

    // For writers that take a device (the image writer): after them, Commit reports their
    // failures with the device's cause.
    QIODevice& Device() { return FFile; }
    void Write(const char* Data, qint64 Count);
    void Write(const QByteArray& Bytes) { Write(Bytes.constData(), Bytes.size()); }
    // Flushes, checks and renames; raises Exception when any write or the rename failed.
    void Commit();
    // Raises Exception for a failure the writer itself saw (Why: what failed, when the device
    // shows no error of its own).
    [[noreturn]] void Fail(const QString& Why = QString());

private:
    QString FPath;
    QSaveFile FFile;
};

// Writes Bytes to Path through TSafeSave; Progress (optional) hears of each MiB written.
void SaveFileSafely(const QString& Path, const QByteArray& Bytes,
                    const std::function<void(qsizetype Done, qsizetype Total)>& Progress = {});

// The cause of File's last failure in words: "磁盘空间不足" when the disk holding Path is full,
// the system's text otherwise.
QString FileFailureText(const QFileDevice& File, const QString& Path);
