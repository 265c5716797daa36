#pragma once
// The run log "running.log" in the per-user directory: the start and end of each run and the
// problems met while reaching the database servers. Created anew at every start. Each entry is
// one line " [yyyy-mm-dd hh:nn:ss.zzz Level] message" + CR LF, handed to the file in one write.

#include <QFile>
#include <QString>

#include <functional>
#include <memory>

enum class TLogLevel { Info, Warning, Error };

// One open log file. Opening takes an exclusive lock before truncating, so a second running
// copy of the program cannot wipe the first one's log; it fails with a message instead.
class TRunLog {
public:
    explicit TRunLog(const QString& FileName); // raises Exception naming the file on failure
    ~TRunLog();
    TRunLog(const TRunLog&) = delete;
    TRunLog& operator=(const TRunLog&) = delete;

    const QString& FileName() const { return FFileName; }
    // True while entries reach the file; false when the run goes without a log (a read-only
    // place, or a previous log that could not be kept: it stays as it was).
    bool Writing() const { return FFile.isOpen(); }
    // Why the log is not written, or why the one-copy check is off; empty when all is well.
    const QString& Note() const { return FNote; }
    // Takes the exclusive lock on the open file Handle: 0, or the error number (EWOULDBLOCK:
    // another running copy holds it). A seam for tests.
    static std::function<int(int Handle)> LockFile;
    // Write failures are swallowed.
    void Write(TLogLevel Level, const QString& Message);

    static QByteArray FormatEntry(const QDateTime& Time, TLogLevel Level, const QString& Message);

private:
    QString FFileName;
    QFile FFile;
    QString FNote;
};

// The process-wide run log: opens AppConfigDir() + "running.log" and writes "程序开始运行";
// on destruction writes "程序结束运行" and closes the file.
class TRunLogLifetime {
public:
    TRunLogLifetime();
    // A log of another name in the same folder (the plant service's "service.log", which runs
    // beside a window of the same user).
    explicit TRunLogLifetime(const QString& Name);
    ~TRunLogLifetime();
    TRunLogLifetime(const TRunLogLifetime&) = delete;
    TRunLogLifetime& operator=(const TRunLogLifetime&) = delete;
};

// Path of the open run log; empty while none is open.
QString RunLogFileName();

// Entries written only while the run log is open; safe from any thread.
void LogInfo(const QString& Message);
void LogWarning(const QString& Message);
void LogError(const QString& Message);
// printf-style (UTF-8 format, %s takes UTF-8 char*), written at level Error.
void LogErrorFmt(const char* Fmt, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
// Debug lines are discarded.
void LogDebug(const QString& Message);
