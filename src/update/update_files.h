#pragma once
// Names, limits and scripts of the self-update, as pure functions.
//
// The work files are created exclusively under unpredictable names: each name below is a
// template whose "XXXXXX" the creation replaces by random characters.
// Windows: D\N.exe -> D\N.newer.XXXXXX.exe, D\N.newer.XXXXXX.zip and %TEMP%\N.XXXXXX.bat.
// Elsewhere the executable has no extension: D/N -> D/N.newer.XXXXXX and D/N.newer.XXXXXX.zip,
// and the restart script is a shell script in the user's runtime directory. Publishing zips
// in memory and leaves no file.

#include <QString>

#include <algorithm>

struct TUpdateFiles {
    QString NewExe; // the unpacked new build
    QString Zip;    // the downloaded archive
};

TUpdateFiles UpdateFiles(const QString& Exe, bool Windows);
// The Windows restart script's template: TempDir + N.XXXXXX.bat.
QString WindowsScriptPath(const QString& Exe, const QString& TempDir);

// A published build is stored in parts of at most this many bytes.
constexpr qint64 kPartSize = 65535;

// What a client accepts of a published build, with a wide margin over a real one (a release
// program is about 30 MB, its archive about 12 MB). Checked as the data arrives, before
// anything beyond them is allocated or written.
struct TUpdateLimits {
    qint64 MaxArchiveBytes = qint64(256) << 20; // the downloaded archive
    qint64 MaxProgramBytes = qint64(512) << 20; // the first entry, unpacked
    qint64 MaxEntries = 1000;                   // entries in the archive's directory
    // The whole download may take from the first to the second, growing with the parts: five
    // minutes for the largest archive, half a minute for the smallest.
    qint64 MinDeadlineMs = 30000;
    qint64 MaxDeadlineMs = 300000;
    // The start's question for the published version (a locked table or a slow view must not
    // hold the start longer).
    qint64 VersionDeadlineMs = 10000;
    qint64 DeadlineMs(qint64 Parts) const {
        return MinDeadlineMs +
               (MaxDeadlineMs - MinDeadlineMs) * std::clamp<qint64>(Parts, 0, MaxParts()) / MaxParts();
    }
    // Parts of kPartSize that the largest archive takes.
    qint64 MaxParts() const { return (MaxArchiveBytes + kPartSize - 1) / kPartSize; }
};

// Each returns the message that refuses a build beyond a limit, or an empty string.
QString PartsRefusal(qint64 Parts, const TUpdateLimits& Limits);
QString ArchiveRefusal(qint64 ArchiveBytes, const TUpdateLimits& Limits);
QString ProgramRefusal(qint64 ProgramBytes, const TUpdateLimits& Limits);
QString EntriesRefusal(qint64 Entries, const TUpdateLimits& Limits);

// The Windows restart script (CR LF after each line), before code-page conversion.
QString WindowsRestartScript(const QString& NewExe, const QString& Current, bool FullScreen);

// A path for the POSIX shell: single quotes, an inner quote written as '\''.
QString ShellQuote(const QString& Text);
// The POSIX restart script: wait a moment, move the new build over the old one (its mode comes
// along), start it with --skip-upgrade (and --full-screen), delete the script.
QString PosixRestartScript(const QString& NewExe, const QString& Current, bool FullScreen);

// Upper-case hexadecimal text of the first Count bytes, high nibble first.
QByteArray BytesToHex(const char* Buffer, qint64 Count);
