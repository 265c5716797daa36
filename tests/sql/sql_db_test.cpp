/*
 * Checks the SQL layer from the text of a statement down to a lost connection. The first two tests
 * need no server: they parse named parameters and try client libraries that cannot be used. The
 * SqlTest cases then write through a connection, transaction and query under test, and use a
 * separate admin connection to see what was really committed. The ReconnectTest cases run on a
 * server of their own, because they stop, pause and restart it. Both fixtures load the client
 * library before they connect, and both record callbacks in a list whose order the tests compare.
 */
#include "sql/sql_db.h"

#include "common/error_of.h"
#include "common/own_server.h"
#include "common/qt_print.h"
#include "common/test_db.h"
#include "sql/named_params.h"
#include "support/exception.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

// Pairs a statement with the text sent to the server and the parameter names found. A colon counts
// only when a name follows it outside quotes, backticks and comments, so '12:30', a::b and a colon
// before a space stay as they are. Both ways of escaping a quote, doubled and with a backslash,
// must keep the parser inside the string.
TEST(NamedParams, Table) {
    const struct {
        const char* sql;
        const char* text;
        std::vector<const char*> names;
    } cases[] = {
        {"select 1", "select 1", {}},
        {"where a=:APP_NAME and b=:TARGET_OS", "where a=? and b=?", {"APP_NAME", "TARGET_OS"}},
        {"(r.rec_time >= :d0) and (r.rec_time <= :d1)",
         "(r.rec_time >= ?) and (r.rec_time <= ?)",
         {"d0", "d1"}},
        {"values(:a, UNHEX(:a))", "values(?, UNHEX(?))", {"a", "a"}},
        {"x = ':not' and y = \":no\" and `c:d` = :p", "x = ':not' and y = \":no\" and `c:d` = ?", {"p"}},
        {"x = 'it''s :no' and y = 'a\\':no' and z=:z", "x = 'it''s :no' and y = 'a\\':no' and z=?", {"z"}},
        {"a::b, time '12:30', : x", "a::b, time '12:30', : x", {}},
        {"-- :c\nselect :p # :q\n/* :r */", "-- :c\nselect ? # :q\n/* :r */", {"p"}},
        {"in ('BF3001','BF3002')", "in ('BF3001','BF3002')", {}},
    };
    for (const auto& c : cases) {
        const TParsedSql p = ParseNamedParams(QString::fromUtf8(c.sql));
        EXPECT_EQ(p.Text, QString::fromUtf8(c.text)) << c.sql;
        QStringList names;
        for (const char* n : c.names)
            names.append(QString::fromUtf8(n));
        // Names are listed once per marker, in order: values(:a, UNHEX(:a)) gives a, a. The server
        // binds by position, so merging the two would leave the second ? without a value.
        EXPECT_EQ(p.Names, names) << c.sql;
    }
}

