#pragma once
// A thread of its own for the statements of a window (or a command), so that the window never
// waits for the network. The statements run on a connection the worker is given and does not
// own (the data module's AppDB): a window holds one connection to the application database for
// its readings, its alarm list and its keep-alive. Whoever else uses that connection (the
// connecting thread, the update check, publishing) holds its lock meanwhile, and so does the
// worker for each request: the connection is never used by two threads at once.
//
// Each client (a window, a dialog, a session) asks through a channel of its own. Within a channel
// the newest request wins; the channels are served in turn. Outcomes arrive by queued call on
// the thread that owns the worker (the window's).

#include "sql/sql_db.h"

#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TQueryChannel;

class TQueryWorker : public QObject {
    Q_OBJECT
public:
    // What runs on the worker's thread, in the connection's own transaction; it raises
    // Exception to fail. What it reads it keeps in what it captured.
    using TQuery = std::function<void(TSQLTransaction& Transaction)>;
    // The outcome, on the owner's thread: Error empty on success; Lost when the connection was
    // gone (a server away or silent beyond the read timeout).
    using TDone = std::function<void(const QString& Error, bool Lost)>;

    // Requests run on Connection, in its own transaction, while the worker holds InUse; a closed
    // or lost connection is opened by the next request. Both outlive the worker.
    TQueryWorker(TSQLConnection& Connection, QRecursiveMutex& InUse, QObject* Parent = nullptr);
    // Breaks off a statement under way (the thread ends at once; the connection is reopened by
    // its next use). Channels still held answer nothing from then on.
    ~TQueryWorker() override;

    // A channel of the caller's own: its requests replace only each other. The caller owns it;
    // it is used on the worker's owner's thread. A channel OnlyWhenFree (the keep-alive's)
    // skips a request while another thread uses the connection: the request is answered as a
    // success without having run.
    std::unique_ptr<TQueryChannel> NewChannel(bool OnlyWhenFree = false);

    // True while a request runs on the worker's thread (perhaps one whose result is dropped).
    bool Running() const { return FBusy; }

    // The connection the requests run on.
    TSQLConnection& Connection() { return FConnection; }

private:
    friend class TQueryChannel;
    struct TPending {
        quint64 Id = 0;
        TQuery Query;
        TDone Done;
    };
    // A channel has a request waiting: served when the thread is free, in turn with the others.
    void Queue(TQueryChannel* Channel);
    void Forget(TQueryChannel* Channel);
    void StartNext();
    void Start(TQueryChannel* Channel, TPending Request);
    void Finished(TQueryChannel* Channel, quint64 Id, const QString& Error, bool Lost, const TDone& Done);

    TSQLConnection& FConnection;
    QRecursiveMutex& FInUse;
    QThread FThread;
    QObject* FOnThread = nullptr; // lives on FThread: requests and the keep-alive run there
    quint64 FNextId = 0;
    // The channels with a request waiting, in the order they are served.
    std::vector<TQueryChannel*> FQueue;
    std::vector<TQueryChannel*> FChannels;
    TQueryChannel* FRunningOn = nullptr; // whose request runs on the thread (null: none, or forgotten)
    bool FBusy = false;                  // a request runs on the thread
};

// One client's slot on the worker: a request made while another of this channel runs replaces
// the one that waits (if any), and only the newest request's outcome is handed back; a result
// for a request replaced or abandoned is dropped unseen. Other channels' requests are neither
// replaced nor delayed beyond their turn: the worker serves the channels in turn, one request
// at a time on its one thread and connection.
class TQueryChannel {
public:
    ~TQueryChannel();
    TQueryChannel(const TQueryChannel&) = delete;
    TQueryChannel& operator=(const TQueryChannel&) = delete;

    // Asks for Query; Done is called for it unless a newer request or Abandon comes first.
    void Request(TQueryWorker::TQuery Query, TQueryWorker::TDone Done);
    // The newest request's outcome will not be handed back; a waiting one is dropped.
    void Abandon();
    // True while the newest request's outcome is awaited.
    bool Waiting() const;
    // True while a request of this channel runs on the worker's thread.
    bool Running() const { return FRunning != 0; }

private:
    friend class TQueryWorker;
    TQueryChannel(TQueryWorker* Worker, bool OnlyWhenFree) : FWorker(Worker), FOnlyWhenFree(OnlyWhenFree) {}
    TQueryWorker* FWorker;
    const bool FOnlyWhenFree;
    quint64 FNewest = 0;  // the request whose outcome is wanted (0: none)
    quint64 FRunning = 0; // the request running on the worker's thread (0: none)
    std::optional<TQueryWorker::TPending> FWaiting;
};
