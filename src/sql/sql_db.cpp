/*
 * Runs prepared statements over a MySQL connection inside explicit transactions and reopens a
 * connection that was lost. Open and ExecSQL of a query go through RunReconnecting to Prepare,
 * which starts a transaction if none is active, binds the named parameters and executes. Rows then
 * arrive one at a time through FetchRow in FRow, from which the As... accessors convert. Database
 * errors end in RaiseErrorCode; for a lost connection it drops the handle first, and the next call
 * of Handle connects again. A transaction keeps a set of its queries, so that a commit, a rollback
 * or a loss can close their results.
 */
#include "sql/sql_db.h"

#include "sql/named_params.h"
#include "support/exception.h"
#include "support/printable_text.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <cstring>

namespace {

QString MySqlText(const char* Text) {
    return QString::fromUtf8(Text ? Text : "");
}

// Fractions are microseconds in MYSQL_TIME: 250 ms becomes second_part 250000. The memset also
// clears the sign and the fields not assigned here.
MYSQL_TIME ToMySqlTime(TDateTime Value) {
    const QDateTime t = DateTimeToQDateTime(Value);
    MYSQL_TIME m;
    std::memset(&m, 0, sizeof m);
    m.year = static_cast<unsigned>(t.date().year());
    m.month = static_cast<unsigned>(t.date().month());
    m.day = static_cast<unsigned>(t.date().day());
    m.hour = static_cast<unsigned>(t.time().hour());
    m.minute = static_cast<unsigned>(t.time().minute());
    m.second = static_cast<unsigned>(t.time().second());
    m.second_part = static_cast<unsigned long>(t.time().msec()) * 1000;
    m.time_type = MYSQL_TIMESTAMP_DATETIME;
    return m;
}

// The column's wall-clock value on the calendar: a local QDateTime would ask the time zone (and
// the system re-reads it) for every row of a large result.
TDateTime FromMySqlTime(const MYSQL_TIME& m) {
    // Microseconds are cut down to whole milliseconds, not rounded: 123999 gives 123.
    return CalendarDateTime(
        QDate(static_cast<int>(m.year), static_cast<int>(m.month), static_cast<int>(m.day)),
        QTime(static_cast<int>(m.hour), static_cast<int>(m.minute), static_cast<int>(m.second),
              static_cast<int>(m.second_part / 1000)));
}

bool IsIntegerType(enum_field_types t) {
    return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_LONG || t == MYSQL_TYPE_INT24 ||
           t == MYSQL_TYPE_LONGLONG || t == MYSQL_TYPE_YEAR;
}

bool IsTimeType(enum_field_types t) {
    return t == MYSQL_TYPE_DATE || t == MYSQL_TYPE_DATETIME || t == MYSQL_TYPE_TIMESTAMP;
}

} // namespace

// ---------------------------------------------------------------- connection

TSQLConnection::TSQLConnection(const QString& AName) : Name(AName) {}

TSQLConnection::~TSQLConnection() {
    Close();
}

// Gives the live handle and, after a loss, reconnects on demand. A connection that was not opened,
// or was closed on purpose, raises instead, because FLost is set only by ConnectionLost.
MYSQL* TSQLConnection::Handle() const {
    if (!FHandle) {
        if (!FLost)
            throw Exception(QStringLiteral("数据库 %1 未连接").arg(DatabaseName));
        // The next use after a loss reopens the connection.
        auto* self = const_cast<TSQLConnection*>(this);
        // A failed reconnect leaves FLost set, so the following use tries again. It is raised as
        // EConnectionLost, like the loss itself, so callers handle both in one place.
        try {
            self->FHandle = Connect();
        } catch (const Exception& e) {
            throw EConnectionLost(QStringLiteral("数据库 %1 的连接已断开，重新连接失败：%2")
                                      .arg(DatabaseName, QString::fromUtf8(e.what())));
        }
        // Cleared before the handler runs: FHandle is already set by then, so the handler can use
        // this connection itself.
        self->FLost = false;
        if (OnReconnected)
            OnReconnected(self);
    }
    return FHandle;
}

bool TSQLConnection::IsLostConnectionError(unsigned Code) {
    // 2006 gone away, 2013 lost during a query (also a read timeout), 2055 lost with a system
    // error, 4031 closed by the server for inactivity, 1927 connection killed.
    // 2020: a packet beyond the limit, whose rest is still unread: the connection cannot go on.
    return Code == 2006 || Code == 2013 || Code == 2020 || Code == 2055 || Code == 4031 || Code == 1927;
}