// Three kinds of failure: a file that is no library, a file that is missing, and a real library
// without the MySQL functions. The last one loads as a library and fails only when its functions
// are looked up, so the error must name the function rather than the file.
TEST(ClientLibrary, UnusableFilesAreNamed) {
    QTemporaryDir dir;
    const QString garbage = dir.path() + QStringLiteral("/libmysql32.dll");
    {
        // The inner block destroys the QFile, which flushes and closes it before the loader opens
        // the same path.
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a library");
    }
    const struct {
        QString path;
        const char* expected;
    } cases[] = {
        {garbage, "libmysql32.dll"},
        {dir.path() + QStringLiteral("/missing.dll"), "missing.dll"},
#ifdef Q_OS_WIN
        {QStringLiteral("kernel32.dll"), "mysql_server_init"}, // a real library without the API
#else
        {QStringLiteral("libz.so.1"), "mysql_server_init"},
#endif
    };
    for (const auto& c : cases) {
        // A new loader for each case, so that no state of a failed load carries over to the next.
        TMySQLLibraryLoader loader;
        loader.LibraryName = c.path;
        try {
            loader.LoadLibrary();
            ADD_FAILURE() << "loaded " << c.path.toStdString();
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
        // A failed load must leave nothing half done: neither this loader nor the API as a whole
        // may count as usable.
        EXPECT_FALSE(loader.Enabled());
        EXPECT_FALSE(MySqlApiLoaded());
    }
}

namespace {

// Gives each test an open log of events, a table of its own and two ways to the server: conn with
// tran, which is under test, and admin, which prepares data and looks at it from outside.
class SqlTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadSystemClientLibrary();
        admin = std::make_unique<TAdminDb>(db);
        // Tests run side by side: each has a table of its own.
        table =
            QStringLiteral("sql_test_") +
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()).toLower();
        // A run that broke off before TearDown leaves its table behind, and the create below would
        // then fail.
        admin->Exec(QStringLiteral("drop table if exists ") + table);
        admin->Exec(QStringLiteral("create table ") + table +
                    QStringLiteral(" (id int primary key, s varchar(100), n bigint, f double, d datetime(3), "
                                   "dec_v decimal(10,3), b mediumblob) character set utf8mb4"));
        db.Configure(conn);
        conn.Transaction = &tran;
        // All bits set, so every kind of event is reported; a test that wants fewer narrows the
        // mask itself.
        conn.LogEvents = ~0u;
        conn.OnLog = [this](TSQLConnection*, TDBEventType t, const QString& m) { events.push_back({t, m}); };
    }
    void TearDown() override {
        // Closing comes first: a transaction still open on the table would hold its metadata lock,
        // and the drop from the admin connection would wait for it.
        conn.Close();
        admin->Exec(QStringLiteral("drop table if exists ") + table);
    }
    // The statement with this test's table in place of "sql_test".
    QString T(const char* Sql) const {
        // Replaces the name wherever it occurs in the SQL, string literals included. Values given
        // as parameters do not pass through here and keep their text.
        return QString::fromUtf8(Sql).replace(QStringLiteral("sql_test"), table);
    }

    TTestDb db = TTestDb::FromEnvironment();
    // A pointer, because it can be made only in SetUp, after the client library is loaded.
    std::unique_ptr<TAdminDb> admin;
    TSQLConnection conn{QStringLiteral("AppDB")};
    // Declared after conn, whose address it takes, and so destroyed before it.
    TSQLTransaction tran{&conn};
    std::vector<std::pair<TDBEventType, QString>> events;
    // MySQL allows 64 characters in a table name and the prefix takes 9, so the name of a test in
    // this fixture may have at most 55.
    QString table;
};

} // namespace

