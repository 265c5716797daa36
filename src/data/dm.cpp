/*
 * Sets up two MySQL connections, opens them in the background and keeps them alive, reporting
 * their state to the window. A timer on the owner's thread starts numbered rounds: AppDB's
 * statements go through the query worker, ErpDB's through a small thread of its own, and the parts
 * are gathered until the round is complete. The sets of failing and silent connections then give
 * one status text, which is signalled only when it changes. Executed statements stamp their
 * connection with the time, and that stamp decides which connection is idle. Code that uses a
 * connection holds its in-use mutex, so that threads take turns.
 */
#include "data/dm.h"

#include "data/connecting_thread.h"
#include "data/db_settings.h"
#include "data/query_worker.h"
#include "sql/mysql_client.h"
#include "sql/server_clock.h"
#include "support/app_identity.h"
#include "support/exception.h"
#include "support/plant_clock.h"
#include "support/run_log.h"
#include "support/safe_save.h"

#include <QDir>
#include <QFile>
#include <QMap>

// Zero-padded stamps make text order equal time order: running "2026-12-14 09:00:00" is older than
// published "2026-12-14 15:30:00". Equal stamps give false, so a build never counts as newer than
// itself.
bool IsNewerVersion(const QString& Published, const QString& Running) {
    // Stamps of the one fixed form sort as their times; anything else in the table is no version.
    return IsBuildStamp(Published) && QString::compare(Running, Published, Qt::CaseSensitive) < 0;
}

// Everything is wired before the keep-alive thread starts, and no connection is opened here. The
// port and user set below are starting values; ApplyConnectionSettings replaces them with the
// option file's, or with the same defaults.
TfmDM::TfmDM(QObject* Parent) : QObject(Parent) {
    setObjectName(QStringLiteral("fmDM"));
    const TDBEventTypes common = EventBit(TDBEventType::detExecute) | EventBit(TDBEventType::detCommit) |
                                 EventBit(TDBEventType::detRollBack) | EventBit(TDBEventType::detParamValue) |
                                 EventBit(TDBEventType::detActualSQL);
    struct Setup {
        TSQLConnection& Connection;
        TSQLTransaction& Transaction;
        const char* Database;
        unsigned Port;
        const char* User;
        TDBEventTypes Events;
    };
    // Both connections get the same treatment apart from these rows; AppDB additionally logs its
    // fetch events.
    for (const Setup& s :
         {Setup{ErpDB, ErpDBTran, "zaveru", 33066, "vrhadm", common},
          Setup{AppDB, AppDBTran, "vrh_work", 3306, "root", common | EventBit(TDBEventType::detFetch)}}) {
        s.Connection.DatabaseName = QString::fromLatin1(s.Database);
        s.Connection.Port = s.Port;
        s.Connection.UserName = QString::fromLatin1(s.User);
        s.Connection.CharSet = QStringLiteral("utf8");
        // Bounded waits: a server that does not answer costs the user seconds, never minutes.
        s.Connection.ConnectTimeout = kConnectTimeout;
        s.Connection.ReadWriteTimeout = kReadWriteTimeout;
        // No row the program reads comes near this (a build's part is 64 KiB): a larger value in a
        // table is refused from its packet's header instead of being received whole.
        s.Connection.MaxPacketBytes = kMaxPacketBytes;
        s.Connection.OnConnectionLost = [](TSQLConnection* c, const QString& Cause) {
            LogWarning(QStringLiteral("数据库[%1]连接已断开：%2").arg(c->Name, Cause));
        };
        s.Connection.OnReconnected = [this](TSQLConnection* c) {
            LogInfo(QStringLiteral("数据库[%1]连接已恢复").arg(c->Name));
            // Reopened by a use on another thread: the status follows on the window's.
            QMetaObject::invokeMethod(
                this,
                [this, name = c->Name] {
                    FFailing.remove(name);
                    UpdateConnectionStatus();
                },
                Qt::QueuedConnection);
        };
        s.Connection.KeepConnection = true;
        s.Connection.Transaction = &s.Transaction;
        // Runs ahead of a connect, so the client library is loaded by the first connection that
        // needs it.
        s.Connection.BeforeConnect = [this](TSQLConnection* c) { MySqlBeforeConnect(c); };
        s.Connection.OnLog = [this](TSQLConnection* c, TDBEventType t, const QString& m) { DBLog(c, t, m); };
        s.Connection.LogEvents = s.Events;
        s.Transaction.Action = TSQLTransaction::caCommit;
    }
    tmKeepConnection.setInterval(30000);
    tmKeepConnection.setSingleShot(false);
    connect(&tmKeepConnection, &QTimer::timeout, this, &TfmDM::tmKeepConnectionTimer);
    FKeepAliveThread.setObjectName(QStringLiteral("KeepAlive"));
    // Created without a parent, since Qt does not move an object that has one to another thread.
    // It serves as the address for work that must run on the keep-alive thread.
    FKeepAliveOnThread = new QObject;
    FKeepAliveOnThread->moveToThread(&FKeepAliveThread);
    // The client library keeps data per thread, so set-up and tear-down must both run on the
    // keep-alive thread. The receiver living there takes care of the first; the direct connection
    // takes care of the second, because finished is emitted from the ending thread, whose event
    // loop has already stopped.
    connect(&FKeepAliveThread, &QThread::started, FKeepAliveOnThread, [] { MySqlThreadInit(); });
    connect(
        &FKeepAliveThread, &QThread::finished, FKeepAliveOnThread, [] { MySqlThreadEnd(); },
        Qt::DirectConnection);
    connect(&FKeepAliveThread, &QThread::finished, FKeepAliveOnThread, &QObject::deleteLater);
    FKeepAliveThread.start();
    DataModuleCreate();
}

