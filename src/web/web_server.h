#pragma once
// The plant service's web view: a read-only HTTP server (Qt HttpServer parses the requests) for
// browsers on the plant's network. Its pages and pictures are made from the web feed's
// snapshots only; nothing it serves changes anything. Every request is checked before it is
// answered:
// - GET and HEAD only (405 otherwise), a fixed set of paths (404 otherwise), and only the query
//   values each path knows, each checked (400 otherwise); workroom names and machine numbers are
//   looked up in the snapshot, never pasted into a path, a statement or a page unescaped;
// - the request line and headers at most MaxRequestBytes (414 or 431, the connection closed),
//   at most MaxHeaders headers;
// - each request must arrive whole within RequestMs, and an idle connection is closed after
//   IdleMs, so a client that sends slowly or not at all holds a connection for seconds, not for
//   ever; at most MaxConnections connections at once (more are closed at once);
// - with a token set, a request must carry it (as ?token=, which sets a cookie, or the cookie);
// - every answer has a Content-Security-Policy that lets the page load only its own style,
//   script and pictures, forbids framing, and tells the browser not to guess types.
// The server runs on a thread of its own, the pictures on the render cache's pool.

#include "web/render_cache.h"

#include <QtHttpServer/QAbstractHttpServer>

#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

class TWebSource;
struct TMachineHistory;
struct TWebPlant;
class QTcpSocket;

struct TWebSettings {
    bool Enabled = true;
    QHostAddress Address = QHostAddress(QHostAddress::LocalHost);
    quint16 Port = 8470; // 0: any free port (written to the log and the console)
    QByteArray Token;    // empty: none asked
    int MaxConnections = 1024;
    int MaxRequestBytes = 16384;
    int MaxHeaders = 64;
    int RequestMs = 10000;
    int IdleMs = 15000;
};
// The [web] group of the option file Shown: listen=ADDRESS:PORT (or "off"), token=…; missing
// keys keep the defaults (127.0.0.1:8470, no token). A wrong value raises Exception naming it.
TWebSettings WebSettingsFromOptions(const QMap<QString, QString>& Values, const QString& Shown);

class TWebServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    TWebServer(TWebSettings Settings, TWebSource& Source, QObject* Parent = nullptr);
    ~TWebServer() override;
    // Listens at the settings' address; returns the port, or raises Exception saying why not.
    quint16 Listen();
    TRenderCache& Cache() { return FCache; }
    int Connections() const { return static_cast<int>(FConnections.size()); }

protected:
    bool handleRequest(const QHttpServerRequest& Request, QTcpSocket* Socket) override;
    void missingHandler(const QHttpServerRequest& Request, QTcpSocket* Socket) override;

private:
    class TListener;
    struct TConnection;
    struct TAnswer;
    // A connection accepted: its limits watched from now on.
    bool Admit(QTcpSocket* Socket);
    void WatchAfterParser(QTcpSocket* Socket);
    void BytesArrived(TConnection& C);
    void AfterParser(TConnection& C);
    void Refuse(TConnection& C, int Status, const QString& Why);
    // Answers the request in the connection's next slot (answers go out in the requests' order).
    int NewSlot(TConnection& C);
    void Answer(QTcpSocket* Socket, int Slot, const TAnswer& A);
    void Flush(TConnection& C);
    void Route(const QHttpServerRequest& Request, TConnection& C, int Slot, bool Head);
    // The picture of Key, made by Make when the cache does not hold it.
    void Picture(QTcpSocket* Socket, int Slot, bool Head, const QString& Key,
                 const TRenderCache::TMake& Make);
    void History(QTcpSocket* Socket, int Slot, bool Head, const QString& Machine, int SpanHours,
                 int SizeClass);

    TWebSettings FSettings;
    TWebSource& FSource;
    TRenderCache FCache;
    QHash<QTcpSocket*, TConnection*> FConnections;
    bool FFullTold = false;
    // The pages made from the snapshot FPagesOf (by path and query): a page is made once per
    // snapshot, however many ask for it.
    std::shared_ptr<const TWebPlant> FPagesOf;
    QHash<QString, QByteArray> FPages;
    QByteArray Page(const std::shared_ptr<const TWebPlant>& Plant, const QString& Key,
                    const std::function<QByteArray()>& Make);
    // The answers waiting for a machine's history being read, by the history's key.
    QHash<QString, std::vector<std::function<void(const std::shared_ptr<const TMachineHistory>& History)>>>
        FHistoryWaiting;
};

// The server on a thread of its own, for the plant service.
class TWebService {
public:
    TWebService(TWebSettings Settings, TWebSource& Source);
    ~TWebService();
    // Listens; the port, or raises Exception.
    quint16 Start();

private:
    TWebSettings FSettings;
    TWebSource& FSource;
    QThread FThread;
    TWebServer* FServer = nullptr; // lives on FThread
};