TEST_F(SqlTest, ValuesRoundTripThroughParameters) {
    conn.Open();
    // The bytes are the low eight bits of i * 7. As 7 is odd, they run through all 256 values
    // before repeating, so zero bytes, quotes and backslashes all occur; i = 37 gives 259, stored
    // as 3.
    QByteArray blob(200000, '\0');
    for (int i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<char>(i * 7);
    const TDateTime when = QDateTimeToDateTime(QDateTime(QDate(2024, 5, 1), QTime(8, 30, 15, 250)));
    {
        TSQLQuery q(&tran);
        q.SetSQL(T("insert into sql_test values (:id, :s, :n, :f, :d, :dec, :b)"));
        q.ParamByName(QStringLiteral("id")).SetAsInteger(1);
        // The marker is :s and the lookup asks for S: names are found whatever their case. The
        // value holds quotes and a whole statement, which must arrive as plain text.
        q.ParamByName(QStringLiteral("S"))
            .SetAsString(QStringLiteral("三车间 'quoted' \"x\" ; drop table sql_test"));
        // Below the 32-bit minimum of -2147483648, so a value cut to 32 bits anywhere on the way
        // would show.
        q.ParamByName(QStringLiteral("n")).SetAsInteger(-9000000000LL);
        q.ParamByName(QStringLiteral("f")).SetAsFloat(24.190712345678901);
        q.ParamByName(QStringLiteral("d")).SetAsDateTime(when);
        q.ParamByName(QStringLiteral("dec")).SetAsString(QStringLiteral("12.345"));
        q.ParamByName(QStringLiteral("b")).SetAsBlob(blob);
        EXPECT_EQ(q.ExecSQL(), 1);
        TSQLQuery nulls(&tran);
        // The parameter :missing is never given a value and must be sent as null; the second row
        // below reads it back.
        nulls.SetSQL(T("insert into sql_test (id, s) values (2, :missing)"));
        nulls.ExecSQL();
        tran.Commit();
    }
    TSQLQuery q(&tran);
    // A text value after the long blob: reading the blob whole must not lose the next length.
    q.SetSQL(T("select s, n, f, d, b, dec_v, id from sql_test order by id"));
    q.Open();
    ASSERT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.FieldCount(), 7);
    EXPECT_EQ(q.AsString(0), QStringLiteral("三车间 'quoted' \"x\" ; drop table sql_test"));
    EXPECT_EQ(q.AsInteger(1), -9000000000LL);
    // Compared exactly: a double written with too few digits would come back slightly different.
    EXPECT_EQ(q.AsFloat(2), 24.190712345678901);
    // A tolerance of 1e-9 days is about 0.09 ms, so the 250 ms must survive as a number, while the
    // text form on the next line leaves them out.
    EXPECT_NEAR(q.AsFloat(3), when, 1e-9);
    EXPECT_EQ(q.AsString(3), QStringLiteral("2024-05-01 08:30:15"));
    EXPECT_EQ(q.AsBlob(4), blob);
    EXPECT_EQ(q.AsFloat(5), 12.345);
    EXPECT_EQ(q.AsString(5), QStringLiteral("12.345"));
    q.Next();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.AsInteger(6), 2);
    // A null is told apart only by IsNull; read as a string it is empty and read as a number it is
    // 0.
    EXPECT_TRUE(q.IsNull(0));
    EXPECT_EQ(q.AsString(0), QString());
    EXPECT_EQ(q.AsFloat(2), 0);
    q.Next();
    EXPECT_TRUE(q.Eof());
}

TEST_F(SqlTest, EventsAreReportedAsConfigured) {
    conn.Open();
    conn.ExecuteDirect(QStringLiteral("SELECT 1"));
    // With every kind switched on, opening the connection reports nothing and a direct statement
    // reports just its execution.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, TDBEventType::detExecute);
    EXPECT_EQ(events[0].second, QStringLiteral("SELECT 1"));

    events.clear();
    TSQLQuery q(&tran);
    q.SetSQL(QStringLiteral("select :a + 1"));
    q.ParamByName(QStringLiteral("a")).SetAsInteger(41);
    q.Open();
    EXPECT_EQ(q.AsInteger(0), 42);
    tran.Commit();
    std::vector<TDBEventType> kinds;
    for (const auto& e : events)
        kinds.push_back(e.first);
    // The full life of a prepared query, in order. The value appears only in the parameter event;
    // the actual SQL still shows the ?, so a reader of the log needs both.
    EXPECT_EQ(kinds, (std::vector<TDBEventType>{TDBEventType::detPrepare, TDBEventType::detParamValue,
                                                TDBEventType::detActualSQL, TDBEventType::detExecute,
                                                TDBEventType::detFetch, TDBEventType::detCommit}));
    EXPECT_EQ(events[1].second, QStringLiteral("Param a = 41"));
    EXPECT_EQ(events[2].second, QStringLiteral("select ? + 1"));

    // Kinds outside LogEvents are not reported.
    events.clear();
    conn.LogEvents = EventBit(TDBEventType::detExecute);
    TSQLQuery again(&tran);
    again.SetSQL(QStringLiteral("select 2"));
    again.Open();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, TDBEventType::detExecute);
}