// The order matters: whatever may still use a connection is stopped and waited for before the
// connections close. The timer goes first so that no new round begins meanwhile.
TfmDM::~TfmDM() {
    tmKeepConnection.stop();
    // The window's queries end first; a keep-alive statement waiting for a silent server is
    // broken off (the connections close next anyway).
    FWorker.reset();
    if (FKeepAliveRunning) {
        AppDB.Cancel();
        ErpDB.Cancel();
    }
    // quit() only ends the event loop after the statement in progress returns, which is why a
    // running round is cancelled first; otherwise wait() could last as long as that statement.
    FKeepAliveThread.quit();
    FKeepAliveThread.wait();
    // A connecting thread still at work uses the connections: let it give up first (a host
    // check ends at once, an open within the connect timeout).
    if (FConnecting) {
        // Cancel() alone does not end the thread at once; closing the connections before wait()
        // returns would pull them from under it.
        FConnecting->Cancel();
        FConnecting->wait();
    }
    AppDB.Close();
    ErpDB.Close();
}

void TfmDM::DataModuleCreate() {
    FNewVersionFound = false;
}

// The connection's name doubles as its group in the option file. LoadDbSettings throws before any
// field of that connection is assigned, so a bad group leaves its old settings whole; AppDB comes
// first and may already hold new values when ErpDB's group fails.
void TfmDM::ApplyConnectionSettings(TSQLConnection* Only) {
    struct Target {
        TSQLConnection& Connection;
        unsigned DefaultPort;
        const char* DefaultUser;
    };
    for (const Target& t : {Target{AppDB, 3306, "root"}, Target{ErpDB, 33066, "vrhadm"}}) {
        if (Only && Only != &t.Connection)
            continue;
        TDbSettings defaults;
        defaults.Port = t.DefaultPort;
        defaults.User = QString::fromLatin1(t.DefaultUser);
        const TDbSettings s = LoadDbSettings(t.Connection.Name, defaults);
        t.Connection.HostName = s.Host;
        t.Connection.Port = s.Port;
        t.Connection.UserName = s.User;
        t.Connection.Password = s.Password;
        t.Connection.UnixSocket = s.Socket;
    }
}

void TfmDM::MySqlBeforeConnect(TSQLConnection* /*Sender*/) {
    PrepareClientLibrary();
}

QString TfmDM::ClientLibraryPath() {
    return AppConfigDir() + QStringLiteral("libmysql32.dll");
}

