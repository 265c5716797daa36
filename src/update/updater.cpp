#include "update/updater.h"

#include "data/dm.h"
#include "data/progress_view.h"
#include "support/app_cfg.h"
#include "support/command_line.h"
#include "support/exception.h"
#include "support/message_box.h"
#include "support/printable_text.h"
#include "support/run_log.h"
#include "support/safe_save.h"
#include "support/window_state.h"
#include "update/bounded_run.h"
#include "update/build_signature.h"
#include "update/update_files.h"
#include "update/update_work.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <mutex>
#include <optional>

#include <zip.h>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

TUpdater::TUpdater(TfmDM& DM) : FDM(DM) {
    ExecutablePath = QCoreApplication::applicationFilePath();
    UpdatePublicKey = CompiledUpdatePublicKey();
    SelfReplaceable = !ZUDAZU_SYSTEM_PACKAGE;
    StartArguments = QCoreApplication::arguments();
}

namespace {

#ifdef Q_OS_WIN
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Deletes a work file however the operation ends.
class TRemoveFile {
public:
    explicit TRemoveFile(QString Path) : FPath(std::move(Path)) {}
    ~TRemoveFile() {
        if (!FPath.isEmpty())
            QFile::remove(FPath);
    }
    void Release() { FPath.clear(); }
    TRemoveFile(const TRemoveFile&) = delete;
    TRemoveFile& operator=(const TRemoveFile&) = delete;

private:
    QString FPath;
};

// Keeps the window alive for at least a second from Start, so a prompt can be read. The
// event loop sleeps until the timer or an event wakes it.
void WaitASecond(const QElapsedTimer& Start) {
    const qint64 left = 1000 - Start.elapsed();
    if (left <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(left), &loop, &QEventLoop::quit);
    loop.exec();
}

QString ZipError(zip_t* Zip) {
    return QString::fromUtf8(zip_strerror(Zip));
}

// Gives an unpacked program the running one's permissions (the executable bit), through the
// open file so that it is the very file that was verified.
void TakePermissions(QFileDevice& File, const QString& From) {
#ifdef Q_OS_WIN
    Q_UNUSED(File);
    Q_UNUSED(From);
#else
    struct stat st;
    if (::stat(QFile::encodeName(From).constData(), &st) != 0 ||
        ::fchmod(File.handle(), st.st_mode & 07755) != 0)
        throw Exception(QStringLiteral("无法设置 %1 的权限").arg(QDir::toNativeSeparators(File.fileName())));
#endif
}

} // namespace

bool TUpdater::CheckForUpdate() {
    struct THide {
        ~THide() {
            if (TProgressView* progress = ProgressView())
                progress->HideProgress();
        }
    } hide;
    QString published;
    if (!FDM.FNewVersionFound) {
        if (ProgressView())
            ProgressView()->ShowProgress(QStringLiteral("检查更新..."), false);
        QElapsedTimer start;
        start.start();
        const std::optional<QString> version = AskPublishedVersion();
        if (!version)
            return false;
        published = *version;
        WaitASecond(start);
        FDM.FNewVersionFound = IsNewerVersion(published, BuildStamp);
    }
    // A program the user cannot replace is left to whoever installed it, before any download.
    if (!FDM.FNewVersionFound || !CanReplaceProgram(published))
        return false;
    if (ProgressView())
        ProgressView()->ShowProgress(QStringLiteral("发现新版本，正在更新..."), true);
    QString newExe;
    // Whatever goes wrong ends as one message; the work files are gone with their owners.
    try {
        newExe = DownloadUpdate(ProgressView());
    } catch (const Exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw Exception(QStringLiteral("更新失败：内存不足"));
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("更新失败：%1").arg(QString::fromUtf8(e.what())));
    }
    if (newExe.isEmpty())
        return false;
    TRemoveFile removeUnlessStarted(newExe);
    QElapsedTimer start;
    start.start();
    if (ProgressView())
        ProgressView()->ShowProgress(QStringLiteral("启动新版本..."), false);
    WaitASecond(start);
    RestartWithNewVersion(newExe);
    removeUnlessStarted.Release();
    return true;
}