TEST_F(SqlTest, TransactionsAndQueryOptions) {
    conn.Open();
    // Counts through the admin connection, which sees only what the connection under test has
    // committed.
    const auto count = [&] { return admin->Scalar(T("select count(*) from sql_test")).toInt(); };

    // Rollback undoes; without AutoCommit nothing is visible to others before the commit.
    TSQLQuery ins(&tran);
    ins.SetSQL(T("insert into sql_test (id) values (:id)"));
    ins.ParamByName(QStringLiteral("id")).SetAsInteger(10);
    ins.ExecSQL();
    // No start was called: the first statement opens the transaction by itself.
    EXPECT_TRUE(tran.Active());
    EXPECT_EQ(count(), 0);
    tran.Rollback();
    EXPECT_EQ(count(), 0);

    // AutoCommit commits each statement.
    ins.Options = static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit);
    // Inserts id 10 again, as the parameter keeps its value. Had the rollback left the first row
    // in place, this would fail on the primary key.
    ins.ExecSQL();
    EXPECT_FALSE(tran.Active());
    EXPECT_EQ(count(), 1);

    // An open transaction is committed when the connection closes (its action is commit).
    ins.Options = 0;
    ins.ParamByName(QStringLiteral("id")).SetAsInteger(11);
    ins.ExecSQL();
    conn.Close();
    EXPECT_EQ(count(), 2);

    // A commit closes a query unless it keeps its rows.
    conn.Open();
    TSQLQuery keep(&tran), drop(&tran);
    keep.Options = static_cast<uint32_t>(TSQLQueryOption::sqoKeepOpenOnCommit);
    // Both queries are open in the same transaction, so the one commit below meets both and only
    // their options differ.
    for (TSQLQuery* q : {&keep, &drop}) {
        q->SetSQL(T("select id from sql_test order by id"));
        q->Open();
    }
    tran.Commit();
    EXPECT_TRUE(keep.Active());
    // Ids 10 and 11 are still readable after the commit, so the kept query no longer depends on
    // the transaction.
    EXPECT_EQ(keep.AsInteger(0), 10);
    keep.Next();
    EXPECT_EQ(keep.AsInteger(0), 11);
    EXPECT_FALSE(drop.Active());
    EXPECT_TRUE(drop.Eof());

    // An auto-commit query ends its transaction once its rows are read, so the next read sees
    // rows that others committed meanwhile.
    TSQLQuery reader(&tran);
    reader.Options = TSQLQueryOption::sqoAutoCommit | TSQLQueryOption::sqoKeepOpenOnCommit;
    reader.SetSQL(T("select count(*) from sql_test"));
    reader.Open();
    EXPECT_EQ(reader.AsInteger(0), 2);
    EXPECT_FALSE(tran.Active());
    admin->Exec(T("insert into sql_test (id) values (12)"));
    // Open on a query that is still open runs the statement again. Had the first read left its
    // transaction open, MySQL's default isolation would show the old snapshot, with 2 rows instead
    // of 3.
    reader.Open();
    EXPECT_EQ(reader.AsInteger(0), 3);
}

TEST_F(SqlTest, UnidirectionalReadsRowByRow) {
    conn.Open();
    for (int i = 0; i < 5; ++i)
        admin->Exec(T("insert into sql_test (id, b) values (:id, repeat('x', 70000))"),
                    {{QStringLiteral("id"), i}});
    TSQLQuery q(&tran);
    // Rows are fetched as Next asks for them, so the automatic commit has to wait: the connection
    // cannot take another command while rows of this result are still unread.
    q.Unidirectional = true;
    q.ReadOnly = true;
    q.Options = static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit);
    q.SetSQL(T("select id, b from sql_test order by id"));
    q.Open();
    int rows = 0;
    for (; !q.Eof(); q.Next()) {
        // The ids were inserted as 0 to 4, so the row counter is also the id expected next.
        EXPECT_EQ(q.AsInteger(0), rows);
        EXPECT_EQ(q.AsBlob(1).size(), 70000);
        ++rows;
    }
    EXPECT_EQ(rows, 5);
    EXPECT_FALSE(tran.Active()) << "committed once the last row was read";
}