void TfmDM::PrepareClientLibrary() {
    // Called ahead of each connect, so the later calls must end here without touching the file.
    if (MySQLLibLoader.Enabled())
        return;
    const QString path = ClientLibraryPath();
    QFile resource(QStringLiteral(":/LIBMYSQL"));
    if (!resource.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("程序中缺少 MySQL 客户端库资源 LIBMYSQL"));
    const QByteArray bytes = resource.readAll();
    // The file is the copy of the library this program carries: written when it is missing, and
    // written again when it differs (an update of the program brings a newer library; a damaged
    // file would fail every start).
    QFile existing(path);
    // The size is compared first, so a file of another length is not read. A missing or unreadable
    // file fails at open() and counts as different.
    const bool same =
        existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size() && existing.readAll() == bytes;
    // Closed before the rewrite, because Windows does not let an open file be replaced freely.
    existing.close();
    if (!same) {
        // Noted before saving, since afterwards the file exists either way. It decides whether a
        // failed save is fatal (no library at all) or only a warning (the old file is still
        // there).
        const bool had = QFile::exists(path);
        // Written under a temporary name and renamed, so a crash or a full disk cannot leave a
        // truncated library behind that every later start would load.
        try {
            SaveFileSafely(path, bytes);
            if (had)
                LogInfo(QStringLiteral("MySQL 客户端库文件 %1 与程序携带的不同，已更新")
                            .arg(QDir::toNativeSeparators(path)));
        } catch (const Exception& e) {
            if (!had)
                throw Exception(
                    QStringLiteral("无法写入 MySQL 客户端库文件：%1").arg(QString::fromUtf8(e.what())));
            // In use by another running copy (Windows keeps loaded libraries locked): this run
            // takes the file as it is.
            LogWarning(QStringLiteral("无法更新 MySQL 客户端库文件（%1），使用现有的文件")
                           .arg(QString::fromUtf8(e.what())));
        }
    }
    MySQLLibLoader.LibraryName = path;
    MySQLLibLoader.LoadLibrary();
}

// The names are indexed by the enum's value without a range check, so their order must follow
// TDBEventType; a new event type needs its name here at the same position.
QString TfmDM::EventName(TDBEventType EventType) {
    static const char* const names[] = {"Custom", "Prepare",  "Execute",    "Fetch",
                                        "Commit", "RollBack", "ParamValue", "ActualSQL"};
    return QString::fromLatin1(names[static_cast<int>(EventType)]);
}

QString TfmDM::DBLogText(const QString& DatabaseName, TDBEventType EventType, const QString& Msg) {
    return QStringLiteral("DATABASE > %1: [%2] %3").arg(DatabaseName, EventName(EventType), Msg);
}

void TfmDM::DBLog(TSQLConnection* Sender, TDBEventType EventType, const QString& Msg) {
    LogDebug(DBLogText(Sender->DatabaseName, EventType, Msg));
    // Only an execute counts as activity; commits and fetches leave the stamp alone. The
    // keep-alive timer reads it from another thread than the one running the statement, hence the
    // atomic store.
    if (EventType == TDBEventType::detExecute)
        Sender->Tag.store(static_cast<int32_t>(static_cast<uint32_t>(UnixTime(Now()))));
}

qint64 TfmDM::UnixTime(TDateTime Value) {
    return LocalUnixTime(Value);
}

std::unique_ptr<TSQLQuery> TfmDM::NewQuery(bool AutoCommit) {
    auto q = std::make_unique<TSQLQuery>(&AppDBTran);
    q->Options = TSQLQueryOption::sqoKeepOpenOnCommit | TSQLQueryOption::sqoAutoApplyUpdates;
    if (AutoCommit)
        q->Options |= static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit);
    return q;
}

// Does nothing for a query without a transaction or with none active, so it may be called after an
// automatic commit.
void TfmDM::CommitQuery(TSQLQuery& Query) {
    if (Query.Transaction && Query.Transaction->Active())
        Query.Transaction->Commit();
}

// Holds the connection for the query and its commit together. QueryPublishedVersion takes no lock
// itself, so a caller using a shared connection must hold that connection's mutex.
QString TfmDM::GetPublishedVersion() {
    const QMutexLocker inUse(&AppDBInUse);
    return QueryPublishedVersion(AppDBTran);
}

