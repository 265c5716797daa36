// Self-update and publishing of the data module: builds travel through the table
// desktop_app_files as a zip archive cut into parts; a client installs one only when its
// signature verifies and its signed stamp is the published, newer version.

#include "data/build_signature.h"
#include "data/dm.h"
#include "data/progress_form.h"
#include "data/update_files.h"
#include "support/command_line.h"
#include "support/exception.h"
#include "support/message_box.h"
#include "support/window_state.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <zip.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The archive is cut into rows of this many bytes; a 150000-byte archive becomes parts 0, 1 and 2
// of 65535, 65535 and 18930 bytes. Reading does not depend on the size, since DownloadUpdate
// appends whatever each row holds.
constexpr qint64 kPartSize = 65535;

// Deletes a work file however the operation ends.
class TRemoveFile {
public:
    explicit TRemoveFile(QString Path) : FPath(std::move(Path)) {}
    ~TRemoveFile() { QFile::remove(FPath); }
    TRemoveFile(const TRemoveFile&) = delete;
    TRemoveFile& operator=(const TRemoveFile&) = delete;

private:
    QString FPath;
};

// Keeps the window alive for at least a second from Start, so a prompt can be read.
void WaitASecond(const QElapsedTimer& Start) {
    // Events are handled during the wait, so the prompt gets painted. The time already spent since
    // Start counts: a version lookup that took 1.4 s adds no wait.
    while (Start.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The text belongs to the archive handle, so it is copied here and must be fetched before
// zip_discard frees that handle.
QString ZipError(zip_t* Zip) { return QString::fromUtf8(zip_strerror(Zip)); }

} // namespace

// Looks up the published version, downloads a newer build and launches the restart script. True
// means the hand-over was made and this process is to make way; false means there is nothing newer
// or DownloadUpdate was busy. Failures of the steps pass through as exceptions.
bool TfmDM::CheckForUpdate() {
    // Hides the progress window on each way out, exceptions included.
    struct THide {
        ~THide() {
            if (fmProgress)
                fmProgress->HideProgress();
        }
    } hide;
    // Once a newer build has been seen the flag stays set, so a call after a failed download goes
    // straight to the download without another lookup.
    if (!FNewVersionFound) {
        if (fmProgress)
            fmProgress->ShowProgress(QStringLiteral("检查更新..."), false);
        QElapsedTimer start;
        start.start();
        const QString published = GetPublishedVersion();
        WaitASecond(start);
        // An empty published version is no valid stamp and therefore counts as not newer.
        FNewVersionFound = IsNewerVersion(published, BuildStamp);
    }
    if (!FNewVersionFound)
        return false;
    if (fmProgress)
        fmProgress->ShowProgress(QStringLiteral("发现新版本，正在更新..."), true);
    const QString newExe = DownloadUpdate(fmProgress);
    if (newExe.isEmpty())
        return false;
    QElapsedTimer start;
    start.start();
    if (fmProgress)
        fmProgress->ShowProgress(QStringLiteral("启动新版本..."), false);
    WaitASecond(start);
    RestartWithNewVersion(newExe);
    return true;
}

// Joins the stored parts into a zip, unpacks it and checks the result, returning the path of the
// new program. A file that fails unpacking or a check is removed before the exception goes on.
QString TfmDM::DownloadUpdate(TfmProgress* Progress) {
    // The wait cursor doubles as a busy flag: a call made while one is shown gets an empty path,
    // which CheckForUpdate takes as no update.
    if (WaitCursorShown())
        return QString();
    TWaitCursor hourglass;
    const TUpdateFiles files = UpdateFiles(ExecutablePath, kWindows);
    // Declared before the block that writes the zip, so the file is closed by the time it is
    // deleted; Windows would refuse to delete it while open.
    const TRemoveFile removeZip(files.Zip);
    const std::unique_ptr<TSQLQuery> q = NewQuery(false);
    q->ReadOnly = true;
    q->Unidirectional = true;

    // The count only scales the progress bar; the reading loop below runs until the rows end.
    q->SetSQL(QStringLiteral("select count(*) from desktop_app_files where app_name=:APP_NAME and target_OS=:TARGET_OS"));
    q->ParamByName(QStringLiteral("APP_NAME")).SetAsString(AppName);
    q->ParamByName(QStringLiteral("TARGET_OS")).SetAsString(TargetOS);
    q->Open();
    const qint64 total = q->AsInteger(0);
    q->Close();

    QString published;
    {
        QFile zip(files.Zip);
        if (!zip.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Exception(QStringLiteral("无法写入更新文件 %1：%2").arg(QDir::toNativeSeparators(files.Zip), zip.errorString()));
        // The order is essential: parts are appended as they arrive, and the archive is readable
        // only when they follow part_no.
        q->SetSQL(QStringLiteral("select file_data, app_ver from desktop_app_files where app_name=:APP_NAME and "
                                 "target_OS=:TARGET_OS order by part_no"));
        q->Open();
        if (Progress)
            Progress->SetProgress(0);
        qint64 k = 0;
        while (!q->Eof()) {
            // The version comes from the same result set as the data, so the signature is later
            // compared with the build actually fetched, not with the one CheckForUpdate saw
            // earlier.
            if (k == 0)
                published = q->AsString(1);
            const QByteArray part = q->AsBlob(0);
            if (zip.write(part) != part.size())
                throw Exception(QStringLiteral("无法写入更新文件 %1：%2").arg(QDir::toNativeSeparators(files.Zip), zip.errorString()));
            q->Next();
            // Counted before the bar is set: with a total of 3 it shows 33, 66 and 100, and an
            // unexpected fourth part is held at 100.
            ++k;
            // A build published between the two statements: the count no longer fits, the bar waits.
            if (Progress && total > 0)
                Progress->SetProgress(static_cast<int>(std::min<qint64>(100, k * 100 / total)));
        }
    }
    // Ends the transaction before the unpacking and verifying, which need no database.
    CommitQuery(*q);
    try {
        UnpackUpdate(files.Zip, files.NewExe);
    } catch (...) {
        QFile::remove(files.NewExe); // no half-written build is left behind
        throw;
    }

    // Only a genuine, newer build of this program and platform is installed.
    try {
        // Local to the try block, so it is closed before the handler below deletes the file.
        QFile exe(files.NewExe);
        if (!exe.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("更新包中没有程序文件"));
        const TBuildSignature signature = VerifyBuild(exe.readAll(), AppName, TargetOS, UpdatePublicKey);
        // Ties the signed file to its row: a genuine build stamped 2026-11-01 10:00:00 is refused
        // when the row announces 2026-12-14 15:30:00, so an old build cannot be offered under a
        // new version.
        if (signature.Stamp != published)
            throw Exception(QStringLiteral("签名的版本 %1 不是发布的版本 %2").arg(signature.Stamp, published));
        // The comparison is strict, so the running build's own stamp is refused too.
        if (!IsNewerVersion(signature.Stamp, BuildStamp))
            throw Exception(QStringLiteral("版本 %1 不比正在运行的版本 %2 新").arg(signature.Stamp, BuildStamp));
    } catch (const Exception& e) {
        QFile::remove(files.NewExe);
        throw Exception(QStringLiteral("更新被拒绝：%1").arg(QString::fromUtf8(e.what())));
    }
    return files.NewExe;
}

// Extracts the first entry of the archive to Target, overwriting it. A failure midway leaves a
// partial file, which the caller has to remove.
void TfmDM::UnpackUpdate(const QString& ZipPath, const QString& Target) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(ZipPath).constData(), ZIP_RDONLY, &error);
    if (!zip) {
        // Without a handle there is nothing to ask for the error text, so the bare code is wrapped
        // in an error object, which must be released again after its text is copied.
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const QString message = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        throw Exception(QStringLiteral("无法读取更新包 %1：%2").arg(QDir::toNativeSeparators(ZipPath), message));
    }
    // The archive is only read, so it is discarded rather than closed with changes.
    const std::unique_ptr<zip_t, void (*)(zip_t*)> guard(zip, [](zip_t* z) { zip_discard(z); });
    if (zip_get_num_entries(zip, 0) < 1)
        return; // nothing to unpack
    // The first entry lands in the target whatever its own name.
    FUnzipTarget = Target;
    zip_file_t* entry = zip_fopen_index(zip, 0, 0);
    if (!entry)
        throw Exception(QStringLiteral("无法读取更新包 %1：%2").arg(QDir::toNativeSeparators(ZipPath), ZipError(zip)));
    // Declared after the archive's guard and so destroyed first: the entry is closed while its
    // archive still exists.
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entryGuard(entry, zip_fclose);
    QFile out(FUnzipTarget);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(FUnzipTarget), out.errorString()));
    char buffer[1 << 16];
    for (;;) {
        // A negative count is a read or decompression error, zero the end of the entry; data is
        // written only for positive counts.
        const zip_int64_t n = zip_fread(entry, buffer, sizeof buffer);
        if (n < 0)
            throw Exception(QStringLiteral("更新包 %1 已损坏").arg(QDir::toNativeSeparators(ZipPath)));
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            throw Exception(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(FUnzipTarget), out.errorString()));
    }
    out.close();
    // It replaces the running program: give it the same permissions (the executable bit).
    out.setPermissions(QFile::permissions(ExecutablePath));
}

