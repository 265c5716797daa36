#pragma once
// The data module: the program's single point of database access. It holds the two MySQL
// connections with their transactions, the loader of the client library, the keep-alive and the
// query worker that serves the window's queries on AppDB, off the window's thread (AppDB is
// the window's one connection to the application database: the worker runs the keep-alive's
// statements on it too; ErpDB's run on a thread of their own); it turns database events into run-log lines
// and the connections' last-activity stamps, and hands out queries on the application database. The program's
// entry owns the one instance and hands it to whoever needs it.

#include "sql/sql_db.h"
#include "support/date_time.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <QMutex>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSet>
#include <QThread>

#include <memory>
#include <optional>

// The build's identity in the table of published builds. A client downloads only builds of its
// own name: a 64-bit Windows program must never reach a 32-bit Windows PC, which cannot run it.
inline const QString AppName = QStringLiteral("zudazu");
#if defined(Q_OS_WIN) && defined(_WIN64)
inline const QString TargetOS = QStringLiteral("WIN64");
#elif defined(Q_OS_WIN)
inline const QString TargetOS = QStringLiteral("WIN32");
#else
inline const QString TargetOS = QStringLiteral("LINUX64");
#endif
// The time this build was made ("yyyy-mm-dd hh:nn:ss"), set when it is configured.
extern const QString BuildStamp;
// The version of the program and its packages: "1.0." and the stamp's date and time
// (1.0.20261214.1530).
extern const QString ProgramVersion;

// True when the published version V is newer than the running build: V is a build stamp (a real
// time "yyyy-mm-dd hh:nn:ss") and Running < V in ordinal, character-by-character order.
bool IsNewerVersion(const QString& Published, const QString& Running);

// Seconds a connection may take to open, and a read or write to wait for the server.
constexpr unsigned kConnectTimeout = 10;
constexpr unsigned kReadWriteTimeout = 30;
// The largest packet either connection takes from its server, and the longest version text.
constexpr unsigned long kMaxPacketBytes = 2ul << 20;
constexpr qint64 kMaxVersionBytes = 256;

class TQueryWorker;
class TQueryChannel;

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

    void DataModuleCreate();
    // Reads host, port, user, password (and socket) of both connections, or only of Only,
    // from the option file.
    void ApplyConnectionSettings(TSQLConnection* Only = nullptr);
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
    // The same question on Transaction's connection (any thread's).
    static QString QueryPublishedVersion(TSQLTransaction& Transaction);
    // What the server's dictionary says of the table of published builds (its kind, when it was
    // made and last written, a view's definition), in a few bytes: answered at once even while
    // the table itself is locked or its view slow, and changed by any publication (its row
    // count and size are estimates that change by themselves). Empty without the table.
    static QString BuildTableState(TSQLTransaction& Transaction);

    // Held by whoever uses AppDB (or ErpDB) for a statement, on any thread (the worker holds
    // AppDB's for each request): the keep-alive skips a connection in use, and the window's
    // thread waits for the worker or the keep-alive at most one statement.
    QRecursiveMutex AppDBInUse;
    QRecursiveMutex ErpDBInUse;

    // The worker that runs the window's queries (readings, the workroom list, the alarm list)
    // and AppDB's keep-alive on AppDB, on a thread of its own; created at the first call.
    TQueryWorker& Worker();
    // The statement that gives the readings table the index its query needs.
    static const QString kReadingsIndexStatement;
    // True when machine_running_rec has an index that serves the readings query: one that starts
    // with (machine_num, rec_time), or with rec_time. Runs on Transaction's connection.
    static bool HasReadingsIndex(TSQLTransaction& Transaction);
    // What to tell about a readings table without that index (logged once per run by
    // NoteReadingsIndex): the statement an administrator runs.
    static QString MissingReadingsIndexText();
    // Records what the check found: a missing index is logged once; later failures of the
    // readings query carry the hint (ReadingsHint).
    void NoteReadingsIndex(bool Present);
    // Empty, or the missing index's text for a message about a failed or slow readings query.
    QString ReadingsHint() const;

    // Starts the connecting thread for AppDB and then ErpDB; Window receives its events.
    void StartConnecting(QObject* Window);
    // Makes a running connecting thread give up (see TConnectingThread::Cancel): the failure
    // ("数据库[AppDB]连接失败：已取消") is logged and set at once; false when none was running.
    bool CancelConnecting();
    // True while the connecting thread is at work.
    bool Connecting() const;
    // Why connecting failed, as the run log has it ("数据库[AppDB]连接失败：…"); set by the
    // connecting thread before it reports the failure.
    QString ConnectFailure() const;
    void SetConnectFailure(const QString& Line, const QString& RefusedLogin = QString());
    // True when E is the server refusing a login (user or password of the option file).
    static bool LoginRefused(const std::exception& E);
    // The connection whose login (user or password of the option file) the server refused at the
    // last connect, which no retry mends; empty when the failure was another.
    QString RefusedLogin() const;
    // Every 30 s: a connection idle for more than 60 s, or whose last keep-alive failed, gets a
    // statement, run off the window's thread so that the window never waits for it (AppDB's on
    // the worker, in turn with the window's requests; ErpDB's on a thread of its own). On
    // AppDB that is the published-version check until a newer build has been seen, "SELECT 1"
    // afterwards. A failure is logged once per outage and reported through
    // ConnectionStatusChanged, never in a box; a lost connection is reopened by the statement.
    // A tick that finds the last one's statements still waiting (a silent server) does nothing.
    void tmKeepConnectionTimer();
    // True while the keep-alive's statements run.
    bool KeepAliveRunning() const { return FKeepAliveRunning; }
    // True while a keep-alive statement has waited more than SilentAfterMs for its answer: the
    // server does not answer (a paused or overloaded server, a network that drops packets), long
    // before the read timeout says so.
    bool ServerSilent() const { return !FSilent.isEmpty(); }
    int SilentAfterMs = 3000;

    // Tells a difference to the server's clock beyond a minute once (the log and
    // ClockOffsetTold), again only when it changes by more than a minute.
    void TellClockOffset();
    // The state of the connections for the window: empty while all is well.
    QString ConnectionStatus() const { return FConnectionStatus; }

