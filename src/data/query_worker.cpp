/*
 * Runs database requests one at a time on the worker's own thread and hands the wanted outcomes
 * back to the owner's thread. Request leaves its work in the channel and queues the channel;
 * StartNext takes the front one, and Start posts it to FOnThread, where it runs under the
 * connection's lock. The answer returns as a posted call to Finished, which starts the next
 * request before calling Done. Queue and channel fields are touched on the owner's thread only, so
 * they need no lock.
 */
#include "data/query_worker.h"

#include "sql/mysql_client.h"
#include "support/exception.h"

#include <algorithm>

TQueryWorker::TQueryWorker(TSQLConnection& Connection, QRecursiveMutex& InUse, QObject* Parent)
    : QObject(Parent), FConnection(Connection), FInUse(InUse) {
    FThread.setObjectName(Connection.Name + QStringLiteral("Worker"));
    // No parent: Qt does not move an object that has one to another thread.
    FOnThread = new QObject;
    FOnThread->moveToThread(&FThread);
    // The client library's thread state lives as long as the thread.
    connect(&FThread, &QThread::started, FOnThread, [] { MySqlThreadInit(); });
    connect(
        &FThread, &QThread::finished, FOnThread, [] { MySqlThreadEnd(); }, Qt::DirectConnection);
    connect(&FThread, &QThread::finished, FOnThread, &QObject::deleteLater);
    FThread.start();
}

TQueryWorker::~TQueryWorker() {
    // Channels may outlive the worker: with FWorker null their destructor and Request do nothing,
    // and FNewest at 0 makes Waiting false.
    for (TQueryChannel* channel : FChannels) {
        channel->FWorker = nullptr;
        channel->FNewest = 0;
        channel->FWaiting.reset();
    }
    FQueue.clear();
    // A statement waiting for a silent server would hold the thread for the read timeout.
    if (FBusy)
        FConnection.BreakOff();
    FThread.quit();
    // The posted call uses this object, the lock and the connection, so the thread must end before
    // the members go.
    FThread.wait();
}

std::unique_ptr<TQueryChannel> TQueryWorker::NewChannel(bool OnlyWhenFree) {
    std::unique_ptr<TQueryChannel> channel(new TQueryChannel(this, OnlyWhenFree));
    FChannels.push_back(channel.get());
    return channel;
}

void TQueryWorker::Queue(TQueryChannel* Channel) {
    // A channel already queued keeps its place; its newer request has replaced the older one in
    // FWaiting.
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
    // Dereferenced unchecked: a channel is in FQueue only while FWaiting is set, and Abandon
    // clears both together.
    TPending request = std::move(*channel->FWaiting);
    channel->FWaiting.reset();
    Start(channel, std::move(request));
}

void TQueryWorker::Start(TQueryChannel* Channel, TPending Request) {
    FBusy = true;
    FRunningOn = Channel;
    Channel->FRunning = Request.Id;
    // FOnlyWhenFree is copied because the channel may be deleted while the request runs; the
    // thread passes the Channel pointer on but never follows it.
    QMetaObject::invokeMethod(
        FOnThread,
        [this, Channel, onlyWhenFree = Channel->FOnlyWhenFree, request = std::move(Request)] {
            QString error;
            bool lost = false;
            const auto answer = [&] {
                // Copies error and lost as they stand at the call, so a failed tryLock reports an
                // empty error, which counts as success.
                QMetaObject::invokeMethod(
                    this,
                    [this, Channel, id = request.Id, error, lost, done = request.Done] {
                        Finished(Channel, id, error, lost, done);
                    },
                    Qt::QueuedConnection);
            };
            if (onlyWhenFree) {
                if (!FInUse.tryLock()) {
                    answer();
                    return;
                }
            } else {
                FInUse.lock();
            }
            TSQLTransaction* transaction = FConnection.Transaction;
            try {
                if (!transaction)
                    throw Exception(QStringLiteral("数据库 %1 没有事务").arg(FConnection.Name));
                if (!FConnection.Connected())
                    FConnection.Open();
                request.Query(*transaction);
            } catch (const EConnectionLost& e) {
                error = QString::fromUtf8(e.what());
                lost = true;
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
                lost = !FConnection.Connected() || FConnection.Lost();
            }
            // Nothing of a request stays open in the connection's transaction for the next user.
            try {
                // Done before the unlock: what the query did not commit is undone, and a failing
                // rollback leaves the request's outcome unchanged.
                if (transaction && transaction->Active())
                    transaction->Rollback();
            } catch (const std::exception&) {
            }
            FInUse.unlock();
            answer();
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
    // If 6 is asked for while 5 runs, FNewest is 6 and the outcome of 5 is dropped here. FNewest
    // is cleared first because Done may call Request again; the channel is not touched after Done.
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
    // Ids start at 1, so a request still running cannot match 0 and Finished drops its outcome.
    FNewest = 0;
    FWaiting.reset();
    if (FWorker)
        std::erase(FWorker->FQueue, this);
}

bool TQueryChannel::Waiting() const {
    return FNewest != 0 && (FRunning == FNewest || (FWaiting && FWaiting->Id == FNewest));
}