// Writes a script that is given the new and the current program path and starts it detached, so it
// outlives this process. A full-screen start is carried over to the new one.
void TfmDM::RestartWithNewVersion(const QString& NewExe) {
    const bool fullScreen = HasSwitch(StartArguments, QStringLiteral("full-screen"));
#ifdef Q_OS_WIN
    QString temp = qEnvironmentVariable("TEMP");
    if (temp.isEmpty())
        temp = qEnvironmentVariable("TMP");
    const QString script = WindowsScriptPath(QDir::toNativeSeparators(ExecutablePath), temp);
    const QString text = WindowsRestartScript(QDir::toNativeSeparators(NewExe), QDir::toNativeSeparators(ExecutablePath), fullScreen);
    // UTF-8 -> the ANSI code page -> the console's OEM code page, as cmd.exe reads scripts.
    const std::wstring wide = text.toStdWString();
    // The first call only measures the converted text, the second fills the buffer. The length is
    // passed explicitly, so no terminating zero ends up in the script.
    const int n = WideCharToMultiByte(CP_OEMCP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    QByteArray bytes(n, '\0');
    WideCharToMultiByte(CP_OEMCP, 0, wide.c_str(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, nullptr);
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("无法写入重启脚本 %1：%2").arg(script, file.errorString()));
    // Closed before cmd.exe starts, so the script is complete on disk when it is read.
    file.close();
    QProcess::startDetached(QStringLiteral("cmd.exe"), {QStringLiteral("/C"), script});
#else
    // Created exclusively, owner-only, under an unpredictable name in the user's runtime (or
    // temporary) directory, so no one else can put their commands into it.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The runtime directory may be missing or read-only; the temporary directory then takes its
    // place.
    if (dir.isEmpty() || !QFileInfo(dir).isWritable())
        dir = QDir::tempPath();
    QTemporaryFile file(dir + QStringLiteral("/zudazu-restart-XXXXXX.sh"));
    // The script must survive this object, whose destructor would otherwise delete it before the
    // shell has read it. The failure paths below therefore remove it by hand.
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

// Packs Exe as the single entry of a new archive and returns its path; the caller deletes the
// archive.
QString TfmDM::ZipProgram(const QString& Exe) {
    const QString zipPath = PublishZipPath(Exe);
    QFile::remove(zipPath);
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        throw Exception(QStringLiteral("无法创建 %1").arg(QDir::toNativeSeparators(zipPath)));
    // This only notes the path; the program is read when zip_close runs, so Exe must stay in place
    // until then. The range 0, -1 means the whole file.
    zip_source_t* source = zip_source_file(zip, QFile::encodeName(Exe).constData(), 0, -1);
    const QByteArray name = QFileInfo(Exe).fileName().toUtf8();
    // A successful add hands the source over to the archive. After a failed one it is still ours
    // and is freed below.
    if (!source || zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        const QString message = ZipError(zip);
        if (source)
            zip_source_free(source);
        zip_discard(zip);
        throw Exception(QStringLiteral("无法压缩 %1：%2").arg(QDir::toNativeSeparators(Exe), message));
    }
    // Compression and writing happen here, so a full disk shows up at this point. A failed close
    // leaves the handle open, hence the discard.
    if (zip_close(zip) != 0) {
        const QString message = ZipError(zip);
        zip_discard(zip);
        QFile::remove(zipPath);
        throw Exception(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(zipPath), message));
    }
    return zipPath;
}

// Replaces the stored build of this program and platform by the archive. The delete and the
// inserts share one transaction, committed only after the last part.
void TfmDM::PublishArchive(const QString& ZipPath, const QString& Version, TfmProgress* Progress) {
    QFile zip(ZipPath);
    if (!zip.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("无法读取 %1：%2").arg(QDir::toNativeSeparators(ZipPath), zip.errorString()));
    const std::unique_ptr<TSQLQuery> q = NewQuery(false);
    try {
        q->SetSQL(QStringLiteral("delete from desktop_app_files where app_name=:APP_NAME and target_OS=:TARGET_OS"));
        q->ParamByName(QStringLiteral("APP_NAME")).SetAsString(AppName);
        q->ParamByName(QStringLiteral("TARGET_OS")).SetAsString(TargetOS);
        q->ExecSQL();
        q->Close();
        // The bytes travel as hexadecimal text, two characters each, so a full part of 65535 bytes
        // is sent as 131070 characters.
        q->SetSQL(QStringLiteral("insert into desktop_app_files(app_name, target_OS, app_ver, part_no, file_data) "
                                 "values(:APP_NAME, :TARGET_OS, :APP_VER, :PART_NO, UNHEX(:FILE_DATA))"));
        q->ParamByName(QStringLiteral("APP_NAME")).SetAsString(AppName);
        q->ParamByName(QStringLiteral("TARGET_OS")).SetAsString(TargetOS);
        // Set once for all rows; only the part number and the data change in the loop.
        q->ParamByName(QStringLiteral("APP_VER")).SetAsString(Version);
        const qint64 size = zip.size();
        QByteArray buffer(kPartSize, Qt::Uninitialized);
        // Numbering starts at 0 because GetPublishedVersion reads the version from part 0.
        for (qint64 k = 0;; ++k) {
            const qint64 n = zip.read(buffer.data(), kPartSize);
            if (n < 0)
                throw Exception(QStringLiteral("无法读取 %1：%2").arg(QDir::toNativeSeparators(ZipPath), zip.errorString()));
            if (n == 0)
                break;
            q->ParamByName(QStringLiteral("PART_NO")).SetAsInteger(k);
            q->ParamByName(QStringLiteral("FILE_DATA")).SetAsBlob(BytesToHex(buffer.constData(), n));
            q->ExecSQL();
            // The position after the read drives the bar: 150000 bytes give 43, 87 and 100.
            if (Progress && size > 0)
                Progress->SetProgress(static_cast<int>(zip.pos() * 100 / size));
        }
        // Inside the try block, so a failed commit is rolled back as well.
        CommitQuery(*q);
    } catch (...) {
        // Nothing of a failed publication may stay: a later commit would store an incomplete
        // build that every client would then download.
        try {
            AppDBTran.Rollback();
        } catch (const Exception&) {
            // The connection is gone; the server drops the transaction with it.
        }
        throw;
    }
}

// Publishes the running program file itself under its own build stamp; does nothing while a wait
// cursor is shown.
void TfmDM::PublishBuild() {
    if (WaitCursorShown())
        return;
    {
        // The inner block ends before the message box opens, so the cursor is restored, the
        // progress window hidden and the archive deleted while nobody is waiting for a click.
        TWaitCursor hourglass;
        struct THide {
            ~THide() {
                if (fmProgress && fmProgress->isVisible())
                    fmProgress->HideProgress();
            }
        } hide;
        const QString zipPath = ZipProgram(ExecutablePath);
        const TRemoveFile removeZip(zipPath);
        if (fmProgress)
            fmProgress->ShowProgress(QStringLiteral("正在上传..."), true);
        PublishArchive(zipPath, BuildStamp, fmProgress);
    }
    ShowMessage(QStringLiteral("上传成功"));
}
