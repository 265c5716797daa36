#pragma once
// Names and scripts of the self-update, as pure functions of the running executable's path.
// Windows: D\N.exe -> D\N.newer.exe, D\N.newer.zip, %TEMP%\N.bat, and D\N.zip for publishing.
// Elsewhere the executable has no extension: D/N -> D/N.newer, D/N.newer.zip, D/N.zip, and the
// restart script is a shell script with an unpredictable name.

#include <QString>

struct TUpdateFiles {
    QString NewExe; // the unpacked new build
    QString Zip;    // the downloaded archive
};

TUpdateFiles UpdateFiles(const QString& Exe, bool Windows);
// The archive that publishing writes: the executable's path with its extension replaced by ".zip".
QString PublishZipPath(const QString& Exe);
// The Windows restart script's path: TempDir + N.bat.
QString WindowsScriptPath(const QString& Exe, const QString& TempDir);

// The four lines of the Windows restart script (CR LF after each), before code-page conversion.
QString WindowsRestartScript(const QString& NewExe, const QString& Current, bool FullScreen);

// A path for the POSIX shell: single quotes, an inner quote written as '\''.
QString ShellQuote(const QString& Text);
// The POSIX restart script: wait a moment, move the new build over the old one (its mode comes
// along), start it with --skip-upgrade (and --full-screen), delete the script.
QString PosixRestartScript(const QString& NewExe, const QString& Current, bool FullScreen);

// Upper-case hexadecimal text of the first Count bytes, high nibble first.
QByteArray BytesToHex(const char* Buffer, qint64 Count);
