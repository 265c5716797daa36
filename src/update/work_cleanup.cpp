#include "update/work_cleanup.h"

#include "support/run_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

// What a creation puts for "XXXXXX".
const QString kRandom = QStringLiteral("[A-Za-z0-9]{6}");

// The program file's name without its extension (from the last dot on), as the update's work
// files are named after it.
QString Base(const QString& ExeName) {
    const qsizetype dot = ExeName.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the first character cuts: "app.v2.exe" gives "app.v2", while ".app" and
    // "app" stay whole, so the base is empty only for an empty name.
    return dot > 0 ? ExeName.left(dot) : ExeName;
}

bool OwnedByUser(const QFileInfo& Entry) {
#ifdef Q_OS_WIN
    Q_UNUSED(Entry);
    return true; // each user has a temporary folder of their own
#else
    return Entry.ownerId() == ::geteuid();
#endif
}

} // namespace

QString PrintPageTemplate(const QString& Dir) {
    return QDir(Dir).filePath(QStringLiteral("zudazu-print-XXXXXX.pdf"));
}

bool IsOwnWorkFile(const QString& Name, const QString& ExeName, bool Windows) {
    // Escaped so that a dot in the program's name matches only a dot. For "app.exe" on Windows
    // "app.newer.Ab12Cd.zip" matches, "app.newer.zip" does not.
    const QString base = QRegularExpression::escape(Base(ExeName));
    const QStringList patterns =
        Windows ? QStringList{base + QStringLiteral("\\.newer\\.") + kRandom + QStringLiteral("\\.(exe|zip)"),
                              base + QStringLiteral("\\.") + kRandom + QStringLiteral("\\.bat"),
                              QStringLiteral("zudazu-print-") + kRandom + QStringLiteral("\\.pdf")}
                : QStringList{base + QStringLiteral("\\.newer\\.") + kRandom + QStringLiteral("(\\.zip)?"),
                              QStringLiteral("zudazu-restart-") + kRandom + QStringLiteral("\\.sh"),
                              QStringLiteral("zudazu-print-") + kRandom + QStringLiteral("\\.pdf")};
    // Windows' names compare without regard to case.
    const auto options =
        Windows ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption;
    // Anchored at both ends: without that, "app.newer.Ab12Cd.zip.bak" would match and be deleted.
    for (const QString& p : patterns)
        if (QRegularExpression(QRegularExpression::anchoredPattern(p), options).match(Name).hasMatch())
            return true;
    return false;
}

TCleanup RemoveStaleWorkFiles(const QStringList& Dirs, const QString& ExeName, bool Windows,
                              const QDateTime& Before) {
    TCleanup done;
    QStringList seen;
    for (const QString& dirPath : Dirs) {
        const QString canonical = QFileInfo(dirPath).canonicalFilePath();
        if (dirPath.isEmpty() || canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen.append(canonical);
        // Links are listed as what they are, never followed.
        const QFileInfoList entries =
            QDir(dirPath).entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (entry.isSymLink() || entry.isShortcut() || entry.isJunction() || !entry.isFile() ||
                !IsOwnWorkFile(entry.fileName(), ExeName, Windows))
                continue;
            if (entry.lastModified() >= Before)
                continue; // perhaps another running copy's work
            // Only the user's own: in a shared temporary folder the same names may be another
            // user's files (and a program run as root could remove them).
            if (!OwnedByUser(entry))
                continue;
            QFile file(entry.filePath());
            if (file.remove())
                done.Removed.append(entry.filePath());
            else
                done.Failed.append(QStringLiteral("%1：%2").arg(entry.filePath(), file.errorString()));
        }
    }
    return done;
}

void CleanUpWorkFiles(const QString& ExecutablePath) {
#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    const QFileInfo exe(ExecutablePath);
    const TCleanup done =
        RemoveStaleWorkFiles({exe.absolutePath(), QDir::tempPath(),
                              QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)},
                             exe.fileName(), windows, QDateTime::currentDateTime().addDays(-1));
    if (done.Removed.isEmpty() && done.Failed.isEmpty())
        return;
    QString line = QStringLiteral("删除了上次未完成的工作文件 %1 个").arg(done.Removed.size());
    if (!done.Removed.isEmpty())
        line += QStringLiteral("：") + done.Removed.join(QStringLiteral("，"));
    // The count is filled in before the paths, so a "%1" inside a file name is not taken for a
    // place marker.
    if (!done.Failed.isEmpty())
        line += QStringLiteral("；%1 个删不掉：%2")
                    .arg(done.Failed.size())
                    .arg(done.Failed.join(QStringLiteral("，")));
    LogInfo(line);
}