std::optional<QString> TUpdater::AskPublishedVersion() {
    // On the window's connection to the application database, from a thread of its own: the
    // window's event loop goes on while the server takes its time (a table locked for writing, a
    // slow view), and Esc, the progress window's button or the deadline ends the wait. A stop
    // breaks off only this check's own statement: it holds the connection while its flag is up.
    const QString timedOutBefore = TimedOutBuildTable();
    QString state, published;
    bool skipped = false;
    std::mutex holding;
    bool held = false;
    TBoundedRun run;
    run.Cancel = [&] {
        const std::lock_guard lock(holding);
        if (held)
            FDM.AppDB.BreakOff();
    };
    run.SetDeadline(UpdateLimits.VersionDeadlineMs);
    try {
        run.Run(
            [&](TBoundedRun& Run) {
                // The worker may be in a statement: wait for it, but no longer than the run.
                while (!FDM.AppDBInUse.tryLock(50))
                    Run.CheckCancelled();
                const auto release = qScopeGuard([&] {
                    {
                        const std::lock_guard lock(holding);
                        held = false;
                    }
                    try {
                        if (FDM.AppDBTran.Active())
                            FDM.AppDBTran.Rollback();
                    } catch (const std::exception&) {
                    }
                    FDM.AppDBInUse.unlock();
                });
                {
                    const std::lock_guard lock(holding);
                    held = true;
                }
                Run.CheckCancelled();
                FDM.AppDB.Open();
                state = TfmDM::BuildTableState(FDM.AppDBTran);
                Run.CheckCancelled();
                // The table that made the last start wait until its deadline, unchanged since.
                if (!state.isEmpty() && state == timedOutBefore) {
                    skipped = true;
                    return;
                }
                published = TfmDM::QueryPublishedVersion(FDM.AppDBTran);
            },
            ProgressView());
    } catch (const ERunCancelled& e) {
        LogWarning(QStringLiteral("检查更新%1，本版本继续运行").arg(QString::fromUtf8(e.what())));
        if (e.Why == TRunStop::Deadline)
            RememberTimedOutBuildTable(state);
        if (e.Why == TRunStop::Ending)
            throw;
        return std::nullopt;
    }
    if (skipped) {
        LogInfo(QStringLiteral("发布更新的表上次检查时超时，至今没有变化（%1），本次不检查更新").arg(state));
        return std::nullopt;
    }
    if (!timedOutBefore.isEmpty())
        RememberTimedOutBuildTable(QString());
    return published;
}

QString TUpdater::TimedOutBuildTable() const {
    return AppConfig() ? AppConfig()->GetValue(QStringLiteral("更新.检查超时")) : QString();
}

void TUpdater::RememberTimedOutBuildTable(const QString& State) {
    if (!AppConfig())
        return;
    AppConfig()->SetValue(QStringLiteral("更新.检查超时"), State);
    if (!State.isEmpty())
        LogWarning(QStringLiteral("已记下超时的发布表（%1），表改变之前启动时不再检查更新").arg(State));
}

bool TUpdater::CanReplaceProgram(const QString& Published) const {
    const QString dir = QFileInfo(ExecutablePath).absolutePath();
    QString why;
    if (!SelfReplaceable)
        why = QStringLiteral("由系统软件包安装");
    else if (!QFileInfo(dir).isWritable())
        why = QStringLiteral("程序目录不可写");
    if (why.isEmpty())
        return true;
    LogInfo(QStringLiteral("发现新版本 %1，但程序目录 %2 %3，本程序不能替换自己；请用安装它的方式更新")
                .arg(Published.isEmpty() ? QStringLiteral("(已发布)")
                                         : PrintableText(Published, kShownValueChars),
                     QDir::toNativeSeparators(dir), why));
    return false;
}

namespace {

// A build beyond the limits, or not genuine: raised as "更新被拒绝：…", and remembered.
using TRefuse = std::function<void(const QString& Why)>;

// The statements of one download on its own connection: how many parts the table holds, what
// they are in a few bytes, and the parts themselves.
class TBuildTable {
public:
    TBuildTable(TSQLTransaction& Transaction, const TUpdateLimits& Limits)
        : FTransaction(Transaction), FLimits(Limits), FQuery(&Transaction) {
        FQuery.Options = static_cast<uint32_t>(TSQLQueryOption::sqoKeepOpenOnCommit);
        FQuery.ReadOnly = true;
        FQuery.Unidirectional = true;
        // A part far larger than any this program writes is refused before it is copied out of
        // the client library's buffer.
        FQuery.MaxValueLength = qint64(1) << 20;
    }

