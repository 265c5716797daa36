#include "data/query_worker.h"

#include "sql/mysql_client.h"
#include "support/date_time.h"
#include "support/run_log.h"

#include <QTimer>

#include <algorithm>

TQueryWorker::TQueryWorker(const QString& Name, const TSQLConnection& Like,
                           const std::function<void(TSQLConnection&)>& Setup, QObject* Parent)
    : QObject(Parent), FConnection(std::make_unique<TSQLConnection>(Name)) {
    FTransaction = std::make_unique<TSQLTransaction>(FConnection.get());
    FConnection->TakeSettingsOf(Like);
    FConnection->Transaction = FTransaction.get();
    if (Setup)
        Setup(*FConnection);
    FThread.setObjectName(Name);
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
            static thread_local bool failing = false;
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
    for (TQueryChannel* channel : FChannels) {
        channel->FWorker = nullptr;
        channel->FNewest = 0;
        channel->FWaiting.reset();
    }
    FQueue.clear();
    // A statement waiting for a silent server would hold the thread for the read timeout.
    FConnection->Cancel();
    FThread.quit();
    FThread.wait();
}

std::unique_ptr<TQueryChannel> TQueryWorker::NewChannel() {
    std::unique_ptr<TQueryChannel> channel(new TQueryChannel(this));
    FChannels.push_back(channel.get());
    return channel;
}

void TQueryWorker::Queue(TQueryChannel* Channel) {
    if (std::find(FQueue.begin(), FQueue.end(), Channel) == FQueue.end())
        FQueue.push_back(Channel);
    StartNext();
}

void TQueryWorker::Forget(TQueryChannel* Channel) {
    std::erase(FQueue, Channel);
    std::erase(FChannels, Channel);
    // Its request may still run: it ends unanswered.
    if (FRunningOn == Channel)
        FRunningOn = nullptr;
}

void TQueryWorker::StartNext() {
    if (FBusy || FQueue.empty())
        return;
    TQueryChannel* channel = FQueue.front();
    FQueue.erase(FQueue.begin());
    TPending request = std::move(*channel->FWaiting);
    channel->FWaiting.reset();
    Start(channel, std::move(request));
}

void TQueryWorker::Start(TQueryChannel* Channel, TPending Request) {
    FBusy = true;
    FRunningOn = Channel;
    Channel->FRunning = Request.Id;
    TSQLConnection* connection = FConnection.get();
    TSQLTransaction* transaction = FTransaction.get();
    QMetaObject::invokeMethod(
        FOnThread,
        [this, connection, transaction, Channel, request = std::move(Request)] {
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
                lost = !connection->Connected() || connection->Lost();
            }
            // Nothing of a failed request stays open in the worker's transaction.
            try {
                if (transaction->Active())
                    transaction->Rollback();
            } catch (const std::exception&) {
            }
            QMetaObject::invokeMethod(
                this,
                [this, Channel, id = request.Id, error, lost, done = request.Done] {
                    Finished(Channel, id, error, lost, done);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TQueryWorker::Finished(TQueryChannel* Channel, quint64 Id, const QString& Error, bool Lost,
                            const TDone& Done) {
    FBusy = false;
    // A channel forgotten meanwhile (its owner went away) is not touched.
    const bool known = FRunningOn == Channel;
    FRunningOn = nullptr;
    if (known) {
        Channel->FRunning = 0;
        // Its next request waits its turn behind the other channels'.
        if (Channel->FWaiting)
            FQueue.push_back(Channel);
    }
    StartNext();
    if (known && Id == Channel->FNewest) {
        Channel->FNewest = 0;
        if (Done)
            Done(Error, Lost);
    }
}

TQueryChannel::~TQueryChannel() {
    if (FWorker)
        FWorker->Forget(this);
}

void TQueryChannel::Request(TQueryWorker::TQuery Query, TQueryWorker::TDone Done) {
    if (!FWorker)
        return;
    FWaiting = TQueryWorker::TPending{++FWorker->FNextId, std::move(Query), std::move(Done)};
    FNewest = FWaiting->Id;
    // A request of this channel running: the new one waits for it (and for its turn).
    if (FRunning == 0)
        FWorker->Queue(this);
}

void TQueryChannel::Abandon() {
    FNewest = 0;
    FWaiting.reset();
    if (FWorker)
        std::erase(FWorker->FQueue, this);
}

bool TQueryChannel::Waiting() const {
    return FNewest != 0 && (FRunning == FNewest || (FWaiting && FWaiting->Id == FNewest));
}