// A value beyond the packet limit is refused from its header, with its cause, and the
// connection is found again for the next statement.
TEST_F(SqlTest, ValuesBeyondThePacketLimitAreRefused) {
    // The limit is 1048576 bytes: the 3000000 of row 1 exceed it and the 500000 of row 2 fit. It
    // is set before Open.
    conn.MaxPacketBytes = 1 << 20;
    conn.Open();
    admin->Exec(T("insert into sql_test (id, b) values (1, repeat('x', 3000000)), (2, repeat('y', 500000))"));
    // Both ways of reading must fail already in Open, which fetches the first row even when the
    // rest is read one by one.
    for (const bool unidirectional : {false, true}) {
        TSQLQuery q(&tran);
        q.Unidirectional = unidirectional;
        q.Options = static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit);
        q.SetSQL(T("select b from sql_test where id = :id"));
        q.ParamByName(QStringLiteral("id")).SetAsInteger(1);
        const std::string error = ErrorOf([&] { q.Open(); });
        // The message must hold the part that introduces a cause, and must not hold the phrase
        // saying that none was given.
        EXPECT_NE(error.find("失败："), std::string::npos) << unidirectional << ": " << error;
        EXPECT_EQ(error.find("没有给出原因"), std::string::npos) << unidirectional << ": " << error;
        q.ParamByName(QStringLiteral("id")).SetAsInteger(2);
        q.Open();
        EXPECT_EQ(q.AsBlob(0).size(), 500000) << unidirectional;
        q.Close();
    }
}

// In the table, port 0 stands for the test server's own port and a null password for the right
// one, so each case has a single thing wrong.
TEST_F(SqlTest, ConnectionFailuresSayWhatIsWrong) {
    const struct {
        const char* what;
        unsigned port;
        const char* password;
        const char* expected;
    } cases[] = {
        {"wrong password", 0, "wrong", "Access denied"},
        {"server down", 1, nullptr, "127.0.0.1:1"},
    };
    for (const auto& c : cases) {
        TSQLConnection bad(QStringLiteral("AppDB"));
        bad.DatabaseName = QStringLiteral("vrh_work");
        bad.HostName = QStringLiteral("127.0.0.1");
        bad.Port = c.port ? c.port : db.Port;
        bad.UserName = QStringLiteral("root");
        bad.Password = c.password ? QString::fromLatin1(c.password) : db.AppPassword;
        bad.ConnectTimeout = 5;
        try {
            bad.Open();
            ADD_FAILURE() << c.what << ": connected";
        } catch (const Exception& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(QString::fromLatin1(c.expected))) << c.what << ": " << e.what();
            // The database is named in both failures, so that a user with several connections can
            // tell which one failed.
            EXPECT_TRUE(message.contains(QStringLiteral("vrh_work"))) << e.what();
            EXPECT_FALSE(message.contains(db.AppPassword)) << "the password must never be shown";
        }
        EXPECT_FALSE(bad.Connected());
    }
    // A failing before-connect hook stops the open with its error.
    TSQLConnection hooked(QStringLiteral("AppDB"));
    // The hook runs before any attempt to connect, so this connection needs no host or user.
    hooked.BeforeConnect = [](TSQLConnection*) { throw Exception("no library"); };
    EXPECT_THROW(hooked.Open(), Exception);
    EXPECT_FALSE(hooked.Connected());
}

