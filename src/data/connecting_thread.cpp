#include "data/connecting_thread.h"

#include "data/dm.h"
#include "sql/mysql_client.h"
#include "sql/sql_db.h"
#include "support/exception.h"
#include "support/host_check.h"
#include "support/run_log.h"

#include <QCoreApplication>

TConnectingThread::TConnectingThread(const QList<TSQLConnection*>& Connections, QObject* Window,
                                     TConnectingHooks Hooks)
    : FConnections(Connections), FWindow(Window), FHooks(std::move(Hooks)) {
    // Connected before start(), so that even a very short run cannot finish unnoticed and leave
    // the object behind.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

TConnectingThread::~TConnectingThread() {
    // run() uses the members, so they must outlive it.
    wait();
    FConnections.clear();
}

void TConnectingThread::Post(QEvent::Type Type) {
    if (FWindow)
        QCoreApplication::postEvent(FWindow, new QEvent(Type));
}

void TConnectingThread::Cancel() {
    FCancel = true;
    for (TSQLConnection* c : FConnections)
        c->Cancel();
}

QString TConnectingThread::Current() const {
    QMutexLocker lock(&FCurrentLock);
    return FCurrent;
}

void TConnectingThread::run() {
    MySqlThreadInit();
    Post(WM_DB_CONNECTING);
    TSQLConnection* current = FConnections.isEmpty() ? nullptr : FConnections.first();
    try {
        for (TSQLConnection* c : FConnections) {
            current = c;
            {
                QMutexLocker lock(&FCurrentLock);
                FCurrent = c->Name;
            }
            if (FHooks.ApplySettings)
                FHooks.ApplySettings(c);
            QString cause;
            if (!PingHost(c->HostName, kPingAttempts, kPingDeadlineMs, &cause, &FCancel))
                throw Exception(QStringLiteral("PING服务器失败：%1").arg(cause));
            if (FCancel)
                throw Exception(QStringLiteral("已取消"));
            c->Open();
        }
        if (FHooks.Opened)
            FHooks.Opened();
        Post(WM_DB_CONNECTED);
        // Not waited for: a main thread that is ending waits for this thread instead.
        if (FHooks.Connected)
            FHooks.Connected();
    } catch (const std::exception& e) {
        // Any error, not only the program's own: an escaping one would end the whole process.
        // A cancel has been reported by whoever asked for it.
        if (!FCancel) {
            const QString line = QString::asprintf(
                "数据库[%s]连接失败：%s", current ? current->Name.toUtf8().constData() : "", e.what());
            // The server's "access denied" codes: a login the settings get wrong.
            const bool refused = TfmDM::LoginRefused(e);
            if (FHooks.Failed)
                FHooks.Failed(line, refused && current ? current->Name : QString());
            LogError(line);
        }
        Post(WM_DB_CONNECT_FAILED);
    }
    MySqlThreadEnd();
}