QString TfmDM::QueryPublishedVersion(TSQLTransaction& Transaction) {
    TSQLQuery q(&Transaction);
    q.Options = static_cast<uint32_t>(TSQLQueryOption::sqoKeepOpenOnCommit);
    q.SetSQL(QStringLiteral("select app_ver from desktop_app_files where app_name=:APP_NAME and "
                            "target_OS=:TARGET_OS and part_no=0"));
    q.ParamByName(QStringLiteral("APP_NAME")).SetAsString(AppName);
    q.ParamByName(QStringLiteral("TARGET_OS")).SetAsString(TargetOS);
    // A version is a stamp of 19 characters; anything much longer is no version at all.
    q.MaxValueLength = kMaxVersionBytes;
    q.Open();
    // The value is copied out before the commit below. No row gives an empty string, which
    // IsNewerVersion rejects as no stamp.
    const QString version = q.IsEmpty() ? QString() : q.AsString(0);
    // Ends the transaction the select opened. It commits whatever else is pending in Transaction
    // too, so do not call this in the middle of a unit of work.
    if (Transaction.Active())
        Transaction.Commit();
    return version;
}

// The parts are joined by "/" and the result is meant for comparing, not for parsing. Each
// coalesce turns NULL into an empty part, because concat_ws would drop a NULL and shift the rest.
// The left join keeps the row of a plain table, which has no view definition.
QString TfmDM::BuildTableState(TSQLTransaction& Transaction) {
    TSQLQuery q(&Transaction);
    q.Options = TSQLQueryOption::sqoAutoCommit | TSQLQueryOption::sqoKeepOpenOnCommit;
    q.ReadOnly = true;
    q.SetSQL(QStringLiteral(
        "select concat_ws('/', t.table_type, coalesce(t.create_time, ''), coalesce(t.update_time, ''), "
        "coalesce(md5(v.view_definition), '')) "
        "from information_schema.tables t left join information_schema.views v "
        "on v.table_schema = t.table_schema and v.table_name = t.table_name "
        "where t.table_schema = database() and t.table_name = 'desktop_app_files'"));
    q.Open();
    return q.IsEmpty() ? QString() : q.AsString(0);
}

// Worker and keep-alive channel are created together, so one exists whenever the other does. The
// check has no lock: call it from one thread only.
TQueryWorker& TfmDM::Worker() {
    if (!FWorker) {
        FWorker = std::make_unique<TQueryWorker>(AppDB, AppDBInUse);
        FKeepAliveChannel = FWorker->NewChannel(true);
    }
    return *FWorker;
}

const QString TfmDM::kReadingsIndexStatement =
    QStringLiteral("ALTER TABLE machine_running_rec ADD INDEX idx_machine_rec_time (machine_num, rec_time);");

// Rebuilds each index as its list of columns; the query's order by seq_in_index is what makes the
// positions meaningful. (machine_num, rec_time, x) and (rec_time) give true, while (machine_num)
// alone or (id, rec_time) gives false. A missing table yields no rows and also false.
bool TfmDM::HasReadingsIndex(TSQLTransaction& Transaction) {
    TSQLQuery q(&Transaction);
    q.Options = static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit);
    q.ReadOnly = true;
    q.SetSQL(QStringLiteral("select index_name, seq_in_index, column_name from information_schema.statistics "
                            "where table_schema = database() and table_name = 'machine_running_rec' "
                            "order by index_name, seq_in_index"));
    q.Open();
    QMap<QString, QStringList> columns;
    for (; !q.Eof(); q.Next())
        columns[q.AsString(0)].append(q.AsString(2).toLower());
    for (const QStringList& c : columns)
        if ((c.size() >= 2 && c[0] == QLatin1String("machine_num") && c[1] == QLatin1String("rec_time")) ||
            c.value(0) == QLatin1String("rec_time"))
            return true;
    return false;
}

QString TfmDM::MissingReadingsIndexText() {
    return QStringLiteral(
               "温湿度记录表 machine_running_rec 没有 (machine_num, rec_time) 索引，读取温湿度数据会很慢"
               "（数据多时会超时）。请数据库管理员执行：%1")
        .arg(kReadingsIndexStatement);
}

void TfmDM::NoteReadingsIndex(bool Present) {
    // Logs only on the change from present to missing, so repeated checks with the same finding
    // stay quiet.
    if (!Present && !FReadingsIndexMissing)
        LogWarning(MissingReadingsIndexText());
    FReadingsIndexMissing = !Present;
}

QString TfmDM::ReadingsHint() const {
    return FReadingsIndexMissing ? MissingReadingsIndexText() : QString();
}