TEST_F(SqlTest, StatementErrorsReachTheCallerAndTheQueryIsReusable) {
    conn.Open();
    TSQLQuery q(&tran);
    q.SetSQL(QStringLiteral("select * from no_such_table"));
    // The server's error number comes along, whatever language the server speaks.
    try {
        q.Open();
        ADD_FAILURE() << "no error";
    } catch (const ESQLError& e) {
        // 1146 is MySQL's number for a table that does not exist.
        EXPECT_EQ(e.Code, 1146u) << e.what();
    }
    EXPECT_FALSE(q.Active());
    // The failed query takes a new statement without a Close in between.
    q.SetSQL(QStringLiteral("select 7"));
    q.Open();
    EXPECT_EQ(q.AsInteger(0), 7);
}

namespace {

// A connection to a server of the test's own, with short timeouts, that records its losses
// and recoveries.
class ReconnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: a skip in SetUp returns at once and the test body is not run.
        ZUDAZU_SKIP_WITHOUT_OWN_SERVER();
        LoadSystemClientLibrary();
        server.Db.Configure(db);
        // Three seconds for connecting and for reading; the time limits in the tests below are
        // reckoned from these.
        db.ConnectTimeout = 3;
        db.ReadWriteTimeout = 3;
        db.Transaction = &tran;
        db.OnConnectionLost = [this](TSQLConnection*, const QString& Cause) {
            events.append(QStringLiteral("lost: ") + Cause);
        };
        db.OnReconnected = [this](TSQLConnection*) { events.append(QStringLiteral("back")); };
        db.Open();
    }
    // The answer of one query on a fresh auto-commit query object.
    QString Ask(const QString& Sql = QStringLiteral("select 41 + 1")) {
        // Auto-commit leaves no transaction open between calls. That matters here, since a
        // connection may be reopened quietly only when no uncommitted work was lost with it.
        TSQLQuery q(&tran);
        q.Options = static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit);
        q.SetSQL(Sql);
        q.Open();
        return q.AsString(0);
    }

    // Declared before the connection and so destroyed after it: the connection is closed while its
    // server object still exists.
    TOwnServer server;
    TSQLConnection db{QStringLiteral("AppDB")};
    TSQLTransaction tran{&db};
    QStringList events;
};

} // namespace

// Each fault hits a connection with no open transaction. The next use must then succeed without an
// error to the caller, leaving just two events: the loss with its cause, then the recovery.
TEST_F(ReconnectTest, AStaleConnectionIsReopenedQuietlyOnItsNextUse) {
    const struct {
        const char* what;
        std::function<void()> fault;
    } cases[] = {
        {"server restarted",
         [&] {
             server.Stop();
             server.Start();
         }},
        {"idle connection closed by the server",
         [&] {
             db.ExecuteDirect(QStringLiteral("set session wait_timeout = 1"));
             // Ends any transaction the statement opened, so that the idle connection has no work
             // to lose. The short timeout belongs to the session and is gone once the connection
             // is reopened.
             tran.Commit();
             QThread::sleep(2);
         }},
        {"killed by an administrator",
         [&] {
             // A second connection does the killing; the id is asked for on the connection under
             // test before the kill is sent.
             TAdminDb admin(server.Db);
             admin.Exec(QStringLiteral("kill :id"),
                        {{QStringLiteral("id"), Ask(QStringLiteral("select connection_id()")).toLongLong()}});
         }},
    };
    for (const auto& c : cases) {
        // Shows that the connection works before the fault, so the events counted afterwards come
        // from this case alone.
        ASSERT_EQ(Ask(), QStringLiteral("42")) << c.what;
        events.clear();
        c.fault();
        EXPECT_EQ(Ask(), QStringLiteral("42")) << c.what << ": the use after the fault works";
        ASSERT_EQ(events.size(), 2) << c.what << ": " << events.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(events[0].startsWith(QStringLiteral("lost: "))) << c.what;
        EXPECT_EQ(events[1], QStringLiteral("back")) << c.what;
    }
    // The keep-alive's direct statement reopens the same way.
    server.Stop();
    server.Start();
    events.clear();
    db.ExecuteDirect(QStringLiteral("SELECT 1"));
    EXPECT_EQ(events.size(), 2);
}