// Brings the connection, its transaction and its queries to a consistent disconnected state. A
// second call does nothing, since the handle is gone.
void TSQLConnection::ConnectionLost(const QString& Cause) {
    if (!FHandle)
        return;
    if (Transaction) {
        // The server has ended the transaction with the connection.
        Transaction->FActive = false;
        Transaction->FHasWrites = false;
        // Needs FActive already false, so that no query tries to commit on the dead connection,
        // and comes before mysql_close, so that statements are closed while their connection still
        // exists.
        Transaction->EndQueries();
    }
    // Withdrawn before the close, so that BreakOff on another thread cannot cancel a freed handle.
    SetPending(nullptr);
    MySqlApi().mysql_close(FHandle);
    FHandle = nullptr;
    FLost = true;
    if (OnConnectionLost)
        OnConnectionLost(this, Cause);
}

// Runs Step and repeats it once, on a new connection, if the first one was lost. The repeat is
// allowed only when no writes of an open transaction went down with the connection. Step must
// therefore be complete in itself, including the start of the transaction.
void TSQLConnection::RunReconnecting(TSQLTransaction* Trans, const std::function<void()>& Step) {
    // Worked out before Step runs, because ConnectionLost resets both FActive and FHasWrites and
    // the answer would be lost with them.
    const bool nothingToLose = !Trans || !Trans->Active() || !Trans->HasWrites();
    QElapsedTimer timer;
    timer.start();
    try {
        Step();
    } catch (const EConnectionLost&) {
        // A stale connection fails at once; a silent server has already taken its timeout, and a
        // second wait would only double the user's. The timeout may end a little before its
        // nominal seconds: half of it tells the two apart.
        const qint64 silent = ReadWriteTimeout > 0 ? static_cast<qint64>(ReadWriteTimeout) * 500 : 3000;
        // A statement broken off on purpose ends there.
        if (FBrokenOff.exchange(false) || !nothingToLose || !FLost || timer.elapsed() >= silent)
            throw;
        // Runs outside the try block, so a second loss goes straight to the caller.
        Step();
    }
}

void TSQLConnection::Log(TDBEventType EventType, const QString& Msg) {
    if (OnLog && (LogEvents & EventBit(EventType)))
        OnLog(this, EventType, Msg);
}

// Reports the last failure recorded on the handle, so call it before any other library call on
// that connection. Without a handle the code is 0 and the text empty, which RaiseErrorCode words
// as an unknown cause.
void TSQLConnection::RaiseError(const QString& Context) {
    const TMySqlApi& api = MySqlApi();
    RaiseErrorCode(Context, FHandle ? api.mysql_errno(FHandle) : 0,
                   MySqlText(FHandle ? api.mysql_error(FHandle) : nullptr));
}

// Does not return: it throws EConnectionLost for the codes of a lost connection and ESQLError,
// with the code, for the rest. After Cancel the cause reads as cancelled, whatever the library
// reported.
void TSQLConnection::RaiseErrorCode(const QString& Context, unsigned Code, const QString& Error) {
    // Every message carries a cause: the library leaves its text empty for some failures.
    QString cause = FCancelled ? QStringLiteral("已取消") : PrintableText(Error, kShownValueChars);
    if (cause.trimmed().isEmpty())
        cause =
            Code == 2013
                ? QStringLiteral("连接中断，或服务器 %1 秒内没有应答（错误号 2013）").arg(ReadWriteTimeout)
            : Code != 0 ? QStringLiteral("错误号 %1").arg(Code)
                        : QStringLiteral("客户端库没有给出原因");
    if (Code == 2020)
        cause += QStringLiteral("（数据库返回的数据超过 %1 字节的上限）").arg(MaxPacketBytes);
    const QString message = QStringLiteral("数据库 %1 %2失败：%3").arg(DatabaseName, Context, cause);
    if (IsLostConnectionError(Code)) {
        // Done before the throw, so that RunReconnecting finds FLost set when it catches the
        // exception.
        ConnectionLost(cause);
        throw EConnectionLost(message);
    }
    throw ESQLError(message, Code);
}

// Connects explicitly. Unlike a reconnect through Handle it does not call OnReconnected, and it
// forgets an earlier BreakOff, but not a Cancel.
void TSQLConnection::Open() {
    if (FHandle)
        return;
    FHandle = Connect();
    FLost = false;
    FBrokenOff = false;
}