    qint64 PartCount() {
        Select(QStringLiteral("select count(*) from desktop_app_files where app_name=:APP_NAME and "
                              "target_OS=:TARGET_OS"));
        const qint64 total = FQuery.AsInteger(0);
        FQuery.Close();
        return total;
    }

    // What the table holds, in a few bytes: a build refused before is not fetched again while it
    // stays the same.
    QString Fingerprint(qint64 Total) {
        Select(QStringLiteral(
            "select coalesce(sum(length(file_data)), 0), "
            "coalesce(md5(group_concat(md5(file_data), app_ver order by part_no separator '/')), '') "
            "from desktop_app_files where app_name=:APP_NAME and target_OS=:TARGET_OS"));
        const QString fingerprint =
            QStringLiteral("%1/%2/%3").arg(Total).arg(FQuery.AsString(0), FQuery.AsString(1));
        FQuery.Close();
        return fingerprint;
    }

    // The parts in order into Zip, each within the limits; the published version (the first
    // part's). Total (the count read before) moves the progress.
    QString CopyParts(QTemporaryFile& Zip, qint64 Total, TBoundedRun& Run, const TRefuse& Refuse) {
        Select(QStringLiteral("select file_data, app_ver from desktop_app_files where "
                              "app_name=:APP_NAME and target_OS=:TARGET_OS order by part_no"));
        Run.SetProgress(0);
        QString published;
        qint64 k = 0;
        while (!FQuery.Eof()) {
            Run.CheckCancelled();
            if (k == 0)
                published = FQuery.AsString(1);
            const QByteArray part = FQuery.AsBlob(0);
            // Rows added after the count: the bounds hold against what arrives.
            QString refusal = PartsRefusal(k + 1, FLimits);
            if (refusal.isEmpty() && part.size() > kPartSize)
                refusal = QStringLiteral("更新包的第 %1 部分有 %2 字节，超过 %3 字节")
                              .arg(k + 1)
                              .arg(part.size())
                              .arg(kPartSize);
            if (refusal.isEmpty())
                refusal = ArchiveRefusal(Zip.pos() + part.size(), FLimits);
            if (!refusal.isEmpty())
                Refuse(refusal);
            if (Zip.write(part) != part.size())
                throw Exception(
                    QStringLiteral("无法写入更新文件 %1：%2")
                        .arg(QDir::toNativeSeparators(Zip.fileName()), FileFailureText(Zip, Zip.fileName())));
            FQuery.Next();
            ++k;
            // A build published between the statements: the count no longer fits, the bar waits.
            if (Total > 0)
                Run.SetProgress(static_cast<int>(std::min<qint64>(100, k * 100 / Total)));
        }
        FTransaction.Commit();
        if (!Zip.flush())
            throw Exception(
                QStringLiteral("无法写入更新文件 %1：%2")
                    .arg(QDir::toNativeSeparators(Zip.fileName()), FileFailureText(Zip, Zip.fileName())));
        return published;
    }

private:
    void Select(const QString& Sql) {
        FQuery.SetSQL(Sql);
        FQuery.ParamByName(QStringLiteral("APP_NAME")).SetAsString(AppName);
        FQuery.ParamByName(QStringLiteral("TARGET_OS")).SetAsString(TargetOS);
        FQuery.Open();
    }

    TSQLTransaction& FTransaction;
    const TUpdateLimits& FLimits;
    TSQLQuery FQuery;
};

} // namespace

// Only a genuine, newer build of this program and platform is installed, and it is checked in
// the file it was unpacked to, still open: what was checked is what the script moves.
void TUpdater::CheckDownloadedBuild(QTemporaryFile& Zip, QTemporaryFile& Exe, const QString& Published,
                                    TBoundedRun& Run, const std::function<void(const QString&)>& Refuse) {
    try {
        if (!UnpackUpdate(Zip, Exe, [&Run] { Run.CheckCancelled(); }))
            throw Exception(QStringLiteral("更新包中没有程序文件"));
        Run.CheckCancelled();
        const TBuildSignature signature = VerifyBuild(Exe, Exe.size(), AppName, TargetOS, UpdatePublicKey);
        if (signature.Stamp != Published)
            throw Exception(QStringLiteral("签名的版本 %1 不是发布的版本 %2")
                                .arg(signature.Stamp, PrintableText(Published, kShownValueChars)));
        if (!IsNewerVersion(signature.Stamp, BuildStamp))
            throw Exception(
                QStringLiteral("版本 %1 不比正在运行的版本 %2 新").arg(signature.Stamp, BuildStamp));
    } catch (const ERunCancelled&) {
        throw;
    } catch (const Exception& e) {
        // A disk that fills while unpacking is no fault of the build.
        if (Exe.error() != QFileDevice::NoError)
            throw;
        Refuse(QString::fromUtf8(e.what()));
    }
}