TEST_F(ReconnectTest, AStoppedServerFailsAtOnceAndIsFoundAgainWhenBack) {
    server.Stop();
    QElapsedTimer t;
    t.start();
    const std::string error = ErrorOf([&] { Ask(); });
    // A stopped server refuses at once, so the failure must come well before the connect timeout
    // of 3 s.
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_NE(error.find("重新连接失败"), std::string::npos) << error;
    // A failed reopening does not turn the connection into a closed one: it stays marked as
    // connected, and each later use tries again until the server is back.
    EXPECT_TRUE(db.Connected()) << "still to be reopened";
    EXPECT_NE(ErrorOf([&] { Ask(); }), "(no error)") << "every use fails while the server is away";
    server.Start();
    EXPECT_EQ(Ask(), QStringLiteral("42"));
    EXPECT_EQ(events.last(), QStringLiteral("back"));
}

TEST_F(ReconnectTest, ASilentServerCostsOneTimeoutNotTwo) {
    ASSERT_EQ(Ask(), QStringLiteral("42"));
    // A paused server keeps its connections but does not answer, so only the read timeout ends the
    // wait.
    server.Pause();
    QElapsedTimer t;
    t.start();
    const std::string error = ErrorOf([&] { Ask(QStringLiteral("select 1")); });
    const qint64 waited = t.elapsed();
    EXPECT_NE(error, "(no error)");
    EXPECT_GE(waited, 2500) << error;
    // One timeout takes about 3000 ms. Trying to reconnect to the silent server after it would add
    // another 3 s, about 6000 ms in all, which is over the limit.
    EXPECT_LT(waited, 5500) << "the read timeout of 3 s, once: " << error;
    server.Resume();
    EXPECT_EQ(Ask(), QStringLiteral("42")) << "works again once the server answers";
}

// The connection is killed between two inserts of one transaction, and the server undoes the
// first. If the second were quietly repeated on a new connection, the commit would store half the
// work and the count would be 1.
TEST_F(ReconnectTest, WritesOfALostTransactionAreNeverReplayed) {
    TAdminDb admin(server.Db);
    admin.Exec(QStringLiteral("delete from desktop_app_files where app_name = 'reconnect'"));
    // Asked before the first insert, since Ask commits automatically on the same transaction
    // object and would otherwise end the transaction being tested.
    const qint64 id = Ask(QStringLiteral("select connection_id()")).toLongLong();
    TSQLQuery q(&tran);
    q.SetSQL(QStringLiteral("insert into desktop_app_files values ('reconnect', 'x', 'v', :k, 'data')"));
    q.ParamByName(QStringLiteral("k")).SetAsInteger(0);
    q.ExecSQL();
    admin.Exec(QStringLiteral("kill :id"), {{QStringLiteral("id"), id}});
    q.ParamByName(QStringLiteral("k")).SetAsInteger(1);
    EXPECT_NE(ErrorOf([&] { q.ExecSQL(); }), "(no error)") << "the second part alone must not be stored";
    tran.Commit(); // as a later use of the connection would
    EXPECT_EQ(
        admin.Scalar(QStringLiteral("select count(*) from desktop_app_files where app_name = 'reconnect'")),
        QStringLiteral("0"));
    EXPECT_EQ(Ask(), QStringLiteral("42")) << "the next use reopens";
}

TEST_F(ReconnectTest, OpeningWaitsNoLongerThanTheConnectTimeout) {
    // A server that accepts the connection but never greets: the connect timeout bounds it.
    server.Pause();
    TSQLConnection other(QStringLiteral("Other"));
    server.Db.Configure(other);
    other.ConnectTimeout = 2;
    // Far longer than the connect timeout, so a wait for the greeting that went by this value
    // would break the limit of 6 s.
    other.ReadWriteTimeout = 30;
    QElapsedTimer t;
    t.start();
    const std::string error = ErrorOf([&] { other.Open(); });
    EXPECT_NE(error, "(no error)");
    EXPECT_LT(t.elapsed(), 6000) << error;
}

