#pragma once
// A database connection of its own on a thread of its own, so that the window never waits for
// the network. A MySQL connection belongs to one thread: this one is opened, used, kept alive
// and reopened on the worker's thread alone.
//
// Requests are served newest first: a request made while another runs replaces the one that
// waits (if any), and only the newest request's outcome is handed back. A result for a request
// that has been replaced or abandoned is dropped unseen. Outcomes arrive by queued call on the
// thread that owns the worker (the window's).

#include "sql/sql_db.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

class TQueryWorker : public QObject {
    Q_OBJECT
public:
    // What runs on the worker's thread, in a transaction of the worker's connection; it raises
    // Exception to fail. What it reads it keeps in what it captured.
    using TQuery = std::function<void(TSQLTransaction& Transaction)>;
    // The outcome, on the owner's thread: Error empty on success; Lost when the connection was
    // gone (a server away or silent beyond the read timeout).
    using TDone = std::function<void(const QString& Error, bool Lost)>;

    // Like gives the server, login and limits; Setup then gives the connection its handlers
    // (logging, the client library). Nothing connects before the first request.
    TQueryWorker(const QString& Name, const TSQLConnection& Like,
                 const std::function<void(TSQLConnection&)>& Setup, QObject* Parent = nullptr);
    // Breaks off a statement under way (the thread ends at once) and closes the connection.
    ~TQueryWorker() override;

    // Asks for Query; Done is called for it unless a newer request or Abandon comes first.
    void Request(TQuery Query, TDone Done);
    // The newest request's outcome will not be handed back; a waiting one is dropped.
    void Abandon();
    // True while the newest request's outcome is awaited.
    bool Waiting() const;
    // True while a request runs on the worker's thread (perhaps one whose result is dropped).
    bool Running() const { return FRunning != 0; }

    // Seconds of idleness after which the worker's keep-alive sends "SELECT 1" (every 30 s).
    static constexpr int kKeepAliveIdleSeconds = 60;
    static constexpr int kKeepAliveMs = 30000;

    // The worker's connection, for tests: used on the worker's thread only.
    TSQLConnection& Connection() { return *FConnection; }

private:
    struct TPending {
        quint64 Id = 0;
        TQuery Query;
        TDone Done;
    };
    void Start(TPending Request);
    void Finished(quint64 Id, const QString& Error, bool Lost, const TDone& Done);

    std::unique_ptr<TSQLConnection> FConnection;
    std::unique_ptr<TSQLTransaction> FTransaction;
    QThread FThread;
    QObject* FOnThread = nullptr; // lives on FThread: requests and the keep-alive run there
    quint64 FNextId = 0;
    quint64 FNewest = 0;  // the request whose outcome is wanted (0: none)
    quint64 FRunning = 0; // the request running on the worker's thread (0: none)
    std::optional<TPending> FWaiting;
};