QString TUpdater::DownloadUpdate(TProgressView* Progress) {
    if (WaitCursorShown())
        return QString();
    TWaitCursor hourglass;
    const TUpdateFiles files = UpdateFiles(ExecutablePath, kWindows);
    // The download has a connection of its own, used by the download's thread alone: the
    // window's connections stay free, and a cancel breaks off this one's wait.
    TSQLConnection connection(FDM.AppDB.Name);
    TSQLTransaction transaction(&connection);
    connection.TakeSettingsOf(FDM.AppDB);
    connection.Transaction = &transaction;
    // Created here, in the window's thread that removes them: exclusively, beside the program.
    const std::unique_ptr<QTemporaryFile> zip = CreateWorkFile(files.Zip);
    const std::unique_ptr<QTemporaryFile> exe = CreateWorkFile(files.NewExe);
    QString fingerprint;
    bool refused = false;
    const QString refusedBefore = RefusedBuild();
    TBoundedRun run;
    run.Cancel = [&connection] { connection.Cancel(); };
    run.SetDeadline(UpdateLimits.DeadlineMs(0));
    try {
        run.Run(
            [&](TBoundedRun& Run) {
                const TRefuse refuse = [&refused](const QString& Why) {
                    refused = true;
                    throw Exception(QStringLiteral("更新被拒绝：%1").arg(Why));
                };
                connection.Open();
                TBuildTable table(transaction, UpdateLimits);
                const qint64 total = table.PartCount();
                if (const QString refusal = PartsRefusal(total, UpdateLimits); !refusal.isEmpty())
                    refuse(refusal);
                Run.SetDeadline(UpdateLimits.DeadlineMs(total));
                fingerprint = table.Fingerprint(total);
                Run.CheckCancelled();
                if (fingerprint == refusedBefore)
                    return;
                const QString published = table.CopyParts(*zip, total, Run, refuse);
                CheckDownloadedBuild(*zip, *exe, published, Run, refuse);
            },
            Progress);
    } catch (const ERunCancelled& e) {
        throw ERunCancelled(QStringLiteral("更新%1").arg(QString::fromUtf8(e.what())), e.Why);
    } catch (const Exception&) {
        if (refused)
            RememberRefusedBuild(fingerprint);
        throw;
    }
    if (fingerprint == refusedBefore) {
        LogInfo(QStringLiteral("发布的更新包（%1）已被拒绝过，表中没有变化，不再下载").arg(fingerprint));
        return QString();
    }
    TakePermissions(*exe, ExecutablePath);
    exe->close();
    exe->setAutoRemove(false);
    return exe->fileName();
}

QString TUpdater::RefusedBuild() const {
    if (!FRefusedBuild.isEmpty() || !AppConfig())
        return FRefusedBuild;
    return AppConfig()->GetValue(QStringLiteral("更新.已拒绝"));
}

void TUpdater::RememberRefusedBuild(const QString& Fingerprint) {
    if (Fingerprint.isEmpty())
        return;
    FRefusedBuild = Fingerprint;
    if (AppConfig())
        AppConfig()->SetValue(QStringLiteral("更新.已拒绝"), Fingerprint);
    LogWarning(QStringLiteral("已记下被拒绝的更新包（%1），表中的更新包改变之前不再下载").arg(Fingerprint));
}

bool TUpdater::UnpackUpdate(QFileDevice& Zip, QFileDevice& Target, const std::function<void()>& Tick) {
    FUnzipTarget = Target.fileName();
    return UnpackFirstEntry(Zip, Target, UpdateLimits, Tick);
}