// Returns a new connected handle and leaves storing it in FHandle to the caller. On failure it
// frees the handle and throws.
MYSQL* TSQLConnection::Connect() const {
    // Called before the library table and the settings are read, so a handler can still change
    // them.
    if (BeforeConnect)
        BeforeConnect(const_cast<TSQLConnection*>(this));
    const TMySqlApi& api = MySqlApi();
    if (FCancelled)
        throw Exception(QStringLiteral("数据库 %1 连接失败：已取消").arg(DatabaseName));
    MYSQL* h = api.mysql_init(nullptr);
    if (!h)
        throw Exception(QStringLiteral("数据库 %1 连接失败：内存不足").arg(DatabaseName));
    // Published before connecting, so that Cancel can interrupt a connect that is still waiting.
    // After success it stays published, which lets BreakOff reach later statements too.
    SetPending(h);
    const unsigned timeout = ConnectTimeout;
    api.mysql_options(h, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    if (ReadWriteTimeout > 0) {
        const unsigned rw = ReadWriteTimeout;
        api.mysql_options(h, MYSQL_OPT_READ_TIMEOUT, &rw);
        api.mysql_options(h, MYSQL_OPT_WRITE_TIMEOUT, &rw);
    }
    if (MaxPacketBytes > 0) {
        // The client refuses a larger packet from its header, before it allocates for it.
        const size_t packet = MaxPacketBytes;
        api.mysql_options(h, MYSQL_OPT_MAX_ALLOWED_PACKET, &packet);
    }
    const QByteArray charset = CharSet.toUtf8();
    api.mysql_options(h, MYSQL_SET_CHARSET_NAME, charset.constData());
    // Named variables keep the UTF-8 bytes alive until mysql_real_connect has read the pointers.
    const QByteArray host = HostName.toUtf8(), user = UserName.toUtf8(), password = Password.toUtf8(),
                     db = DatabaseName.toUtf8(), socket = UnixSocket.toUtf8();
    QElapsedTimer took;
    took.start();
    if (!api.mysql_real_connect(h, host.constData(), user.constData(), password.constData(), db.constData(),
                                Port, socket.isEmpty() ? nullptr : socket.constData(), 0)) {
        QString error = MySqlText(api.mysql_error(h));
        // The library's own text for a failed TCP connect ends in a bare error number; say
        // what happened in words.
        const unsigned code = api.mysql_errno(h);
        if (code == 2002 || code == 2003 || code == 2013) {
            // With ConnectTimeout 10, error 2003 after 20 ms counts as refused and after 9.5 s or
            // more as no answer. In between, say at 4 s, the library's text stands alone.
            if (took.elapsed() < 1000 && code != 2013)
                error += QStringLiteral("（连接被拒绝：该端口上没有数据库服务在监听）");
            else if (took.elapsed() >= static_cast<qint64>(ConnectTimeout) * 1000 - 500)
                error += QStringLiteral("（%1 秒内没有应答）").arg(ConnectTimeout);
        }
        // The error text and code were copied above because they are freed with the handle. It is
        // withdrawn first, so that a late cancel cannot touch it.
        SetPending(nullptr);
        api.mysql_close(h);
        if (FCancelled)
            error = QStringLiteral("已取消");
        const QString where =
            UnixSocket.isEmpty() ? QStringLiteral("%1:%2").arg(HostName).arg(Port) : UnixSocket;
        // With the server's error number: a refused login (1045) is told apart from a server away.
        throw ESQLError(
            QStringLiteral("无法连接数据库 %1（%2，用户 %3）：%4").arg(DatabaseName, where, UserName, error),
            FCancelled ? 0 : code);
    }
    return h;
}

// Ends an open transaction by its Action, then disconnects. Clearing FLost makes this final:
// Handle then raises instead of reconnecting until Open is called.
void TSQLConnection::Close() {
    FLost = false;
    if (!FHandle)
        return;
    if (Transaction && Transaction->Active()) {
        try {
            Transaction->EndByAction();
        } catch (const Exception&) {
            // The connection goes anyway; the server ends the transaction with it.
        }
    }
    SetPending(nullptr);
    MySqlApi().mysql_close(FHandle);
    FHandle = nullptr;
}

// Copies only what describes the server and the limits. The name, handlers, transaction and any
// open handle stay as they are, so the new values count from the next Connect.
void TSQLConnection::TakeSettingsOf(const TSQLConnection& Other) {
    DatabaseName = Other.DatabaseName;
    HostName = Other.HostName;
    Port = Other.Port;
    UnixSocket = Other.UnixSocket;
    UserName = Other.UserName;
    Password = Other.Password;
    CharSet = Other.CharSet;
    ConnectTimeout = Other.ConnectTimeout;
    ReadWriteTimeout = Other.ReadWriteTimeout;
    MaxPacketBytes = Other.MaxPacketBytes;
}

// The lock is what makes closing work alongside BreakOff: once this returns with null, no cancel
// is still using the old handle, and the caller may close it.
void TSQLConnection::SetPending(MYSQL* Handle) const {
    const std::lock_guard lock(FPendingLock);
    FPending = Handle;
}

// Lasting, unlike BreakOff: Connect refuses while FCancelled is set, and Open does not clear it.
// The flag is set first, so the interrupted call already reports itself as cancelled.
void TSQLConnection::Cancel() {
    FCancelled = true;
    BreakOff();
}

// Interrupts the statement now running, from another thread. The flag goes up before the cancel,
// so that RunReconnecting sees the resulting loss as intended and does not repeat the statement.
void TSQLConnection::BreakOff() {
    FBrokenOff = true;
    const std::lock_guard lock(FPendingLock);
    if (FPending)
        MySqlApi().mariadb_cancel(FPending);
}

// Returns false when the server or library reports an error, and the caller then raises it. Handle
// may itself throw or reconnect first. The explicit length lets the text contain zero bytes.
bool TSQLConnection::RealQuery(const QString& Sql) {
    const QByteArray text = Sql.toUtf8();
    return MySqlApi().mysql_real_query(Handle(), text.constData(), static_cast<unsigned long>(text.size())) ==
           0;
}

void TSQLConnection::ExecuteDirect(const QString& Sql) {
    RunReconnecting(Transaction, [&] {
        // Inside the repeated step on purpose: a loss clears FActive, so the second run begins a
        // new transaction on the new connection.
        if (Transaction && !Transaction->Active())
            Transaction->StartTransaction();
        if (!RealQuery(Sql))
            RaiseError(QStringLiteral("执行语句"));
        // A statement that returned rows anyway: read and drop them.
        if (MYSQL_RES* res = MySqlApi().mysql_store_result(FHandle))
            MySqlApi().mysql_free_result(res);
        Log(TDBEventType::detExecute, Sql);
    });
}

// ---------------------------------------------------------------- transaction

TSQLTransaction::TSQLTransaction(TSQLConnection* ADatabase) : Database(ADatabase) {}

// Ends a transaction still open according to Action, and swallows a failure because a destructor
// must not throw.
TSQLTransaction::~TSQLTransaction() {
    if (FActive && Database && Database->Connected()) {
        try {
            EndByAction();
        } catch (const Exception&) {
            // Going away regardless; the server ends the transaction with the connection.
        }
    }
    // Queries may outlive their transaction. With the pointer cleared, their Database call raises
    // an exception instead of following a dangling pointer.
    for (TSQLQuery* q : FQueries)
        q->Transaction = nullptr;
    if (Database && Database->Transaction == this)
        Database->Transaction = nullptr;
}

// Transactions do not nest: a second call joins the one already active. A loss here is not retried
// by itself; a caller inside RunReconnecting repeats its whole step.
void TSQLTransaction::StartTransaction() {
    if (FActive)
        return;
    if (!Database->RealQuery(QStringLiteral("START TRANSACTION")))
        Database->RaiseError(QStringLiteral("开始事务"));
    FActive = true;
}

void TSQLTransaction::EndQueries(TSQLQuery* Except) {
    // Iterates over a copy, so that a change to FQueries during the calls cannot invalidate the
    // loop.
    const std::set<TSQLQuery*> queries = FQueries;
    for (TSQLQuery* q : queries)
        if (q != Except)
            q->TransactionEnded();
}

// Committer is the query whose own auto-commit this is; its rows stay open while the others are
// told that the transaction ends.
void TSQLTransaction::Commit(TSQLQuery* Committer) {
    if (!FActive)
        return;
    // Comes before the commit, because the connection accepts no other command while an unbuffered
    // result is still being read.
    EndQueries(Committer);
    if (MySqlApi().mysql_commit(Database->Handle()) != 0)
        Database->RaiseError(QStringLiteral("提交事务"));
    // Reached only on success. After a failed commit on a live connection the transaction stays
    // active and can still be rolled back.
    FActive = false;
    FHasWrites = false;
    Database->Log(TDBEventType::detCommit, QStringLiteral("Commit"));
}

void TSQLTransaction::Rollback() {
    if (!FActive)
        return;
    EndQueries();
    // Cleared before the call, unlike in Commit: even if the rollback fails, the transaction
    // counts as over and the next statement starts a new one.
    FActive = false;
    FHasWrites = false;
    if (MySqlApi().mysql_rollback(Database->Handle()) != 0)
        Database->RaiseError(QStringLiteral("回滚事务"));
    Database->Log(TDBEventType::detRollBack, QStringLiteral("RollBack"));
}

void TSQLTransaction::EndByAction() {
    if (Action == caCommit)
        Commit();
    else
        Rollback();
}

// ---------------------------------------------------------------- parameters

QString TParam::DisplayText() const {
    // Meant for the log, so large values are shortened: a blob shows only its size, and a string
    // of 250 characters shows its first 200 and an ellipsis.
    switch (FKind) {
    case Kind::Null:
        return QStringLiteral("NULL");
    case Kind::Blob:
        return QStringLiteral("<%1 bytes>").arg(FValue.toByteArray().size());
    case Kind::DateTime:
        return DateTimeToQDateTime(FValue.toDouble()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    case Kind::String: {
        const QString s = FValue.toString();
        return s.size() > 200 ? s.left(200) + QStringLiteral("…") : s;
    }
    default:
        return FValue.toString();
    }
}

// ---------------------------------------------------------------- query

struct TSQLQuery::Column {
    QString Name;
    enum_field_types Type = MYSQL_TYPE_NULL;
    bool Unsigned = false;
    bool Binary = false;
    // One of Int, Float, Time and Buffer receives the value, depending on the type. The library
    // writes through their addresses, so FColumns must not be resized once bound.
    long long Int = 0;
    double Float = 0;
    MYSQL_TIME Time{};
    QByteArray Buffer;
    // The full length of the value, which may exceed Buffer; FetchRow then reads the column again.
    unsigned long Length = 0;
    my_bool Null = 0;
    my_bool Error = 0;
};

TSQLQuery::TSQLQuery(TSQLTransaction* ATransaction) : Transaction(ATransaction) {
    if (Transaction)
        Transaction->FQueries.insert(this);
}

TSQLQuery::~TSQLQuery() {
    try {
        Close();
    } catch (const Exception&) {
        // Freeing a query never fails; a commit that did not go through stays with the transaction.
    }
    // Comes after Close, which may still need the transaction for a pending commit.
    if (Transaction)
        Transaction->FQueries.erase(this);
}

TSQLConnection* TSQLQuery::Database() const {
    if (!Transaction || !Transaction->Database)
        throw Exception(QStringLiteral("查询没有事务或数据库连接"));
    return Transaction->Database;
}

// Closing the old result may commit a pending auto-commit transaction. Parameter values set
// earlier are kept and match again by name.
void TSQLQuery::SetSQL(const QString& Sql) {
    Close();
    FSql = Sql;
}

// Finds a parameter without regard to case, and adds a default one if the name is new, so a
// misspelt name raises no error here.
TParam& TSQLQuery::ParamByName(const QString& Name) {
    for (auto& p : FParams)
        if (p.first.compare(Name, Qt::CaseInsensitive) == 0)
            return p.second;
    FParams.emplace_back(Name, TParam());
    return FParams.back().second;
}

// Also binds the parameters and executes the statement, so Open and ExecSQL only have to deal with
// the outcome. A failure closes the statement before it is raised.
void TSQLQuery::Prepare() {
    // Must come before the check for an active transaction, since closing can commit the previous
    // one.
    Close();
    TSQLConnection* db = Database();
    if (!Transaction->Active())
        Transaction->StartTransaction();
    const TMySqlApi& api = MySqlApi();
    const TParsedSql parsed = ParseNamedParams(FSql);
    db->Log(TDBEventType::detPrepare, FSql);
    FStmt = api.mysql_stmt_init(db->Handle());
    if (!FStmt)
        db->RaiseError(QStringLiteral("准备语句"));
    const QByteArray text = parsed.Text.toUtf8();
    if (api.mysql_stmt_prepare(FStmt, text.constData(), static_cast<unsigned long>(text.size())) != 0)
        RaiseStmtError(QStringLiteral("准备语句"));

    // Bind every "?" to its named value; the buffers live until the statement has run.
    const int count = static_cast<int>(parsed.Names.size());
    // All arrays get their full size up front: each bind keeps pointers to elements, which growth
    // would move. A name used twice has two entries here, both filled from the same parameter.
    std::vector<MYSQL_BIND> binds(static_cast<size_t>(count));
    std::vector<QByteArray> bytes(static_cast<size_t>(count));
    std::vector<long long> ints(static_cast<size_t>(count));
    std::vector<double> floats(static_cast<size_t>(count));
    std::vector<MYSQL_TIME> times(static_cast<size_t>(count));
    std::vector<unsigned long> lengths(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const TParam& p = ParamByName(parsed.Names[i]);
        MYSQL_BIND& b = binds[static_cast<size_t>(i)];
        std::memset(&b, 0, sizeof b);
        db->Log(TDBEventType::detParamValue,
                QStringLiteral("Param %1 = %2").arg(parsed.Names[i], p.DisplayText()));
        switch (p.ValueKind()) {
        case TParam::Kind::Null:
            b.buffer_type = MYSQL_TYPE_NULL;
            break;
        case TParam::Kind::String:
        case TParam::Kind::Blob:
            bytes[i] = p.ValueKind() == TParam::Kind::String ? p.Value().toString().toUtf8()
                                                             : p.Value().toByteArray();
            lengths[i] = static_cast<unsigned long>(bytes[i].size());
            b.buffer_type = p.ValueKind() == TParam::Kind::String ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
            b.buffer = bytes[i].data();
            b.buffer_length = lengths[i];
            b.length = &lengths[i];
            break;
        case TParam::Kind::Integer:
            ints[i] = p.Value().toLongLong();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &ints[i];
            break;
        case TParam::Kind::Float:
            floats[i] = p.Value().toDouble();
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &floats[i];
            break;
        case TParam::Kind::DateTime:
            times[i] = ToMySqlTime(p.Value().toDouble());
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = &times[i];
            break;
        }
    }
    if (count > 0 && api.mysql_stmt_bind_param(FStmt, binds.data()) != 0)
        RaiseStmtError(QStringLiteral("绑定参数"));
    db->Log(TDBEventType::detActualSQL, parsed.Text);
    if (api.mysql_stmt_execute(FStmt) != 0)
        RaiseStmtError(QStringLiteral("执行语句"));
    db->Log(TDBEventType::detExecute, FSql);
}

// Does not return. The code and text are read first because Close frees the statement that holds
// them.
void TSQLQuery::RaiseStmtError(const QString& Context) {
    const TMySqlApi& api = MySqlApi();
    unsigned code = api.mysql_stmt_errno(FStmt);
    QString error = MySqlText(api.mysql_stmt_error(FStmt));
    TSQLConnection* db = Database();
    // A failure of the network under the statement is recorded on the connection.
    if (code == 0 && db->CurrentHandle()) {
        code = api.mysql_errno(db->CurrentHandle());
        error = MySqlText(api.mysql_error(db->CurrentHandle()));
    }
    // Dropped so that Close does not commit a transaction in which a statement has just failed.
    FCommitPending = false;
    Close();
    db->RaiseErrorCode(Context, code, error);
}

void TSQLQuery::Open() {
    Database()->RunReconnecting(Transaction, [this] { OpenOnce(); });
}

// One complete attempt, from preparing to the first row, so that it can be repeated as a whole.
// FEof is true after the first fetch exactly when there are no rows, which gives FEmpty.
void TSQLQuery::OpenOnce() {
    Prepare();
    BindResult();
    FEmpty = true;
    FEof = true;
    if (FColumns.empty())
        return;
    const TMySqlApi& api = MySqlApi();
    // Brings the whole result to the client at once. A unidirectional query skips this and reads
    // row by row, which saves memory but keeps the connection busy until the end.
    if (!Unidirectional && api.mysql_stmt_store_result(FStmt) != 0)
        RaiseStmtError(QStringLiteral("读取结果"));
    FEof = false;
    FetchRow();
    FEmpty = FEof;
    // A buffered result no longer needs the server: an auto-commit query ends its transaction now.
    if (!Unidirectional || FEof)
        CommitIfAuto();
    else
        FCommitPending = HasOption(TSQLQueryOption::sqoAutoCommit);
}

// Runs a statement without reading rows and returns the affected count, taken before Close frees
// the statement.
qint64 TSQLQuery::ExecSQL() {
    qint64 affected = 0;
    Database()->RunReconnecting(Transaction, [&] {
        Prepare();
        affected = static_cast<qint64>(MySqlApi().mysql_stmt_affected_rows(FStmt));
    });
    if (Transaction)
        Transaction->FHasWrites = true;
    Close();
    // Outside the repeated step: a commit whose answer was lost may still have taken effect, and
    // running the statement again could apply the change twice.
    CommitIfAuto();
    return affected;
}

void TSQLQuery::CommitIfAuto() {
    // The commit must not close this query's own rows.
    if (HasOption(TSQLQueryOption::sqoAutoCommit) && Transaction && Transaction->Active())
        Transaction->Commit(this);
}

void TSQLQuery::BindResult() {
    const TMySqlApi& api = MySqlApi();
    FColumns.clear();
    FBinds.clear();
    // Null metadata means that the statement returns no result set. FColumns then stays empty,
    // which OpenOnce takes as the sign to stop.
    MYSQL_RES* meta = api.mysql_stmt_result_metadata(FStmt);
    if (!meta)
        return;
    const unsigned n = api.mysql_num_fields(meta);
    const MYSQL_FIELD* fields = api.mysql_fetch_fields(meta);
    // Sized once, before the loop takes addresses of the elements.
    FColumns.resize(n);
    FBinds.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        Column& c = FColumns[i];
        MYSQL_BIND& b = FBinds[i];
        std::memset(&b, 0, sizeof b);
        c.Name = MySqlText(fields[i].name);
        c.Type = fields[i].type;
        c.Unsigned = fields[i].flags & UNSIGNED_FLAG;
        c.Binary = fields[i].charsetnr == 63; // the binary character set: blobs and binary strings
        // Integers of every width are read as 64 bits and both floating types as double, so
        // FetchRow has few cases. Types not listed, such as DECIMAL, arrive as bytes.
        if (IsIntegerType(c.Type)) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &c.Int;
            b.is_unsigned = c.Unsigned;
        } else if (c.Type == MYSQL_TYPE_FLOAT || c.Type == MYSQL_TYPE_DOUBLE) {
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &c.Float;
        } else if (IsTimeType(c.Type)) {
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = &c.Time;
        } else {
            // Only a starting size; FetchRow enlarges it when a longer value comes.
            c.Buffer.resize(256);
            b.buffer_type = c.Binary ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
            b.buffer = c.Buffer.data();
            b.buffer_length = static_cast<unsigned long>(c.Buffer.size());
        }
        b.length = &c.Length;
        b.is_null = &c.Null;
        b.error = &c.Error;
    }
    api.mysql_free_result(meta);
    if (api.mysql_stmt_bind_result(FStmt, FBinds.data()) != 0)
        RaiseStmtError(QStringLiteral("绑定结果"));
}

