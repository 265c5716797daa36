/*
 * Runs database requests one at a time on a private thread and connection and brings their
 * outcomes back to the owner's thread. Request passes a query to Start, which posts it to an
 * object living on the private thread; there the connection is opened if needed, the query run and
 * Finished posted back. The request ids and the waiting slot are handled on the owner's thread, so
 * they need no lock.
 */
#include "data/query_worker.h"

#include "sql/mysql_client.h"
#include "support/date_time.h"
#include "support/run_log.h"

#include <QTimer>

TQueryWorker::TQueryWorker(const QString& Name, const TSQLConnection& Like,
                           const std::function<void(TSQLConnection&)>& Setup, QObject* Parent)
    : QObject(Parent), FConnection(std::make_unique<TSQLConnection>(Name)) {
    FTransaction = std::make_unique<TSQLTransaction>(FConnection.get());
    FConnection->TakeSettingsOf(Like);
    FConnection->Transaction = FTransaction.get();
    if (Setup)
        Setup(*FConnection);
    FThread.setObjectName(Name);
    // It has no parent because an object with one cannot be moved to another thread; it is deleted
    // when the thread finishes.
    FOnThread = new QObject;
    FOnThread->moveToThread(&FThread);
    TSQLConnection* connection = FConnection.get();
    // On the worker's thread: the client library's thread state, and the keep-alive of the
    // connection once it is open. A failing keep-alive is logged once per outage; the next
    // request reopens the connection anyway.
    connect(&FThread, &QThread::started, FOnThread, [this, connection] {
        MySqlThreadInit();
        auto* keepAlive = new QTimer(FOnThread);
        keepAlive->setInterval(kKeepAliveMs);
        connect(keepAlive, &QTimer::timeout, FOnThread, [connection] {
            // One flag per thread, and so one per worker.
            static thread_local bool failing = false;
            // An unopened connection is left alone. At 60 idle seconds nothing is sent, at 61 the
            // statement goes out.
            if (!connection->Connected() ||
                LocalUnixTime(Now()) - static_cast<qint64>(connection->Tag.load()) <= kKeepAliveIdleSeconds)
                return;
            try {
                connection->ExecuteDirect(QStringLiteral("SELECT 1"));
                failing = false;
            } catch (const std::exception& e) {
                if (!failing)
                    LogWarning(QStringLiteral("数据库[%1]保持连接失败：%2")
                                   .arg(connection->Name, QString::fromUtf8(e.what())));
                failing = true;
            }
        });
        keepAlive->start();
    });
    // Still on the worker's thread as it ends: the connection is closed where it was used.
    connect(
        &FThread, &QThread::finished, FOnThread,
        [connection] {
            connection->Close();
            MySqlThreadEnd();
        },
        Qt::DirectConnection);
    connect(&FThread, &QThread::finished, FOnThread, &QObject::deleteLater);
    FThread.start();
}

TQueryWorker::~TQueryWorker() {
    // With no request wanted or waiting, nothing new starts while the thread is being stopped.
    FNewest = 0;
    FWaiting.reset();
    // A statement waiting for a silent server would hold the thread for the read timeout.
    FConnection->Cancel();
    FThread.quit();
    FThread.wait();
}

void TQueryWorker::Request(TQuery Query, TDone Done) {
    TPending request{++FNextId, std::move(Query), std::move(Done)};
    FNewest = request.Id;
    // While request 1 runs, request 3 overwrites a waiting request 2, whose Done is then never
    // called.
    if (FRunning == 0)
        Start(std::move(request));
    else
        FWaiting = std::move(request);
}

void TQueryWorker::Abandon() {
    FNewest = 0;
    FWaiting.reset();
}

bool TQueryWorker::Waiting() const {
    return FNewest != 0 && (FRunning == FNewest || (FWaiting && FWaiting->Id == FNewest));
}

void TQueryWorker::Start(TPending Request) {
    FRunning = Request.Id;
    TSQLConnection* connection = FConnection.get();
    TSQLTransaction* transaction = FTransaction.get();
    QMetaObject::invokeMethod(
        FOnThread,
        [this, connection, transaction, request = std::move(Request)] {
            QString error;
            bool lost = false;
            try {
                if (!connection->Connected())
                    connection->Open();
                request.Query(*transaction);
            } catch (const EConnectionLost& e) {
                error = QString::fromUtf8(e.what());
                lost = true;
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
                // Other errors can also come from a broken connection, so its state is asked.
                lost = !connection->Connected() || connection->Lost();
            }
            // Nothing of a failed request stays open in the worker's transaction.
            try {
                // This also runs after success, so a query that writes must commit its own work.
                if (transaction->Active())
                    transaction->Rollback();
            } catch (const std::exception&) {
            }
            QMetaObject::invokeMethod(
                this,
                [this, id = request.Id, error, lost, done = request.Done] {
                    Finished(id, error, lost, done);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// Starts the waiting request, or reports this one if it is still the newest; a waiting request is
// always newer, so both never happen.
void TQueryWorker::Finished(quint64 Id, const QString& Error, bool Lost, const TDone& Done) {
    FRunning = 0;
    if (FWaiting) {
        TPending next = std::move(*FWaiting);
        FWaiting.reset();
        Start(std::move(next));
    }
    if (Id == FNewest) {
        // Cleared before Done runs, so Done may make a new request without its id being wiped.
        FNewest = 0;
        if (Done)
            Done(Error, Lost);
    }
}