void TUpdater::RestartWithNewVersion(const QString& NewExe) {
    const bool fullScreen = HasSwitch(StartArguments, QStringLiteral("full-screen"));
#ifdef Q_OS_WIN
    QString temp = qEnvironmentVariable("TEMP");
    if (temp.isEmpty())
        temp = qEnvironmentVariable("TMP");
    const QString text = WindowsRestartScript(QDir::toNativeSeparators(NewExe),
                                              QDir::toNativeSeparators(ExecutablePath), fullScreen);
    // UTF-8 -> the ANSI code page -> the console's OEM code page, as cmd.exe reads scripts.
    const std::wstring wide = text.toStdWString();
    const int n = WideCharToMultiByte(CP_OEMCP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    QByteArray bytes(n, '\0');
    BOOL lost = FALSE;
    WideCharToMultiByte(CP_OEMCP, 0, wide.c_str(), static_cast<int>(wide.size()), bytes.data(), n, nullptr,
                        &lost);
    // A path the console's code page cannot spell would leave the script moving and starting
    // nothing after this program has quit: refuse while the running build is still in place.
    if (lost)
        throw Exception(QStringLiteral("程序路径 %1 含有代码页 %2 无法表示的字符，不能自动更新；"
                                       "请把程序放到只含这些字符的文件夹中")
                            .arg(QDir::toNativeSeparators(ExecutablePath))
                            .arg(GetOEMCP()));
    // Created exclusively under an unpredictable name; the script deletes itself at its end.
    const std::unique_ptr<QTemporaryFile> file =
        CreateWorkFile(WindowsScriptPath(QDir::toNativeSeparators(ExecutablePath), temp));
    if (file->write(bytes) != bytes.size())
        throw Exception(QStringLiteral("无法写入重启脚本 %1：%2").arg(file->fileName(), file->errorString()));
    file->close();
    const QString script = QDir::toNativeSeparators(file->fileName());
    if (!QProcess::startDetached(QStringLiteral("cmd.exe"), {QStringLiteral("/C"), script}))
        throw Exception(QStringLiteral("无法启动重启脚本 %1").arg(script));
    file->setAutoRemove(false);
#else
    // Created exclusively, owner-only, under an unpredictable name in the user's runtime (or
    // temporary) directory, so no one else can put their commands into it.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QFileInfo(dir).isWritable())
        dir = QDir::tempPath();
    QTemporaryFile file(dir + QStringLiteral("/zudazu-restart-XXXXXX.sh"));
    file.setAutoRemove(false);
    if (!file.open())
        throw Exception(QStringLiteral("无法创建重启脚本：%1").arg(file.errorString()));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray text = PosixRestartScript(NewExe, ExecutablePath, fullScreen).toUtf8();
    if (file.write(text) != text.size()) {
        file.remove();
        throw Exception(QStringLiteral("无法写入重启脚本 %1：%2").arg(file.fileName(), file.errorString()));
    }
    file.close();
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), {file.fileName()})) {
        QFile::remove(file.fileName());
        throw Exception(QStringLiteral("无法启动重启脚本 %1").arg(file.fileName()));
    }
#endif
}

