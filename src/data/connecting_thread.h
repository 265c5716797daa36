#pragma once
// Opens the database connections off the main thread: checks that each host answers a ping,
// opens the connections one after the other and reports to the main window by posting its
// start-up events. It touches no window; it frees itself when done.

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QThread>

class TSQLConnection;

// The main window's start-up events, posted with no parameters.
inline constexpr QEvent::Type WM_START_CONNECT = static_cast<QEvent::Type>(1025);
inline constexpr QEvent::Type WM_DB_CONNECTING = static_cast<QEvent::Type>(1026);
inline constexpr QEvent::Type WM_DB_CONNECTED = static_cast<QEvent::Type>(1027);
inline constexpr QEvent::Type WM_DB_CONNECT_FAILED = static_cast<QEvent::Type>(1028);

class TConnectingThread : public QThread {
    Q_OBJECT
public:
    // Starts at once; Window receives the events.
    TConnectingThread(const QList<TSQLConnection*>& Connections, QObject* Window);
    ~TConnectingThread() override;

    // Number of host checks per connection.
    static constexpr int kPingAttempts = 120;

protected:
    void run() override;

private:
    void Post(QEvent::Type Type);
    QList<TSQLConnection*> FConnections;
    QPointer<QObject> FWindow;
};