// The hooks are how the connecting thread reaches this object. The result is held in a QPointer,
// which turns null when the thread object is deleted, so the other methods must test it before
// use.
void TfmDM::StartConnecting(QObject* Window) {
    TConnectingHooks hooks;
    hooks.ApplySettings = [this](TSQLConnection* c) { ApplyConnectionSettings(c); };
    hooks.Failed = [this](const QString& Line, const QString& RefusedLogin) {
        SetConnectFailure(Line, RefusedLogin);
    };
    // The plant's clock before the first drawing takes "now" from it; a server that cannot
    // tell its time leaves the PC's clock in use until the keep-alive reads it.
    hooks.Opened = [this] {
        const QMutexLocker inUse(&AppDBInUse);
        try {
            // A failure is caught here so that an unreadable clock does not turn a successful
            // connection into a failed one.
            ReadServerClock(AppDBTran);
        } catch (const std::exception& e) {
            LogWarning(QStringLiteral("无法读取数据库服务器的时间：%1").arg(QString::fromUtf8(e.what())));
        }
    };
    // The timer belongs to the window's thread: it is started there once the window has its
    // event.
    hooks.Connected = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                tmKeepConnection.start();
                TellClockOffset();
            },
            Qt::QueuedConnection);
    };
    FConnecting = new TConnectingThread({&AppDB, &ErpDB}, Window, std::move(hooks));
}

// Returns without waiting for the thread to end, so Connecting() can stay true for a while
// afterwards. The line is stored before Cancel(), so ConnectFailure() has the reason at once.
bool TfmDM::CancelConnecting() {
    if (!FConnecting || FConnecting->isFinished())
        return false;
    const QString line = QStringLiteral("数据库[%1]连接失败：已取消").arg(FConnecting->Current());
    SetConnectFailure(line);
    LogError(line);
    FConnecting->Cancel();
    return true;
}

QString TfmDM::ConnectFailure() const {
    QMutexLocker lock(&FConnectFailureLock);
    return FConnectFailure;
}

// Both fields change under one lock. Leaving out RefusedLogin clears it, so a refusal from an
// earlier attempt does not cling to a later failure of another kind.
void TfmDM::SetConnectFailure(const QString& Line, const QString& RefusedLogin) {
    QMutexLocker lock(&FConnectFailureLock);
    FConnectFailure = Line;
    FRefusedLogin = RefusedLogin;
}

// The cast gives null for an exception that is no ESQLError, and such an error is never a refusal.
bool TfmDM::LoginRefused(const std::exception& E) {
    const auto* sql = dynamic_cast<const ESQLError*>(&E);
    return sql && (sql->Code == 1044 || sql->Code == 1045 || sql->Code == 1698);
}

QString TfmDM::RefusedLogin() const {
    QMutexLocker lock(&FConnectFailureLock);
    return FRefusedLogin;
}