Q_SIGNALS:
    void ConnectionStatusChanged(const QString& Status);
    // Each time the keep-alive's statements on AppDB were answered.
    void ServerAnswered();
    // A difference between the PC's clock and the server's, in plain words.
    void ClockOffsetTold(const QString& Text);

public:
    // The client library file in the per-user directory.
    static QString ClientLibraryPath();
    static QString EventName(TDBEventType EventType);
    // "DATABASE > <database>: [<event>] <message>"
    static QString DBLogText(const QString& DatabaseName, TDBEventType EventType, const QString& Msg);

private:
    // One keep-alive statement (ErpDB's), on the keep-alive's thread: its error, empty on
    // success, nothing when the connection was in use (no statement sent).
    static std::optional<QString> KeepAlive(QRecursiveMutex& InUse, const std::function<void()>& Statement);
    // Per failed connection: its name and the error.
    using TKeepAliveFailures = QList<std::pair<QString, QString>>;
    void KeepAliveDone(const TKeepAliveFailures& Failed, const QStringList& Succeeded, bool NewerFound);
    // One connection's part of a keep-alive round is done: Error empty on success, nothing when
    // the connection was in use (no statement sent). The round ends with its last part.
    void KeepAlivePartDone(int Round, const QString& Name, const std::optional<QString>& Error,
                           bool NewerFound);
    TQueryChannel& KeepAliveChannel();
    void SetConnectionStatus(const QString& Status);
    void UpdateConnectionStatus();

    QPointer<class TConnectingThread> FConnecting;
    mutable QMutex FConnectFailureLock;
    QString FConnectFailure;
    QString FRefusedLogin;
    QString FConnectionStatus;
    // The names of the connections whose last keep-alive failed.
    QSet<QString> FFailing;
    QThread FKeepAliveThread;
    QObject* FKeepAliveOnThread = nullptr;
    bool FKeepAliveRunning = false;
    // The keep-alive's current round, and the connections it waits for longer than SilentAfterMs.
    struct TKeepAliveRound {
        int Pending = 0;
        TKeepAliveFailures Failed;
        QStringList Succeeded;
        bool NewerFound = false;
    };
    TKeepAliveRound FRound;
    int FKeepAliveRound = 0;
    QStringList FWaitingFor;
    QStringList FSilent;
    std::optional<double> FToldOffset;
    bool FReadingsIndexMissing = false;
    std::unique_ptr<TQueryWorker> FWorker;
    std::unique_ptr<TQueryChannel> FKeepAliveChannel;
};
