#pragma once
// Opens the database connections off the main thread: checks that each host answers a ping,
// opens the connections one after the other and reports to the main window by posting its
// start-up events. It touches no window; it frees itself when done.

#include <QEvent>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>

class TSQLConnection;

// What the thread asks of whoever owns the connections, each called on the thread.
struct TConnectingHooks {
    // Gives a connection its server and login before it is checked and opened.
    std::function<void(TSQLConnection* Connection)> ApplySettings;
    // Every connection is open, before the window hears of it: what the connections must learn
    // before they are used (the server's clock).
    std::function<void()> Opened;
    // Every connection is open (called right after the window's event is posted).
    std::function<void()> Connected;
    // Opening failed: the line the run log gets (called before the window's event is posted).
    // RefusedLogin: the connection whose user or password the server refused (not a server
    // away); empty for any other failure.
    std::function<void(const QString& Line, const QString& RefusedLogin)> Failed;
};

// The main window's start-up events, posted with no parameters.
inline constexpr QEvent::Type WM_START_CONNECT = static_cast<QEvent::Type>(1025);
inline constexpr QEvent::Type WM_DB_CONNECTING = static_cast<QEvent::Type>(1026);
inline constexpr QEvent::Type WM_DB_CONNECTED = static_cast<QEvent::Type>(1027);
inline constexpr QEvent::Type WM_DB_CONNECT_FAILED = static_cast<QEvent::Type>(1028);

class TConnectingThread : public QThread {
    Q_OBJECT
public:
    // Starts at once; Window receives the events.
    TConnectingThread(const QList<TSQLConnection*>& Connections, QObject* Window, TConnectingHooks Hooks);
    ~TConnectingThread() override;

    // Number of host checks per connection, and the time a host's check may take.
    static constexpr int kPingAttempts = 120;
    static constexpr int kPingDeadlineMs = 15000;

    // Asks the thread to give up: a running host check ends within a tenth of a second, and so
    // does an open waiting for the server's answer (a TCP connect still under way runs on to the
    // connect timeout). The caller reports the failure; the thread logs nothing more.
    void Cancel();
    // The name of the connection being opened ("AppDB", "ErpDB").
    QString Current() const;

protected:
    void run() override;

private:
    void Post(QEvent::Type Type);
    QList<TSQLConnection*> FConnections;
    QPointer<QObject> FWindow;
    TConnectingHooks FHooks;
    std::atomic<bool> FCancel{false};
    mutable QMutex FCurrentLock;
    QString FCurrent;
};
