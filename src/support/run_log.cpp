#include "support/run_log.h"

#include "support/app_identity.h"
#include "support/exception.h"
#include "support/printable_text.h"
#include "support/safe_save.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <system_error>
#else
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

std::mutex logMutex; // guards the pointer below and every write
std::unique_ptr<TRunLog> runLog;

const char* LevelWord(TLogLevel Level) {
    switch (Level) {
    case TLogLevel::Info:
        return "Info";
    case TLogLevel::Warning:
        return "Warning";
    case TLogLevel::Error:
        return "Error";
    }
    return "Info";
}

void WriteEntry(TLogLevel Level, const QString& Message) {
    std::lock_guard lock(logMutex);
    if (runLog)
        runLog->Write(Level, Message);
}

} // namespace

TRunLog::TRunLog(const QString& FileName) : FFileName(FileName), FFile(FileName) {
    const QString shown = QDir::toNativeSeparators(FileName);
#ifdef Q_OS_WIN
    // The previous run's log is kept beside it, so a crash leaves its evidence. (Another running
    // program holds the file without delete sharing: the rename then fails, and so does the open.)
    // Only a file is moved aside: a folder of that name is not the log and stays where it is.
    if (QFileInfo(FileName).isFile()) {
        QFile::remove(FileName + QStringLiteral(".1"));
        QFile::rename(FileName, FileName + QStringLiteral(".1"));
    }
    // Others may read the log but not write it while this run holds it.
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(shown.utf16()), GENERIC_WRITE,
                                 FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw Exception(
            QStringLiteral("无法打开运行日志文件 %1：%2")
                .arg(shown, QString::fromStdString(std::system_category().message(GetLastError()))));
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0 ||
        !FFile.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        CloseHandle(h);
        throw Exception(QStringLiteral("无法打开运行日志文件 %1").arg(shown));
    }
#else
    // Another user's link in the log's place is not followed (it would copy what it points at
    // into the previous run's log, and then empty it).
    FFile.setFileName(SaveTarget(FileName));
    // Opened without truncation first: the old content goes only once the lock is ours. A
    // folder in the log's place is no place for a log; a folder or file that cannot be written
    // (read-only) leaves the run without a log, said once.
    if (QFileInfo(FileName).isDir())
        throw Exception(QStringLiteral("无法打开运行日志文件 %1：那里是一个目录").arg(shown));
    if (!FFile.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        FNote =
            QStringLiteral("无法打开运行日志文件 %1（%2）：本次运行不写日志").arg(shown, FFile.errorString());
        return;
    }
    if (const int error = LockFile(FFile.handle()); error != 0) {
        // Held by another running copy: refused. A file system that takes no locks (ENOLCK on
        // some network shares) only means the one-copy check is off.
        if (error == EWOULDBLOCK || error == EAGAIN) {
            FFile.close();
            throw Exception(
                QStringLiteral("运行日志文件 %1 正被另一个运行中的 %2 使用，不能同时运行两个 %2。")
                    .arg(shown, GetApplicationName()));
        }
        FNote = QStringLiteral(
                    "运行日志文件 %1 所在的文件系统不支持文件锁（%2）：本次运行不检查是否另有 %3 在运行")
                    .arg(shown, QString::fromLocal8Bit(std::strerror(error)), GetApplicationName());
    }
    // The previous run's log is kept beside it, so a crash leaves its evidence. Where the copy
    // cannot be written (a full disk), the previous log stays as it is and this run writes none.
    const QByteArray previous = FFile.readAll();
    if (!previous.isEmpty()) {
        try {
            SaveFileSafely(FileName + QStringLiteral(".1"), previous);
        } catch (const Exception& e) {
            FFile.close();
            FNote = QStringLiteral("上一次运行的日志 %1 无法另存（%2），原样保留：本次运行不写日志")
                        .arg(shown, QString::fromUtf8(e.what()));
            return;
        }
    }
    if (!FFile.resize(0) || !FFile.seek(0)) {
        const QString error = FFile.errorString();
        FFile.close();
        throw Exception(QStringLiteral("无法清空运行日志文件 %1：%2").arg(shown, error));
    }
#endif
}

TRunLog::~TRunLog() {
    FFile.close();
}

std::function<int(int Handle)> TRunLog::LockFile = [](int Handle) {
#ifdef Q_OS_WIN
    (void)Handle;
    return 0; // the file is opened without write sharing instead
#else
    return ::flock(Handle, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
#endif
};

QByteArray TRunLog::FormatEntry(const QDateTime& Time, TLogLevel Level, const QString& Message) {
    return (QStringLiteral(" [") + Time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
            QLatin1Char(' ') + QLatin1String(LevelWord(Level)) + QStringLiteral("] ") +
            PrintableText(Message) + QStringLiteral("\r\n"))
        .toUtf8();
}

void TRunLog::Write(TLogLevel Level, const QString& Message) {
    FFile.write(FormatEntry(QDateTime::currentDateTime(), Level, Message));
}

TRunLogLifetime::TRunLogLifetime() : TRunLogLifetime(QStringLiteral("running.log")) {}

TRunLogLifetime::TRunLogLifetime(const QString& Name) {
    QDir().mkpath(AppConfigDir());
    auto log = std::make_unique<TRunLog>(AppConfigDir() + Name);
    const QString note = log->Note();
    const bool writing = log->Writing();
    {
        std::lock_guard lock(logMutex);
        runLog = std::move(log);
    }
    LogInfo(QStringLiteral("程序开始运行"));
    // What keeps the log from being complete is said once: in the log when it is written,
    // otherwise where the program's messages go without one.
    if (!note.isEmpty()) {
        if (writing)
            LogWarning(note);
        else
            std::fprintf(stderr, "zudazu: %s\n", PrintableLines(note).toUtf8().constData());
    }
}

TRunLogLifetime::~TRunLogLifetime() {
    LogInfo(QStringLiteral("程序结束运行"));
    std::lock_guard lock(logMutex);
    runLog.reset();
}

QString RunLogFileName() {
    std::lock_guard lock(logMutex);
    return runLog ? runLog->FileName() : QString();
}

void LogInfo(const QString& Message) {
    WriteEntry(TLogLevel::Info, Message);
}
void LogWarning(const QString& Message) {
    WriteEntry(TLogLevel::Warning, Message);
}
void LogError(const QString& Message) {
    WriteEntry(TLogLevel::Error, Message);
}

void LogErrorFmt(const char* Fmt, ...) {
    va_list args;
    va_start(args, Fmt);
    const QString message = QString::vasprintf(Fmt, args);
    va_end(args);
    WriteEntry(TLogLevel::Error, message);
}

void LogDebug(const QString& /*Message*/) {}
