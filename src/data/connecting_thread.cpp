#include "data/connecting_thread.h"

#include "data/dm.h"
#include "sql/mysql_client.h"
#include "support/exception.h"
#include "support/host_check.h"
#include "support/run_log.h"

#include <QCoreApplication>

TConnectingThread::TConnectingThread(const QList<TSQLConnection*>& Connections, QObject* Window)
    : FConnections(Connections), FWindow(Window) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

TConnectingThread::~TConnectingThread() {
    wait();
    FConnections.clear();
}

void TConnectingThread::Post(QEvent::Type Type) {
    if (FWindow)
        QCoreApplication::postEvent(FWindow, new QEvent(Type));
}

void TConnectingThread::run() {
    MySqlThreadInit();
    Post(WM_DB_CONNECTING);
    TSQLConnection* current = FConnections.isEmpty() ? nullptr : FConnections.first();
    try {
        fmDM->ApplyConnectionSettings();
        for (TSQLConnection* c : FConnections) {
            current = c;
            if (!PingHost(c->HostName, kPingAttempts))
                throw Exception(QStringLiteral("PING服务器失败"));
            c->Open();
        }
        Post(WM_DB_CONNECTED);
        // The timer belongs to the main thread: enable it there, and wait until it is.
        QMetaObject::invokeMethod(fmDM, [] { fmDM->tmKeepConnection.start(); }, Qt::BlockingQueuedConnection);
    } catch (const std::exception& e) {
        // Any error, not only the program's own: an escaping one would end the whole process.
        Post(WM_DB_CONNECT_FAILED);
        LogErrorFmt("数据库[%s]连接失败：%s", current ? current->Name.toUtf8().constData() : "", e.what());
    }
    MySqlThreadEnd();
}
