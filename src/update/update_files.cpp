#include "update/update_files.h"

#include <QFileInfo>

namespace {

// Path with the extension of its file name (from the last dot on) replaced by Suffix.
QString ReplaceExtension(const QString& Path, const QString& Suffix) {
    const qsizetype slash = std::max(Path.lastIndexOf(QLatin1Char('/')), Path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = Path.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? Path.left(dot) : Path) + Suffix;
}

QString CmdQuote(const QString& Text) {
    QString inner = Text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace

TUpdateFiles UpdateFiles(const QString& Exe, bool Windows) {
    TUpdateFiles f;
    if (Windows) {
        f.NewExe = ReplaceExtension(Exe, QStringLiteral(".newer.XXXXXX.exe"));
        f.Zip = ReplaceExtension(Exe, QStringLiteral(".newer.XXXXXX.zip"));
    } else {
        f.NewExe = ReplaceExtension(Exe, QStringLiteral(".newer.XXXXXX"));
        f.Zip = f.NewExe + QStringLiteral(".zip");
    }
    return f;
}

QString WindowsScriptPath(const QString& Exe, const QString& TempDir) {
    QString dir = TempDir;
    if (!dir.endsWith(QLatin1Char('\\')) && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('\\');
    const qsizetype slash = std::max(Exe.lastIndexOf(QLatin1Char('/')), Exe.lastIndexOf(QLatin1Char('\\')));
    return dir + ReplaceExtension(Exe.mid(slash + 1), QStringLiteral(".XXXXXX.bat"));
}

namespace {

// A size as users read a limit: whole MiB where it is one, bytes otherwise.
QString SizeText(qint64 Bytes) {
    if (Bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MiB").arg(Bytes >> 20);
    return QStringLiteral("%1 字节").arg(Bytes);
}

} // namespace

QString PartsRefusal(qint64 Parts, const TUpdateLimits& Limits) {
    if (Parts <= Limits.MaxParts())
        return QString();
    return QStringLiteral("更新包有 %1 个部分，超过上限 %2 个（%3）")
        .arg(Parts)
        .arg(Limits.MaxParts())
        .arg(SizeText(Limits.MaxArchiveBytes));
}

QString ArchiveRefusal(qint64 ArchiveBytes, const TUpdateLimits& Limits) {
    if (ArchiveBytes <= Limits.MaxArchiveBytes)
        return QString();
    return QStringLiteral("更新包超过 %1 的上限").arg(SizeText(Limits.MaxArchiveBytes));
}

QString ProgramRefusal(qint64 ProgramBytes, const TUpdateLimits& Limits) {
    if (ProgramBytes <= Limits.MaxProgramBytes)
        return QString();
    return QStringLiteral("更新包中的程序超过 %1 的上限").arg(SizeText(Limits.MaxProgramBytes));
}

QString EntriesRefusal(qint64 Entries, const TUpdateLimits& Limits) {
    if (Entries <= Limits.MaxEntries)
        return QString();
    return QStringLiteral("更新包有 %1 个文件，超过上限 %2 个").arg(Entries).arg(Limits.MaxEntries);
}

QString WindowsRestartScript(const QString& NewExe, const QString& Current, bool FullScreen) {
    const QString cur = CmdQuote(Current);
    // The move is tried again once a second, up to 30 times, while the new build is still
    // there: Windows refuses to replace the file of a program that has not ended yet. The
    // new file's presence is checked rather than MOVE's exit status, which not every command
    // interpreter sets. Then whichever build is in place is started.
    const QString fresh = CmdQuote(NewExe);
    const QString pause = QStringLiteral("ping 127.0.0.1 -n 2 -w 1000 > nul"); // about a second
    return QStringLiteral("@%1\r\n").arg(pause) + QStringLiteral("@set zudazu_tries=0\r\n:move\r\n") +
           QStringLiteral("@MOVE /Y %1 %2 > nul 2> nul\r\n").arg(fresh, cur) +
           QStringLiteral("@set /a zudazu_tries+=1\r\n") +
           QStringLiteral("@if exist %1 if %zudazu_tries% lss 30 (%2 & goto move)\r\n").arg(fresh, pause) +
           (FullScreen ? QStringLiteral("start /B \"\" %1 --skip-upgrade --full-screen\r\n").arg(cur)
                       : QStringLiteral("start /B \"\" %1 --skip-upgrade\r\n").arg(cur)) +
           QStringLiteral("start /B \"\" cmd /C del \"%~f0\" & exit /B\r\n");
}

QString ShellQuote(const QString& Text) {
    QString inner = Text;
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString PosixRestartScript(const QString& NewExe, const QString& Current, bool FullScreen) {
    const QString cur = ShellQuote(Current);
    return QStringLiteral("#!/bin/sh\n") + QStringLiteral("sleep 1\n") +
           QStringLiteral("mv -f -- %1 %2\n").arg(ShellQuote(NewExe), cur) +
           QStringLiteral("%1 --skip-upgrade%2 </dev/null >/dev/null 2>&1 &\n")
               .arg(cur, FullScreen ? QStringLiteral(" --full-screen") : QString()) +
           QStringLiteral("rm -f -- \"$0\"\n");
}

QByteArray BytesToHex(const char* Buffer, qint64 Count) {
    static const char digits[] = "0123456789ABCDEF";
    QByteArray hex(static_cast<qsizetype>(2 * Count), Qt::Uninitialized);
    for (qint64 i = 0; i < Count; ++i) {
        const auto b = static_cast<unsigned char>(Buffer[i]);
        hex[static_cast<qsizetype>(2 * i)] = digits[b >> 4];
        hex[static_cast<qsizetype>(2 * i + 1)] = digits[b & 15];
    }
    return hex;
}
