#pragma once
// The program's small SQL layer over the MySQL C API: a connection, its transaction, and a
// query with named parameters bound through server-side prepared statements (values never
// become part of the statement's text).

#include "sql/mysql_client.h"
#include "support/date_time.h"
#include "support/exception.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class TSQLTransaction;
class TSQLQuery;

// Kinds of database events a connection reports to its log handler.
enum class TDBEventType {
    detCustom,
    detPrepare,
    detExecute,
    detFetch,
    detCommit,
    detRollBack,
    detParamValue,
    detActualSQL
};
using TDBEventTypes = uint32_t;
constexpr TDBEventTypes EventBit(TDBEventType T) {
    return 1u << static_cast<unsigned>(T);
}

// A statement or connection the server (or the client library) refused, with its error number
// (1146: no such table, 1062: a duplicate key, ...; 0 when the library gave none).
class ESQLError : public Exception {
public:
    ESQLError(const QString& Message, unsigned ACode) : Exception(Message), Code(ACode) {}
    unsigned Code;
};

// A connection that reopens itself. When the client library reports the connection lost, the
// handle is dropped and the next use opens a new one; a statement that failed that way at once,
// in a transaction that had written nothing, is run once more on the new connection, so a
// stale connection costs the caller nothing. A silent server costs one read timeout and one
// error; what was written in a transaction is never replayed.
class TSQLConnection {
public:
    using TLogEvent = std::function<void(TSQLConnection* Sender, TDBEventType EventType, const QString& Msg)>;

    explicit TSQLConnection(const QString& Name);
    ~TSQLConnection();
    TSQLConnection(const TSQLConnection&) = delete;
    TSQLConnection& operator=(const TSQLConnection&) = delete;

    const QString Name; // component name, e.g. "AppDB"
    QString DatabaseName;
    QString HostName;
    unsigned Port = 3306;
    QString UnixSocket; // used instead of TCP when set
    QString UserName;
    QString Password;
    QString CharSet = QStringLiteral("utf8");
    unsigned ConnectTimeout = 300; // seconds
    // Seconds a read or a write may wait for the server (0: forever).
    unsigned ReadWriteTimeout = 0;
    // When above 0: the largest packet (a row, a value) the client takes from the server; a larger
    // one fails the statement before it is received (error 2020) instead of costing its size.
    unsigned long MaxPacketBytes = 0;
    bool KeepConnection = true;
    TSQLTransaction* Transaction = nullptr;
    std::function<void(TSQLConnection* Sender)> BeforeConnect;
    TLogEvent OnLog;
    TDBEventTypes LogEvents = 0;
    // Time of the last executed statement (see UnixTime), 0 before the first one.
    std::atomic<int32_t> Tag{0};
    // The connection was lost (Cause: the client library's message), and found again.
    std::function<void(TSQLConnection* Sender, const QString& Cause)> OnConnectionLost;
    std::function<void(TSQLConnection* Sender)> OnReconnected;

    // The server, login and limits of Other (not its handlers, transaction or state): a second
    // connection to the same database.
    void TakeSettingsOf(const TSQLConnection& Other);
    // Runs BeforeConnect, then connects; raises Exception with a message naming the server.
    void Open();
    // Ends an open transaction by its Action, then disconnects.
    void Close();
    // Open, or lost and to be reopened at the next use.
    bool Connected() const { return FHandle != nullptr || FLost; }
    bool Lost() const { return FLost; }
    // The client library's error codes that mean the connection is gone.
    static bool IsLostConnectionError(unsigned Code);
    // Drops a lost connection: its transaction is gone with it, the next use reopens it.
    void ConnectionLost(const QString& Cause);
    // Runs Step, a use of the connection in Transaction; when the connection is found lost at
    // once and the transaction had written nothing, reopens it and runs Step once more.
    void RunReconnecting(TSQLTransaction* Transaction, const std::function<void()>& Step);
    // Runs a statement without result directly on the connection, in its default transaction.
    void ExecuteDirect(const QString& Sql);

    MYSQL* Handle() const;
    // The open handle, or nullptr; unlike Handle, never reopens a lost connection.
    MYSQL* CurrentHandle() const { return FHandle; }
    // Reports an event to OnLog when its kind is in LogEvents.
    void Log(TDBEventType EventType, const QString& Msg);
    // Raises Exception with the server's last error (EConnectionLost when the connection is gone).
    [[noreturn]] void RaiseError(const QString& Context);
    // Raises Exception "数据库 <db> <Context>失败：<Error>", EConnectionLost when Code says the
    // connection is gone.
    [[noreturn]] void RaiseErrorCode(const QString& Context, unsigned Code, const QString& Error);
    // Runs a statement with mysql_real_query; false on failure.
    bool RealQuery(const QString& Sql);

    // From any thread: ends what the connection waits for. A read or write under way (also the
    // server's greeting while connecting) fails at once, the connection counts as lost, and it
    // opens no more: every later attempt fails with "已取消". Only a TCP connect still under
    // way runs on to its connect timeout.
    void Cancel();
    bool Cancelled() const { return FCancelled; }
    // From any thread: breaks off what the connection waits for, as Cancel does, but only this
    // once: the statement broken off fails (it is not run again on a new connection), and the
    // connection's next use opens it again.
    void BreakOff();

private:
    MYSQL* Connect() const;
    // The handle being opened or open (FHandle once open), for Cancel from another thread.
    void SetPending(MYSQL* Handle) const;
    MYSQL* FHandle = nullptr;
    bool FLost = false;
    mutable std::mutex FPendingLock;
    mutable MYSQL* FPending = nullptr;
    std::atomic<bool> FCancelled{false};
    std::atomic<bool> FBrokenOff{false};
};