// Starts one round and returns at once; the answers arrive later through KeepAlivePartDone.
// FKeepAliveRunning stays true until the last part is in, and this keeps rounds from overlapping.
void TfmDM::tmKeepConnectionTimer() {
    // The last tick's statements still wait for a server: this tick would only queue behind them.
    if (FKeepAliveRunning)
        return;
    const qint64 now = UnixTime(Now());
    // With a statement stamped at 1000, the tick at 1060 finds 60 seconds, which is not more than
    // 60, and the one at 1090 sends the keep-alive. A connection that failed last time is due at
    // every tick, so that recovery shows soon.
    const auto due = [&](const TSQLConnection& c) {
        return c.Connected() && (now - static_cast<qint64>(c.Tag.load()) > 60 || FFailing.contains(c.Name));
    };
    const bool appDue = due(AppDB), erpDue = due(ErpDB);
    // AppDB's clock is read at every tick, idle or not: it keeps the plant's clock and shows a
    // silent server within one period. It leaves the connection's stamp as it was, so that the
    // keep-alive statement itself still goes only to an idle connection.
    const bool appProbe = AppDB.Connected();
    if (!appProbe && !erpDue) {
        UpdateConnectionStatus();
        return;
    }
    FKeepAliveRunning = true;
    // The number tells this round's answers and silence timer from those of an earlier one. The
    // counters must be reset before any request goes out, since its answer changes them.
    const int round = ++FKeepAliveRound;
    FRound = TKeepAliveRound{};
    FWaitingFor.clear();
    if (appProbe)
        FWaitingFor.append(AppDB.Name);
    if (erpDue)
        FWaitingFor.append(ErpDB.Name);
    FRound.Pending = static_cast<int>(FWaitingFor.size());
    QTimer::singleShot(SilentAfterMs, this, [this, round] {
        // A round that has ended, or a newer one under way, makes this timer meaningless.
        // Otherwise the names still in FWaitingFor are exactly the connections that have not
        // answered.
        if (!FKeepAliveRunning || round != FKeepAliveRound)
            return;
        for (const QString& name : FWaitingFor)
            LogWarning(QStringLiteral("数据库[%1]超过 %2 秒没有响应").arg(name).arg(SilentAfterMs / 1000.0));
        FSilent = FWaitingFor;
        UpdateConnectionStatus();
    });
    // AppDB's statements run on the worker, the one thread that uses the window's connection to
    // the application database; they wait their turn behind a drawing's, and are skipped while
    // another thread uses the connection (it is in use, not idle).
    if (appProbe) {
        struct TProbe {
            bool Ran = false;
            bool Newer = false;
        };
        // Shared by the request and its answer. Ran tells a request that was skipped from one that
        // succeeded, as both arrive without an error.
        auto probe = std::make_shared<TProbe>();
        KeepAliveChannel().Request(
            [this, probe, appDue, newerSeen = FNewVersionFound](TSQLTransaction& Transaction) {
                probe->Ran = true;
                if (appDue) {
                    if (newerSeen)
                        AppDB.ExecuteDirect(QStringLiteral("SELECT 1"));
                    else
                        probe->Newer = IsNewerVersion(QueryPublishedVersion(Transaction), BuildStamp);
                }
                // Reading the clock executes a statement, and DBLog would stamp the connection as
                // active. With stamp 1000 and a tick at 1030, putting 1000 back lets the tick at
                // 1090 still find it idle; without this the 30-second reads would keep it from
                // ever becoming idle. When appDue, the new stamp stays, because the keep-alive was
                // really sent.
                const int32_t stamp = AppDB.Tag.load();
                ReadServerClock(Transaction);
                if (!appDue)
                    AppDB.Tag.store(stamp);
            },
            [this, round, probe](const QString& Error, bool) {
                // Three outcomes: a text is an error, an empty string is success, and no value
                // means the statements never ran.
                std::optional<QString> outcome;
                if (!Error.isEmpty())
                    outcome = Error;
                else if (probe->Ran)
                    outcome = QString();
                KeepAlivePartDone(round, AppDB.Name, outcome, probe->Newer);
            });
    }
    if (erpDue)
        QMetaObject::invokeMethod(
            FKeepAliveOnThread,
            [this, round] {
                const std::optional<QString> error =
                    KeepAlive(ErpDBInUse, [&] { ErpDB.ExecuteDirect(QStringLiteral("SELECT 1")); });
                // The result travels back to this object's thread, because the round's counters
                // have no lock.
                QMetaObject::invokeMethod(
                    this, [this, round, error] { KeepAlivePartDone(round, ErpDB.Name, error, false); },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
}

TQueryChannel& TfmDM::KeepAliveChannel() {
    // Called for its effect: it creates the channel when the worker does not exist yet.
    Worker();
    return *FKeepAliveChannel;
}

void TfmDM::KeepAlivePartDone(int Round, const QString& Name, const std::optional<QString>& Error,
                              bool NewerFound) {
    // Drops an answer that belongs to a finished or earlier round; it would otherwise lower the
    // wrong count.
    if (!FKeepAliveRunning || Round != FKeepAliveRound)
        return;
    FWaitingFor.removeAll(Name);
    if (Error) {
        if (Error->isEmpty())
            FRound.Succeeded.append(Name);
        else
            FRound.Failed.append({Name, *Error});
    }
    FRound.NewerFound = FRound.NewerFound || NewerFound;
    // With both connections asked, Pending is 2. If AppDB succeeds and ErpDB was in use, it goes
    // to 1 and then 0, and the round ends with AppDB as succeeded and ErpDB in neither list.
    if (--FRound.Pending == 0)
        KeepAliveDone(FRound.Failed, FRound.Succeeded, FRound.NewerFound);
}

void TfmDM::TellClockOffset() {
    if (!ServerClockKnown())
        return;
    const double offset = ServerClockOffset();
    const QString text = ClockOffsetText(offset);
    if (text.isEmpty()) {
        if (FToldOffset)
            LogInfo(QStringLiteral("本机时钟与数据库服务器的时钟已一致"));
        // Forgotten once the clocks agree, so a difference that comes back is told again.
        FToldOffset.reset();
        return;
    }
    // Compares with the offset last told, not the one last seen, so a slow drift still adds up
    // until it is worth telling.
    if (FToldOffset && !ClockOffsetsDiffer(*FToldOffset, offset))
        return;
    FToldOffset = offset;
    const QString line = text + QStringLiteral("；程序以数据库服务器的时间为准");
    LogWarning(line);
    Q_EMIT ClockOffsetTold(line);
}

// tryLock() never waits: a connection in use is plainly not idle. The lock is released on both the
// normal and the exception path.
std::optional<QString> TfmDM::KeepAlive(QRecursiveMutex& InUse, const std::function<void()>& Statement) {
    if (!InUse.tryLock())
        return std::nullopt;
    try {
        Statement();
        InUse.unlock();
        return QString();
    } catch (const std::exception& e) {
        InUse.unlock();
        const QString error = QString::fromUtf8(e.what());
        // An empty text would mean success to the caller, so an error without a message gets a
        // placeholder.
        return error.isEmpty() ? QStringLiteral("未知错误") : error;
    }
}

// Ends the round: the flag is cleared before anything is signalled, so receivers see it as
// finished. A connection that was skipped is in neither list and keeps its failing mark.
void TfmDM::KeepAliveDone(const TKeepAliveFailures& Failed, const QStringList& Succeeded, bool NewerFound) {
    FKeepAliveRunning = false;
    FWaitingFor.clear();
    // Set but never cleared here; from then on the keep-alive sends "SELECT 1" in place of the
    // version query.
    if (NewerFound)
        FNewVersionFound = true;
    for (const QString& name : Succeeded) {
        if (FFailing.contains(name) || FSilent.contains(name))
            LogInfo(QStringLiteral("数据库[%1]已恢复响应").arg(name));
        FFailing.remove(name);
    }
    // Cleared only after the loop above, which needs it to log the recovery of a connection that
    // was merely slow.
    FSilent.clear();
    for (const auto& [name, error] : Failed) {
        // Tested before the insert below, so a long outage is logged at its first failure only.
        if (!FFailing.contains(name))
            LogError(QStringLiteral("数据库[%1]保持连接失败：%2").arg(name, error));
        FFailing.insert(name);
    }
    UpdateConnectionStatus();
    if (Succeeded.contains(AppDB.Name)) {
        TellClockOffset();
        Q_EMIT ServerAnswered();
    }
}

// A failing connection is listed as broken even when it is silent too, so it appears once. The
// sets hold connection names, while the text shows database names.
void TfmDM::UpdateConnectionStatus() {
    QStringList away, silent;
    for (const TSQLConnection* c : {&AppDB, &ErpDB}) {
        if (FFailing.contains(c->Name))
            away.append(c->DatabaseName);
        else if (FSilent.contains(c->Name))
            silent.append(c->DatabaseName);
    }
    QStringList parts;
    if (!away.isEmpty())
        parts.append(
            QStringLiteral("数据库 %1 连接中断，程序会自动重连").arg(away.join(QStringLiteral("、"))));
    if (!silent.isEmpty())
        parts.append(
            QStringLiteral("数据库 %1 没有响应，程序在等待它").arg(silent.join(QStringLiteral("、"))));
    SetConnectionStatus(parts.join(QLatin1Char('\n')));
}

// The new text is stored before the signal, so a receiver that asks ConnectionStatus() gets the
// same one. An unchanged status emits nothing.
void TfmDM::SetConnectionStatus(const QString& Status) {
    if (Status == FConnectionStatus)
        return;
    FConnectionStatus = Status;
    Q_EMIT ConnectionStatusChanged(Status);
}

// False before the first StartConnecting and after the thread object is gone.
bool TfmDM::Connecting() const {
    return FConnecting && FConnecting->isRunning();
}
