#pragma once
// The data module: the program's single point of database access. It holds the two MySQL
// connections with their transactions, the loader of the client library and the keep-alive
// timer, turns database events into run-log lines and the connections' last-activity stamps,
// and hands out queries on the application database.

#include "data/update_files.h"
#include "sql/sql_db.h"
#include "support/date_time.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

// The build's identity in the table of published builds.
inline const QString AppName = QStringLiteral("zudazu");
#ifdef Q_OS_WIN
inline const QString TargetOS = QStringLiteral("WIN32");
#else
inline const QString TargetOS = QStringLiteral("LINUX64");
#endif
// The time this build was made ("yyyy-mm-dd hh:nn:ss"), set when it is configured.
extern const QString BuildStamp;

// True when the published version V is newer than the running build: V is not empty and
// Running < V in ordinal, character-by-character order.
bool IsNewerVersion(const QString& Published, const QString& Running);

// Seconds a connection may take to open, and a read or write to wait for the server.
constexpr unsigned kConnectTimeout = 10;
constexpr unsigned kReadWriteTimeout = 30;

class TfmDM : public QObject {
    Q_OBJECT
public:
    explicit TfmDM(QObject* Parent = nullptr);
    ~TfmDM() override;

    TSQLConnection ErpDB{QStringLiteral("ErpDB")};
    TSQLConnection AppDB{QStringLiteral("AppDB")};
    TSQLTransaction ErpDBTran{&ErpDB};
    TSQLTransaction AppDBTran{&AppDB};
    TMySQLLibraryLoader MySQLLibLoader;
    QTimer tmKeepConnection;

    bool FNewVersionFound = false;
    QString FUnzipTarget;

    void DataModuleCreate();
    // Reads host, port, user, password (and socket) of both connections from the option file.
    void ApplyConnectionSettings();
    void MySqlBeforeConnect(TSQLConnection* Sender);
    // Writes the client library file when it is missing and loads it, once per process.
    void PrepareClientLibrary();
    void DBLog(TSQLConnection* Sender, TDBEventType EventType, const QString& Msg);
    // Local wall-clock seconds since 1970-01-01 00:00, rounded to the nearest second.
    static qint64 UnixTime(TDateTime Value);
    // A query on AppDB in AppDBTran; the caller owns it.
    std::unique_ptr<TSQLQuery> NewQuery(bool AutoCommit);
    void CommitQuery(TSQLQuery& Query);
    // app_ver of part 0 of the published build, or the empty string.
    QString GetPublishedVersion();

    // ---- self-update and publishing ----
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
    QString DownloadUpdate(class TfmProgress* Progress);
    // Writes the first entry of the archive in Zip into Target (both open work files); false
    // when the archive has no entry.
    bool UnpackUpdate(class QFileDevice& Zip, class QFileDevice& Target);
    // True when this program may replace its own executable; otherwise logs why not.
    bool CanReplaceProgram(const QString& Published) const;
    void RestartWithNewVersion(const QString& NewExe);
    // Publishes the running executable: zipped, cut into parts, stamped with BuildStamp.
    void PublishBuild();
    // Raises Exception unless Exe is a build that this program would itself accept as an
    // update: signed for its compiled-in key, with this build's stamp.
    void CheckPublishable(const QString& Exe) const;
    // Writes Exe as the only entry (under its bare file name) of a new archive beside it (see
    // PublishZipPath) and returns the archive's path; the caller removes it.
    QString ZipProgram(const QString& Exe);
    // Replaces the stored build by the archive's bytes in parts of 65,535 bytes stamped Version,
    // in one transaction that is rolled back on any failure.
    void PublishArchive(const QString& ZipPath, const QString& Version, class TfmProgress* Progress);

    // Starts the connecting thread for AppDB and then ErpDB; Window receives its events.
    void StartConnecting(QObject* Window);
    // Every 30 s: a connection idle for more than 60 s gets a statement. On AppDB that is the
    // published-version check until a newer build has been seen, "SELECT 1" afterwards.
    void tmKeepConnectionTimer();

    // The client library file in the per-user directory.
    static QString ClientLibraryPath();
    static QString EventName(TDBEventType EventType);
    // "DATABASE > <database>: [<event>] <message>"
    static QString DBLogText(const QString& DatabaseName, TDBEventType EventType, const QString& Msg);
};

// The one data module of the program (nullptr while none exists).
extern TfmDM* fmDM;