// Moves to the next row and converts it into FRow. At the end it sets FEof and empties FRow.
void TSQLQuery::FetchRow() {
    const TMySqlApi& api = MySqlApi();
    const int rc = api.mysql_stmt_fetch(FStmt);
    if (rc == MYSQL_NO_DATA) {
        FEof = true;
        FRow.clear();
        return;
    }
    // A truncation result is let through, because values that did not fit are read again below.
    if (rc == 1)
        RaiseStmtError(QStringLiteral("读取数据"));
    // Every field starts as an invalid QVariant, which is how a NULL remains for IsNull.
    FRow.assign(FColumns.size(), QVariant());
    // Each value's null flag and length as this fetch reported them: binding the buffers again
    // for a long value below may reset these fields of every column (some client library
    // versions do).
    std::vector<std::pair<bool, unsigned long>> reported(FColumns.size());
    for (size_t i = 0; i < FColumns.size(); ++i)
        reported[i] = {FColumns[i].Null != 0, FColumns[i].Length};
    for (size_t i = 0; i < FColumns.size(); ++i) {
        Column& c = FColumns[i];
        const auto [null, length] = reported[i];
        if (null)
            continue;
        const MYSQL_BIND& b = FBinds[i];
        if (b.buffer_type == MYSQL_TYPE_LONGLONG) {
            FRow[i] = c.Unsigned ? QVariant(static_cast<qulonglong>(c.Int))
                                 : QVariant(static_cast<qlonglong>(c.Int));
        } else if (b.buffer_type == MYSQL_TYPE_DOUBLE) {
            FRow[i] = c.Float;
        } else if (b.buffer_type == MYSQL_TYPE_DATETIME) {
            FRow[i] = FromMySqlTime(c.Time);
        } else {
            // Checked before the buffer grows, so an oversized value costs no allocation here. A
            // limit of 0 turns the check off.
            if (MaxValueLength > 0 && static_cast<qint64>(length) > MaxValueLength)
                throw Exception(QStringLiteral("数据库 %1 返回的 %2 有 %3 字节，超过上限 %4 字节")
                                    .arg(Database()->DatabaseName, c.Name)
                                    .arg(static_cast<qint64>(length))
                                    .arg(MaxValueLength));
            if (length > static_cast<unsigned long>(c.Buffer.size())) {
                // Longer than the buffer: read the whole value, and keep the larger buffer.
                c.Buffer.resize(static_cast<qsizetype>(length));
                MYSQL_BIND whole = b;
                whole.buffer = c.Buffer.data();
                whole.buffer_length = length;
                if (api.mysql_stmt_fetch_column(FStmt, &whole, static_cast<unsigned>(i), 0) != 0)
                    RaiseStmtError(QStringLiteral("读取数据"));
                // Growing may have moved the buffer, so the bind needs the new address before the
                // next fetch. After a 1000-byte value in a 256-byte buffer, one of 900 bytes fits
                // directly.
                FBinds[i].buffer = c.Buffer.data();
                FBinds[i].buffer_length = static_cast<unsigned long>(c.Buffer.size());
                api.mysql_stmt_bind_result(FStmt, FBinds.data());
            }
            // A deep copy, since the next fetch overwrites the buffer.
            FRow[i] = QByteArray(c.Buffer.constData(), static_cast<qsizetype>(length));
        }
    }
    Database()->Log(TDBEventType::detFetch, QString());
}