// Time stamps are the plant's wall clock, whatever the PC's time zone: in a zone with daylight
// saving, the hour the clocks skip and the hour they repeat go to the server and come back as
// they are, by parameter and by reading.
TEST_F(SqlTest, WallClockTimesPassThroughADaylightSavingZone) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "a Windows process keeps the system's time zone";
#else
    // Null means the variable was not set, which the end of the test tells apart from set but
    // empty.
    const QByteArray before = qgetenv("TZ");
    // A rule written out in full: one hour ahead of UTC, summer time from the last Sunday of March
    // to the last Sunday of October at 03:00. In 2026 these are 29 March and 25 October, the days
    // used below.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // Makes the C library read the changed variable; without it the old zone could stay in force.
    tzset();
    // The zone is in force: summer time is two hours ahead of UTC, winter time one.
    ASSERT_EQ(QDateTime(QDate(2026, 7, 1), QTime(12, 0)).offsetFromUtc(), 7200);
    ASSERT_EQ(QDateTime(QDate(2026, 1, 1), QTime(12, 0)).offsetFromUtc(), 3600);
    conn.Open();
    const struct {
        int Id;
        QDate Day;
        QTime At;
    } times[] = {
        {1, QDate(2026, 3, 29), QTime(2, 30)},      // skipped: the clocks go from 02:00 to 03:00
        {2, QDate(2026, 10, 25), QTime(2, 30)},     // repeated: 03:00 goes back to 02:00
        {3, QDate(2026, 3, 29), QTime(1, 59, 59)},  // the second before the skip
        {4, QDate(2026, 7, 1), QTime(12, 0, 0, 5)}, // summer time
    };
    for (const auto& t : times) {
        TSQLQuery q(&tran);
        q.SetSQL(T("insert into sql_test (id, d) values (:id, :d)"));
        q.ParamByName(QStringLiteral("id")).SetAsInteger(t.Id);
        // Built from the day and the time directly, as a local QDateTime cannot hold 02:30 on 29
        // March in this zone.
        q.ParamByName(QStringLiteral("d")).SetAsDateTime(CalendarDateTime(t.Day, t.At));
        q.ExecSQL();
    }
    // Written by the server from a literal, so reading a skipped hour is tested without the
    // parameter path.
    admin->Exec(T("insert into sql_test (id, d) values (5, '2026-03-29 02:15:00')"));
    // Needed before the checks: they look through the admin connection, which sees only committed
    // rows.
    tran.Commit();
    const auto stored = [&](int Id) {
        return admin->Scalar(T("select date_format(d, '%Y-%m-%d %H:%i:%s.%f') from sql_test where id = ") +
                             QString::number(Id));
    };
    for (const auto& t : times) {
        SCOPED_TRACE(t.Id);
        // The expected text is formed in UTC, which has no skipped or repeated hours. The server
        // prints six decimals and Qt three, hence the fixed 000: 5 ms reads 005000 on both sides.
        EXPECT_EQ(stored(t.Id),
                  QDateTime(t.Day, t.At, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz000")));
        TSQLQuery q(&tran);
        q.SetSQL(T("select d from sql_test where id = ") + QString::number(t.Id));
        q.Open();
        EXPECT_EQ(q.AsFloat(0), CalendarDateTime(t.Day, t.At));
    }
    TSQLQuery q(&tran);
    q.SetSQL(T("select d from sql_test where id = 5"));
    q.Open();
    EXPECT_EQ(q.AsFloat(0), CalendarDateTime(QDate(2026, 3, 29), QTime(2, 15)));
    // The zone belongs to the whole process, so it is put back for the tests that run after this
    // one.
    if (before.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
#endif
}