class TSQLTransaction {
public:
    enum TCommitRollbackAction { caCommit, caRollback };

    explicit TSQLTransaction(TSQLConnection* Database);
    ~TSQLTransaction();
    TSQLTransaction(const TSQLTransaction&) = delete;
    TSQLTransaction& operator=(const TSQLTransaction&) = delete;

    TSQLConnection* const Database;
    TCommitRollbackAction Action = caCommit;

    bool Active() const { return FActive; }
    void StartTransaction();
    // Commit and rollback close the queries of the transaction that do not keep their rows;
    // Committer, the query whose own auto-commit this is, keeps its rows.
    void Commit(TSQLQuery* Committer = nullptr);
    void Rollback();
    // Ends an active transaction by Action (the connection is closing).
    void EndByAction();
    // True once a statement without result (a write) ran in the active transaction.
    bool HasWrites() const { return FHasWrites; }

private:
    friend class TSQLQuery;
    friend class TSQLConnection;
    bool FHasWrites = false;
    void EndQueries(TSQLQuery* Except = nullptr);
    bool FActive = false;
    std::set<TSQLQuery*> FQueries;
};

enum class TSQLQueryOption : uint32_t {
    sqoAutoCommit = 1,       // each statement is committed once it has run (a result once it is read)
    sqoKeepOpenOnCommit = 2, // a commit leaves the query open with its rows
    sqoAutoApplyUpdates = 4, // no edits are made through queries; kept for what callers ask
};
using TSQLQueryOptions = uint32_t;
constexpr TSQLQueryOptions operator|(TSQLQueryOption A, TSQLQueryOption B) {
    return static_cast<uint32_t>(A) | static_cast<uint32_t>(B);
}

// A value for one named parameter.
class TParam {
public:
    void SetAsString(const QString& V) {
        FValue = V;
        FKind = Kind::String;
    }
    void SetAsInteger(qint64 V) {
        FValue = V;
        FKind = Kind::Integer;
    }
    void SetAsFloat(double V) {
        FValue = V;
        FKind = Kind::Float;
    }
    void SetAsDateTime(TDateTime V) {
        FValue = V;
        FKind = Kind::DateTime;
    }
    void SetAsBlob(const QByteArray& V) {
        FValue = V;
        FKind = Kind::Blob;
    }
    void Clear() {
        FValue = QVariant();
        FKind = Kind::Null;
    }

    enum class Kind { Null, String, Integer, Float, DateTime, Blob };
    Kind ValueKind() const { return FKind; }
    const QVariant& Value() const { return FValue; }
    QString DisplayText() const;

private:
    QVariant FValue;
    Kind FKind = Kind::Null;
};

class TSQLQuery {
public:
    explicit TSQLQuery(TSQLTransaction* Transaction);
    ~TSQLQuery();
    TSQLQuery(const TSQLQuery&) = delete;
    TSQLQuery& operator=(const TSQLQuery&) = delete;

    TSQLTransaction* Transaction;
    TSQLQueryOptions Options = 0;
    bool ReadOnly = false;
    // Rows are read from the server one at a time instead of all at once on Open.
    bool Unidirectional = false;
    // When above 0: a text or blob value longer than this many bytes is refused with an error
    // before a buffer for it is allocated.
    qint64 MaxValueLength = 0;

    void SetSQL(const QString& Sql);
    const QString& SQL() const { return FSql; }
    // The parameter of that name (case-insensitive), created on first use.
    TParam& ParamByName(const QString& Name);

    // Runs the statement and positions on its first row.
    void Open();
    // Runs a statement without result; returns the number of affected rows.
    qint64 ExecSQL();
    void Close();
    bool Active() const { return FStmt != nullptr; }
    bool IsEmpty() const { return FEmpty; }
    bool Eof() const { return FEof; } // EOF itself is a C macro
    void Next();

    int FieldCount() const;
    bool IsNull(int Field) const;
    QString AsString(int Field) const;
    double AsFloat(int Field) const;
    qint64 AsInteger(int Field) const;
    QByteArray AsBlob(int Field) const;

    bool HasOption(TSQLQueryOption O) const { return Options & static_cast<uint32_t>(O); }

private:
    struct Column;
    TSQLConnection* Database() const;
    void Prepare();
    void OpenOnce();
    // Raises the statement's last error (EConnectionLost when the connection is gone).
    [[noreturn]] void RaiseStmtError(const QString& Context);
    void BindResult();
    void FetchRow();
    void CommitIfAuto();

    QString FSql;
    std::vector<std::pair<QString, TParam>> FParams;
    MYSQL_STMT* FStmt = nullptr;
    std::vector<Column> FColumns;
    std::vector<MYSQL_BIND> FBinds;
    std::vector<QVariant> FRow;
    bool FEof = true;
    bool FEmpty = true;
    bool FCommitPending = false;
    friend class TSQLTransaction;
    void TransactionEnded();
};