void TSQLQuery::Next() {
    if (FEof || !FStmt)
        return;
    FetchRow();
    if (FEof && FCommitPending) {
        // Cleared before the commit, so that a commit which fails is not tried again by Close.
        FCommitPending = false;
        CommitIfAuto();
    }
}

// Can be called repeatedly. It may throw, because a unidirectional auto-commit query abandoned
// before its last row commits here, after its statement is freed.
void TSQLQuery::Close() {
    if (FStmt) {
        MySqlApi().mysql_stmt_close(FStmt);
        FStmt = nullptr;
    }
    FColumns.clear();
    FBinds.clear();
    FRow.clear();
    FEof = true;
    if (FCommitPending) {
        FCommitPending = false;
        CommitIfAuto();
    }
}

void TSQLQuery::TransactionEnded() {
    // A unidirectional result still on the server cannot outlive the commit.
    if (!HasOption(TSQLQueryOption::sqoKeepOpenOnCommit) || (Unidirectional && !FEof)) {
        // Without this, Close would call Commit from inside the commit or rollback that is already
        // ending the transaction.
        FCommitPending = false;
        Close();
    }
}

// Like the accessors below, valid only while on a row: FRow is empty before the first fetch, after
// the last row and after Close.
bool TSQLQuery::IsNull(int Field) const {
    return FRow.at(static_cast<size_t>(Field)).isNull();
}

