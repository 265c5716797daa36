#pragma once
// The private database server that ./run tests starts, as the tests reach it: connection
// values from the environment, the option file the program reads, and direct connections
// for setting up and removing the rows a test needs.

#include "common/temp_home.h"
#include "sql/sql_db.h"
#include "test_paths.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

struct TTestDb {
    unsigned Port = 0;
    QString Socket;
    QString AppPassword;
    QString ErpPassword;

    // Fails the test when the server's values are missing (run the tests through ./run tests).
    static TTestDb FromEnvironment() {
        TTestDb db;
        db.Port = qEnvironmentVariable("ZUDAZU_DB_PORT").toUInt();
        db.Socket = qEnvironmentVariable("ZUDAZU_DB_SOCKET");
        db.AppPassword = qEnvironmentVariable("ZUDAZU_DB_APP_PASSWORD");
        db.ErpPassword = qEnvironmentVariable("ZUDAZU_DB_ERP_PASSWORD");
        if (db.Port == 0 || db.AppPassword.isEmpty())
            ADD_FAILURE() << "no private database server: run the tests through ./run tests";
        return db;
    }

    // Points Connection at vrh_work on this server as root (the application database's user).
    void Configure(TSQLConnection& Connection) const {
        Connection.DatabaseName = QStringLiteral("vrh_work");
        Connection.HostName = QStringLiteral("127.0.0.1");
        Connection.Port = Port;
        Connection.UserName = QStringLiteral("root");
        Connection.Password = AppPassword;
    }

    // The option file of the program, readable by its owner only.
    QString OptionFileText() const {
        return QStringLiteral("[AppDB]\nhost=127.0.0.1\nport=%1\nuser=root\npassword=%2\n\n"
                              "[ErpDB]\nhost=127.0.0.1\nport=%1\nuser=vrhadm\npassword=%3\n\n"
                              // A service's web view on a free port: tests side by side never
                              // take each other's.
                              "[web]\nlisten=127.0.0.1:0\n")
            .arg(Port)
            .arg(AppPassword, ErpPassword);
    }
    void WriteOptionFile(const QString& Path, const QString& Text = QString()) const {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((Text.isEmpty() ? OptionFileText() : Text).toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

// Loads the installed client library straight from the system (for tests of the SQL layer).
inline void LoadSystemClientLibrary() {
    TMySQLLibraryLoader loader;
    loader.LibraryName = QStringLiteral(ZUDAZU_CLIENT_LIBRARY);
    loader.LoadLibrary();
}

// A connection of its own to vrh_work as root, for fixture rows; statements commit at once.
class TAdminDb {
public:
    explicit TAdminDb(const TTestDb& Db) : FConnection(QStringLiteral("Admin")), FTransaction(&FConnection) {
        LoadSystemClientLibrary();
        Db.Configure(FConnection);
        FConnection.Transaction = &FTransaction;
        FConnection.Open();
    }
    // Runs a statement with parameters bound by name and commits it. Tests run side by side on
    // one server: a statement the server chose as a deadlock's victim is run again, as the
    // server asks.
    qint64 Exec(const QString& Sql, const std::vector<std::pair<QString, QVariant>>& Params = {}) {
        for (int attempt = 1;; ++attempt) {
            try {
                return ExecOnce(Sql, Params);
            } catch (const std::exception& e) {
                if (attempt == 10 || !QString::fromUtf8(e.what()).contains(QLatin1String("Deadlock found")))
                    throw;
                // The other transaction finishes first: a pause that grows, a little different for
                // each test process.
                QThread::msleep(
                    static_cast<unsigned long>(20 * attempt + QRandomGenerator::global()->bounded(30)));
            }
        }
    }
    qint64 ExecOnce(const QString& Sql, const std::vector<std::pair<QString, QVariant>>& Params) {
        TSQLQuery q(&FTransaction);
        q.Options = static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit);
        q.SetSQL(Sql);
        for (const auto& [name, value] : Params) {
            if (value.typeId() == QMetaType::QString)
                q.ParamByName(name).SetAsString(value.toString());
            else if (value.typeId() == QMetaType::Double)
                q.ParamByName(name).SetAsFloat(value.toDouble());
            else if (value.typeId() == QMetaType::QByteArray)
                q.ParamByName(name).SetAsBlob(value.toByteArray());
            else
                q.ParamByName(name).SetAsInteger(value.toLongLong());
        }
        return q.ExecSQL();
    }
    // Samples into machine_running_rec, each "(machine, 'yyyy-mm-dd hh:mm:ss', temperature,
    // RH)" of Sample (the test's own numbers), a thousand to a statement.
    static QString Sample(const QString& Machine, const QString& Time, double Temperature, double RH) {
        return QStringLiteral("('%1','%2',%3,%4)")
            .arg(Machine, Time, QString::number(Temperature, 'g', 17), QString::number(RH, 'g', 17));
    }
    // A stored plan of Workroom, 5000 mm wide and Length mm long with its rows at 1000 and 4000 mm:
    // the first PerRow of Machines in the left row, the rest in the right, each row's machines
    // Step mm apart from 2000 mm on.
    void InsertPlan(const QString& Workroom, int Length, const QStringList& Machines, int PerRow, int Step) {
        Exec(QStringLiteral("insert into workroom_plans values (:w, 1, 'test', now(), 5000, :l, 1000, 4000)"),
             {{QStringLiteral("w"), Workroom}, {QStringLiteral("l"), Length}});
        for (int i = 0; i < Machines.size(); ++i)
            Exec(QStringLiteral("insert into workroom_plan_machines values (:w, :m, :l, :p)"),
                 {{QStringLiteral("w"), Workroom},
                  {QStringLiteral("m"), Machines[i]},
                  {QStringLiteral("l"), i < PerRow ? 1 : 0},
                  {QStringLiteral("p"), 2000 + Step * (i % PerRow)}});
    }
    void InsertSamples(const QStringList& Samples) {
        for (qsizetype at = 0; at < Samples.size(); at += 1000)
            Exec(QStringLiteral(
                     "insert into machine_running_rec (machine_num, rec_time, temperature, RH) values ") +
                 Samples.mid(at, 1000).join(QLatin1Char(',')));
    }
    // The first column of the first row as text.
    QString Scalar(const QString& Sql) {
        TSQLQuery q(&FTransaction);
        q.Options = static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit);
        q.SetSQL(Sql);
        q.Open();
        return q.IsEmpty() ? QString() : q.AsString(0);
    }
    TSQLConnection& Connection() { return FConnection; }

private:
    TSQLConnection FConnection;
    TSQLTransaction FTransaction;
};

// The readings table locked by a session of its own: every read of it waits until Unlock (or
// the end of the lock's scope), as a table held by another program's long write does.
class TLockedReadings {
public:
    explicit TLockedReadings(const TTestDb& Db)
        : FConnection(QStringLiteral("Locker")), FTransaction(&FConnection) {
        Db.Configure(FConnection);
        FConnection.Transaction = &FTransaction;
        FConnection.Open();
        FConnection.ExecuteDirect(QStringLiteral("lock tables machine_running_rec write"));
    }
    void Unlock() { FConnection.ExecuteDirect(QStringLiteral("unlock tables")); }

private:
    TSQLConnection FConnection;
    TSQLTransaction FTransaction;
};