namespace {

// The whole file, read once: what is checked is what gets zipped, whatever happens to the file
// on the disk meanwhile.
QByteArray ReadProgram(const QString& Exe) {
    QFile file(Exe);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("无法读取 %1：%2").arg(QDir::toNativeSeparators(Exe), file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Exception(
            QStringLiteral("无法读取 %1：%2").arg(QDir::toNativeSeparators(Exe), file.errorString()));
    return bytes;
}

} // namespace

void TUpdater::CheckPublishable(const QByteArray& Program, const QString& Exe) const {
    try {
        const TBuildSignature signature = VerifyBuild(Program, AppName, TargetOS, UpdatePublicKey);
        if (signature.Stamp != BuildStamp)
            throw Exception(
                QStringLiteral("签名的版本 %1 不是本程序的版本 %2").arg(signature.Stamp, BuildStamp));
    } catch (const Exception& e) {
        // Clients would refuse it, or, worse, could not check the next update after it.
        throw Exception(QStringLiteral("不能上传这个版本 %1：%2。请用 ./run sign 签名后再上传。")
                            .arg(QDir::toNativeSeparators(Exe), QString::fromUtf8(e.what())));
    }
}

QByteArray TUpdater::ZipProgram(const QByteArray& Program, const QString& Name) {
    zip_error_t error;
    zip_error_init(&error);
    const std::unique_ptr<zip_error_t, void (*)(zip_error_t*)> errorGuard(&error, zip_error_fini);
    const auto fail = [&](const QString& Why) {
        throw Exception(QStringLiteral("无法压缩 %1：%2").arg(Name, Why));
    };
    // The archive is written into a buffer source that outlives the archive object.
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!out)
        fail(QString::fromUtf8(zip_error_strerror(&error)));
    const std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> outGuard(out, zip_source_free);
    zip_source_keep(out);
    zip_t* zip = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_source_free(out); // the reference the archive would have taken over
        fail(QString::fromUtf8(zip_error_strerror(&error)));
    }
    zip_source_t* in =
        zip_source_buffer(zip, Program.constData(), static_cast<zip_uint64_t>(Program.size()), 0);
    const QByteArray name = Name.toUtf8();
    if (!in || zip_file_add(zip, name.constData(), in, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        const QString why = ZipError(zip);
        if (in)
            zip_source_free(in);
        zip_discard(zip);
        fail(why);
    }
    if (zip_close(zip) != 0) {
        const QString why = ZipError(zip);
        zip_discard(zip);
        fail(why);
    }
    zip_stat_t stat;
    if (zip_source_stat(out, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(out) != 0)
        fail(QString::fromUtf8(zip_error_strerror(zip_source_error(out))));
    QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    const zip_int64_t n = zip_source_read(out, bytes.data(), stat.size);
    zip_source_close(out);
    if (n != static_cast<zip_int64_t>(stat.size))
        fail(QString::fromUtf8(zip_error_strerror(zip_source_error(out))));
    return bytes;
}

void TUpdater::PublishArchive(const QByteArray& Archive, const QString& Version, TProgressView* Progress) {
    // The keep-alive leaves the connection alone meanwhile.
    const QMutexLocker inUse(&FDM.AppDBInUse);
    const std::unique_ptr<TSQLQuery> q = FDM.NewQuery(false);
    try {
        q->SetSQL(QStringLiteral(
            "delete from desktop_app_files where app_name=:APP_NAME and target_OS=:TARGET_OS"));
        q->ParamByName(QStringLiteral("APP_NAME")).SetAsString(AppName);
        q->ParamByName(QStringLiteral("TARGET_OS")).SetAsString(TargetOS);
        q->ExecSQL();
        q->Close();
        q->SetSQL(
            QStringLiteral("insert into desktop_app_files(app_name, target_OS, app_ver, part_no, file_data) "
                           "values(:APP_NAME, :TARGET_OS, :APP_VER, :PART_NO, UNHEX(:FILE_DATA))"));
        q->ParamByName(QStringLiteral("APP_NAME")).SetAsString(AppName);
        q->ParamByName(QStringLiteral("TARGET_OS")).SetAsString(TargetOS);
        q->ParamByName(QStringLiteral("APP_VER")).SetAsString(Version);
        const qint64 size = Archive.size();
        for (qint64 k = 0, at = 0; at < size; ++k) {
            const qint64 n = std::min<qint64>(kPartSize, size - at);
            q->ParamByName(QStringLiteral("PART_NO")).SetAsInteger(k);
            q->ParamByName(QStringLiteral("FILE_DATA")).SetAsBlob(BytesToHex(Archive.constData() + at, n));
            q->ExecSQL();
            at += n;
            if (Progress)
                Progress->SetProgress(static_cast<int>(at * 100 / size));
        }
        FDM.CommitQuery(*q);
    } catch (...) {
        // Nothing of a failed publication may stay: a later commit would store an incomplete
        // build that every client would then download.
        try {
            FDM.AppDBTran.Rollback();
        } catch (const Exception&) {
            // The connection is gone; the server drops the transaction with it.
        }
        throw;
    }
}

void TUpdater::PublishBuild() {
    if (WaitCursorShown())
        return;
    {
        TWaitCursor hourglass;
        struct THide {
            ~THide() {
                if (ProgressView() && ProgressView()->IsShown())
                    ProgressView()->HideProgress();
            }
        } hide;
        // The window is up before the long work starts.
        if (ProgressView())
            ProgressView()->ShowProgress(QStringLiteral("正在上传..."), true);
        // One read of the program: the bytes checked are the bytes zipped and stored.
        const QByteArray program = ReadProgram(ExecutablePath);
        CheckPublishable(program, ExecutablePath);
        PublishArchive(ZipProgram(program, QFileInfo(ExecutablePath).fileName()), BuildStamp, ProgressView());
    }
    ShowMessage(QStringLiteral("上传成功"));
}