QString TSQLQuery::AsString(int Field) const {
    const QVariant& v = FRow.at(static_cast<size_t>(Field));
    if (v.isNull())
        return QString();
    // Tested before the value's own type, because times are stored as plain numbers. A DATE column
    // shows midnight, as in "2024-03-05 00:00:00".
    if (IsTimeType(FColumns.at(static_cast<size_t>(Field)).Type))
        return DateTimeToQDateTime(v.toDouble()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    switch (v.typeId()) {
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    case QMetaType::Double:
        // Fifteen significant digits hide binary noise: 0.30000000000000004 becomes "0.3".
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

// DECIMAL columns come as text, so "12.50" is parsed to 12.5; a time column gives its TDateTime
// number. NULL also gives 0, so ask IsNull where the difference matters.
double TSQLQuery::AsFloat(int Field) const {
    const QVariant& v = FRow.at(static_cast<size_t>(Field));
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray()).trimmed().toDouble();
    return v.toDouble();
}

qint64 TSQLQuery::AsInteger(int Field) const {
    const QVariant& v = FRow.at(static_cast<size_t>(Field));
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray()).trimmed().toLongLong();
    return v.toLongLong();
}

// Byte values are returned unchanged, without a detour through text decoding. Others take their
// text form: the integer 42 gives the two bytes "42", and NULL gives an empty array.
QByteArray TSQLQuery::AsBlob(int Field) const {
    const QVariant& v = FRow.at(static_cast<size_t>(Field));
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return AsString(Field).toUtf8();
}

// Counts the columns of the open result, even one without rows; 0 after Close or for a statement
// without a result set.
int TSQLQuery::FieldCount() const {
    return static_cast<int>(FColumns.size());
}
