#pragma once
// Self-update and publishing, given the program's database service: builds travel through the
// table desktop_app_files as a zip archive cut into parts; a client installs one only when its
// signature verifies and its signed stamp is the published, newer version. The window owns one;
// nothing else of the program (the headless render, the benchmarks) makes one.

#include "update/update_files.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QTemporaryFile;
class TBoundedRun;

#include <functional>
#include <optional>

class QFileDevice;
class TfmDM;
class TProgressView;

class TUpdater {
public:
    // DM: whose application database holds the published build.
    explicit TUpdater(TfmDM& DM);

    // The running executable (tests point it at a copy), the key that update signatures must
    // verify with (the compiled-in one), and the program's command line.
    QString ExecutablePath;
    QByteArray UpdatePublicKey;
    QStringList StartArguments;
    // What a published build may take (tests make them small).
    TUpdateLimits UpdateLimits;
    // False for a build installed by a system package: the package manager updates it.
    bool SelfReplaceable = true;

    // Start-up update check: true when a newer build was unpacked and the restart script started.
    bool CheckForUpdate();
    // Fetches and unpacks the published build; its path, or empty when another long operation
    // is under way. Raises Exception (nothing left behind) when the build is not genuine or
    // goes beyond UpdateLimits.
    QString DownloadUpdate(TProgressView* Progress);
    // Writes the first entry of the archive in Zip into Target (both open work files); false
    // when the archive has no entry.
    bool UnpackUpdate(QFileDevice& Zip, QFileDevice& Target, const std::function<void()>& Tick);
    // The build last refused (its parts, bytes and checksum as the table gives them), kept in
    // the settings so that later starts do not fetch it again until the table changes.
    QString RefusedBuild() const;
    void RememberRefusedBuild(const QString& Fingerprint);
    // The published version (empty: none), asked on a thread of its own, on the data module's
    // AppDB once the worker is done with its statement, within
    // UpdateLimits.VersionDeadlineMs; nothing when the user or the deadline stopped the wait, or
    // when the table timed out at an earlier start and has not changed since (a timeout is
    // remembered in the settings, as a refused build is). Raises ERunCancelled when the program
    // is ending, and Exception when the server answers with an error.
    std::optional<QString> AskPublishedVersion();
    // The state (TfmDM::BuildTableState) of the table that last timed out, or empty.
    QString TimedOutBuildTable() const;
    void RememberTimedOutBuildTable(const QString& State);
    // True when this program may replace its own executable; otherwise logs why not.
    bool CanReplaceProgram(const QString& Published) const;
    void RestartWithNewVersion(const QString& NewExe);
    // Publishes the running executable: zipped, cut into parts, stamped with BuildStamp.
    void PublishBuild();
    // Raises Exception unless Program (the bytes of Exe) is a build that this program would
    // itself accept as an update: signed for its compiled-in key, with this build's stamp.
    void CheckPublishable(const QByteArray& Program, const QString& Exe) const;
    // A zip archive, made in memory, whose only entry is Program under the file name Name.
    static QByteArray ZipProgram(const QByteArray& Program, const QString& Name);
    // Replaces the stored build by the archive's bytes in parts of 65,535 bytes stamped Version,
    // in one transaction that is rolled back on any failure.
    void PublishArchive(const QByteArray& Archive, const QString& Version, TProgressView* Progress);

private:
    // Only a genuine, newer build of this program and platform is installed: unpacks Zip into
    // Exe and checks it there (signature, version); Refuse for a build that is not.
    void CheckDownloadedBuild(QTemporaryFile& Zip, QTemporaryFile& Exe, const QString& Published,
                              TBoundedRun& Run, const std::function<void(const QString&)>& Refuse);

    TfmDM& FDM;
    QString FRefusedBuild;
    // The file the download unpacks into.
    QString FUnzipTarget;
};
