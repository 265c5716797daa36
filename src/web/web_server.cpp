/*
 * Serves the plant's pages and pictures over HTTP, for reading only, from the snapshots its source
 * hands out. The listener admits a socket and has its bytes counted before and after the parser
 * reads them, so that a request too long is refused while still incomplete. A complete request
 * takes a numbered slot and is routed; its answer may come at once or later, from the render cache
 * or a history read, and is written when the earlier slots are done. The server's state has no
 * locks: TWebService starts, uses and deletes the server on one thread of its own.
 */
#include "web/web_server.h"

#include "model/machine_history.h"
#include "support/exception.h"
#include "support/printable_text.h"
#include "support/run_log.h"
#include "web/web_feed.h"
#include "web/web_pages.h"
#include "web/web_render.h"

#include <QtHttpServer/QHttpServerRequest>

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <map>
#include <optional>
#include <set>

namespace {

const QByteArray kTokenCookie = QByteArrayLiteral("zudazu_token");

// A status without a case here goes out with the text of 500, so a new one needs its line.
QByteArray StatusText(int Status) {
    switch (Status) {
    case 200:
        return "OK";
    case 303:
        return "See Other";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Internal Server Error";
    }
}

// Equal without telling by its time how much of a guess was right.
bool SameSecret(const QByteArray& A, const QByteArray& B) {
    // Lengths that differ already leave a bit set: 16 against 20 gives 4. The loop then runs over
    // the longer text without an early end, taking missing bytes as 0.
    unsigned diff = static_cast<unsigned>(A.size() ^ B.size());
    const qsizetype n = std::max(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char a = i < A.size() ? static_cast<unsigned char>(A[i]) : 0;
        const unsigned char b = i < B.size() ? static_cast<unsigned char>(B[i]) : 0;
        diff |= a ^ b;
    }
    // Two empty texts would compare equal, so an empty B is ruled out by itself.
    return diff == 0 && !B.isEmpty();
}

// The first match counts, and the '=' is part of what is compared: for the name x, "xy=1; x=2"
// gives 2. A missing cookie gives an empty value, which SameSecret does not accept.
QByteArray CookieValue(const QByteArray& Header, const QByteArray& Name) {
    for (const QByteArray& part : Header.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.startsWith(QByteArray(Name + '=')))
            return p.mid(Name.size() + 1);
    }
    return {};
}

// Only 0 to 9 pass, not the digits of other scripts that QChar::isDigit takes. The length limit
// also keeps a later toInt in range.
bool AllDigits(const QString& Text, int MaxLength) {
    if (Text.isEmpty() || Text.size() > MaxLength)
        return false;
    for (const QChar c : Text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

// A blank or missing listen keeps the default address and port of TWebSettings. A value that
// cannot be used throws, naming the settings file and the key, so no half-valid settings are
// returned.
TWebSettings WebSettingsFromOptions(const QMap<QString, QString>& Values, const QString& Shown) {
    TWebSettings s;
    // Does not return: the code after a call relies on the value having passed.
    const auto wrong = [&](const QString& Key, const QString& Why) {
        throw Exception(QStringLiteral("设置文件 %1 的 [web] 中 %2 %3").arg(Shown, Key, Why));
    };
    const QString listen = Values.value(QStringLiteral("listen")).trimmed();
    if (listen.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) {
        s.Enabled = false;
    } else if (!listen.isEmpty()) {
        // The last colon parts the port off, since an IPv6 address has colons itself: "[::1]:8470"
        // gives "[::1]" and 8470. The brackets are then taken off for setAddress.
        const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
        QString host = colon > 0 ? listen.left(colon) : QString();
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        bool ok = false;
        // A number such as 70000 parses but fails the range check. Port 0 passes: the system then
        // picks a free port, which Listen returns.
        const unsigned port = colon > 0 ? listen.mid(colon + 1).toUInt(&ok) : 0;
        if (colon <= 0 || !ok || port > 65535)
            wrong(QStringLiteral("listen"),
                  QStringLiteral("应为 地址:端口（例如 127.0.0.1:8470 或 0.0.0.0:8470）或 off，而不是 %1")
                      .arg(PrintableText(listen)));
        if (!s.Address.setAddress(host))
            wrong(QStringLiteral("listen"),
                  QStringLiteral("的地址 %1 不是 IP 地址").arg(PrintableText(host)));
        s.Port = static_cast<quint16>(port);
    }
    const QString token = Values.value(QStringLiteral("token"));
    if (!token.isEmpty()) {
        // These characters need no escaping in an address or a cookie, so the token reads the same
        // in both, and toLatin1 below loses nothing.
        for (const QChar c : token)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_' && c != u'.' &&
                c != u'~')
                wrong(QStringLiteral("token"), QStringLiteral("只能由字母、数字和 - _ . ~ 组成"));
        if (token.size() < 16)
            wrong(QStringLiteral("token"), QStringLiteral("太短：至少 16 个字符"));
        s.Token = token.toLatin1();
    }
    return s;
}

// What a request is answered with.
struct TWebServer::TAnswer {
    int Status = 200;
    QByteArray Type = "text/html; charset=utf-8";
    QByteArray Body;
    QByteArray Cache = "no-store";
    // Written as they stand into the header, so a name or value must hold no line break.
    QList<QPair<QByteArray, QByteArray>> Extra;
    bool Close = false; // the connection ends after it
    bool Head = false;  // the headers only
};

// One record per socket, made by Admit and deleted when the socket is destroyed. Received minus
// Unread is what the parser has taken so far; the limits on a request are measured with it.
struct TWebServer::TConnection {
    QPointer<QTcpSocket> Socket;
    QTimer Timer;
    qint64 Received = 0;     // bytes arrived on the connection
    qint64 RequestStart = 0; // where the request being read began
    qint64 Unread = 0;       // bytes the parser left unread at its last turn
    bool LineSeen = false;   // the request being read has its request line
    int Lines = 0;           // line ends that arrived since the last request began
    // Once set, further bytes and requests of the connection are ignored.
    bool Refused = false;
    bool CloseAfter = false;
    // NextSlot is the number the next request gets, NextOut the one whose answer is sent next;
    // they are equal when nothing is owed.
    int NextSlot = 0, NextOut = 0;
    std::map<int, std::optional<QByteArray>> Slots; // answers by request, those not yet sent
};

// Qt calls the handlers of a signal in the order they were connected. Admit therefore runs before
// the parser attaches itself and WatchAfterParser after it, which puts the two byte counts on
// either side of the parser's reading.
class TWebServer::TListener : public QTcpServer {
public:
    TListener(TWebServer& Server) : QTcpServer(&Server), FServer(Server) {}

protected:
    void incomingConnection(qintptr Handle) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(Handle)) {
            delete socket;
            return;
        }
        // A socket turned away has no record yet, so nothing but the socket itself is to be
        // dropped.
        if (!FServer.Admit(socket)) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        // The parser connects itself to the socket here; what it left is looked at after it.
        addPendingConnection(socket);
        FServer.WatchAfterParser(socket);
    }

private:
    TWebServer& FServer;
};

TWebServer::TWebServer(TWebSettings Settings, TWebSource& Source, QObject* Parent)
    : QAbstractHttpServer(Parent), FSettings(std::move(Settings)), FSource(Source),
      FCache(96ll << 20, 2, this) {}

// The handler that otherwise frees a record no longer runs when the sockets go: QObject's
// destructor cuts the connections first and deletes the children after. So the records left are
// freed here.
TWebServer::~TWebServer() {
    for (TConnection* c : std::as_const(FConnections))
        delete c;
}

// To be called on the thread the server lives on, because the listener and its sockets belong to
// the thread that makes them. Throws when the address cannot be listened on.
quint16 TWebServer::Listen() {
    auto* listener = new TListener(*this);
    if (!listener->listen(FSettings.Address, FSettings.Port)) {
        // Copied before the listener that holds the text is deleted.
        const QString why = listener->errorString();
        delete listener;
        throw Exception(QStringLiteral("网页服务无法在 %1:%2 监听：%3")
                            .arg(FSettings.Address.toString())
                            .arg(FSettings.Port)
                            .arg(why));
    }
    // The listener must already listen when it is bound.
    bind(listener);
    return listener->serverPort();
}

// False means that the connection is not taken and the caller has to close the socket. True leaves
// a record with its timer running, so a client that connects and sends nothing is cut off after
// RequestMs.
bool TWebServer::Admit(QTcpSocket* Socket) {
    if (FConnections.size() >= FSettings.MaxConnections) {
        if (!FFullTold)
            LogWarning(QStringLiteral("网页：已有 %1 个连接，新的连接被拒绝").arg(FConnections.size()));
        // One log line for each spell of being full: the flag falls when a connection is admitted
        // again.
        FFullTold = true;
        return false;
    }
    FFullTold = false;
    auto* c = new TConnection;
    c->Socket = Socket;
    FConnections.insert(Socket, c);
    // What the parser may hold of a request: beyond it the socket reads no more, and the request
    // is refused.
    Socket->setReadBufferSize(FSettings.MaxRequestBytes);
    connect(Socket, &QTcpSocket::readyRead, this, [this, c] { BytesArrived(*c); });
    // The record leaves the map before it is deleted, so an answer that comes later finds no
    // connection and is dropped.
    connect(Socket, &QObject::destroyed, this, [this, Socket] {
        if (TConnection* gone = FConnections.take(Socket))
            delete gone;
    });
    c->Timer.setSingleShot(true);
    // The timer is single shot: while an answer is owed, the handler starts it again with the same
    // interval.
    connect(&c->Timer, &QTimer::timeout, this, [c] {
        // A request too slow to arrive, or a connection idle too long; one being answered waits.
        if (!c->Slots.empty())
            c->Timer.start();
        else if (c->Socket)
            c->Socket->abort();
    });
    c->Timer.start(FSettings.RequestMs);
    return true;
}

void TWebServer::WatchAfterParser(QTcpSocket* Socket) {
    TConnection* c = FConnections.value(Socket);
    if (c)
        connect(Socket, &QTcpSocket::readyRead, this, [this, c] { AfterParser(*c); });
}

// Counts what is new before the parser takes it. If the parser left 50 bytes and 200 are available
// now, 150 are fresh.
void TWebServer::BytesArrived(TConnection& C) {
    QTcpSocket* s = C.Socket;
    if (!s || C.Refused)
        return;
    const qint64 available = s->bytesAvailable();
    const qint64 fresh = available - C.Unread;
    if (fresh > 0) {
        C.Received += fresh;
        // Peeking leaves the bytes for the parser. Line ends are counted in the fresh tail only,
        // or those left over would count twice.
        const QByteArray seen = s->peek(available);
        C.Lines += static_cast<int>(seen.right(fresh).count('\n'));
        if (!C.LineSeen && seen.contains('\n'))
            C.LineSeen = true;
    }
    C.Unread = available;
}

// Measures what the parser has swallowed of a request it has not finished. With 9000 bytes
// received, none unread and the request begun at 1000, 8000 are pending. The socket's buffer limit
// alone would not catch this, because the parser keeps emptying that buffer.
void TWebServer::AfterParser(TConnection& C) {
    QTcpSocket* s = C.Socket;
    if (!s || C.Refused || s->state() != QAbstractSocket::ConnectedState)
        return;
    // Also the base from which BytesArrived tells fresh bytes from old ones next time.
    C.Unread = s->bytesAvailable();
    // The part of the request read so far without its end.
    const qint64 pending = C.Received - C.Unread - C.RequestStart;
    // Without a line end the client is still sending its address, hence 414; after one it is
    // sending headers, hence 431.
    if (pending >= FSettings.MaxRequestBytes)
        Refuse(C, C.LineSeen ? 431 : 414,
               C.LineSeen ? QStringLiteral("请求头太长") : QStringLiteral("请求的地址太长"));
}

void TWebServer::Refuse(TConnection& C, int Status, const QString& Why) {
    C.Refused = true;
    // Answers still being made are dropped: the refusal is the connection's last word.
    C.Slots.clear();
    // Flush waits for the slot NextOut names, so it must skip the dropped ones. With slots 3 and 4
    // open and NextSlot 5, the refusal gets slot 5 and goes out at once; a late answer for 3 finds
    // no slot.
    C.NextOut = C.NextSlot;
    TAnswer a;
    a.Status = Status;
    a.Body = ErrorPage(Status, Why);
    a.Close = true;
    Answer(C.Socket, NewSlot(C), a);
}

int TWebServer::NewSlot(TConnection& C) {
    const int slot = C.NextSlot++;
    // Makes an entry without a value: asked but not answered. Such an entry holds back the answers
    // after it.
    C.Slots[slot];
    return slot;
}

// May be called long after the request, from a callback. If the connection or the slot has gone
// meanwhile, the answer is dropped without a word.
void TWebServer::Answer(QTcpSocket* Socket, int Slot, const TAnswer& A) {
    TConnection* c = FConnections.value(Socket);
    if (!c || !c->Socket)
        return;
    const auto it = c->Slots.find(Slot);
    if (it == c->Slots.end())
        return;
    QByteArray out;
    out.reserve(512 + (A.Head ? 0 : A.Body.size()));
    out += "HTTP/1.1 " + QByteArray::number(A.Status) + ' ' + StatusText(A.Status) + "\r\n";
    out += "Content-Type: " + A.Type + "\r\n";
    // The length of the body even when only the headers are sent: a HEAD is told what a GET would
    // bring.
    out += "Content-Length: " + QByteArray::number(A.Body.size()) + "\r\n";
    out += "Cache-Control: " + A.Cache + "\r\n";
    out +=
        "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
        "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "X-Frame-Options: DENY\r\n"
        "Referrer-Policy: no-referrer\r\n"
        "Cross-Origin-Resource-Policy: same-origin\r\n";
    if (A.Status == 405)
        out += "Allow: GET, HEAD\r\n";
    for (const auto& [name, value] : A.Extra)
        out += name + ": " + value + "\r\n";
    if (A.Close)
        c->CloseAfter = true;
    if (c->CloseAfter)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!A.Head)
        out += A.Body;
    // Only stored here; Flush decides when it may go.
    it->second = std::move(out);
    Flush(*c);
}

// HTTP/1.1 wants answers in the order of the requests. With slot 4 still open and slot 5 ready
// nothing is sent; once 4 is answered, both go. On a socket no longer connected the slots are
// emptied without writing.
void TWebServer::Flush(TConnection& C) {
    QTcpSocket* s = C.Socket;
    while (!C.Slots.empty() && C.Slots.begin()->first == C.NextOut && C.Slots.begin()->second) {
        if (s && s->state() == QAbstractSocket::ConnectedState)
            s->write(*C.Slots.begin()->second);
        C.Slots.erase(C.Slots.begin());
        ++C.NextOut;
    }
    if (!C.Slots.empty() || !s)
        return;
    // disconnectFromHost still sends what has been written before it closes. The idle time starts
    // only when no answer is owed.
    if (C.CloseAfter)
        s->disconnectFromHost();
    else
        C.Timer.start(FSettings.IdleMs);
}

// Called by the parser for each complete request. It returns true on every path, also for requests
// it ignores, so the base class does not look for another handler.
bool TWebServer::handleRequest(const QHttpServerRequest& Request, QTcpSocket* Socket) {
    TConnection* c = FConnections.value(Socket);
    if (!c || c->Refused)
        return true;
    // The rest of what arrived belongs to the next request.
    const qint64 rest = Socket->bytesAvailable();
    // Line ends of the next request are taken off, then two more for the request line and the
    // blank line. A request with 3 headers has 5 line ends; if 2 of the next have arrived, 7 - 2 -
    // 2 gives 3.
    const int restLines = rest > 0 ? static_cast<int>(Socket->peek(rest).count('\n')) : 0;
    // The request's header lines, counted as they arrived: the parser drops every header of a
    // request with very many instead of refusing it.
    const int headerLines = c->Lines - restLines - 2;
    // The counters move on to the next request. With 1000 bytes received and 200 of them unread,
    // it begins at 800.
    c->Lines = restLines;
    c->RequestStart = c->Received - rest;
    c->LineSeen = false;
    c->Timer.start(FSettings.RequestMs);
    // A client that says it closes after this answer gets the connection closed after it.
    if (Request.value("connection").toLower().contains("close"))
        c->CloseAfter = true;
    // Taken before the checks, so a refused method is answered in its turn too.
    const int slot = NewSlot(*c);
    if (headerLines > FSettings.MaxHeaders || Request.headers().size() > FSettings.MaxHeaders) {
        // The slot is given back, because Refuse takes one for its own answer.
        c->Slots.erase(slot);
        c->NextSlot--;
        Refuse(*c, 431, QStringLiteral("请求头太多"));
        return true;
    }
    const auto method = Request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
        TAnswer a;
        a.Status = 405;
        a.Body = ErrorPage(405, QStringLiteral("网页只供查看：只接受 GET 和 HEAD"));
        a.Close = true;
        Answer(Socket, slot, a);
        return true;
    }
    // What throws while the answer is made here becomes a 500 in the same slot; a slot left open
    // would block the answers after it.
    try {
        Route(Request, *c, slot, method == QHttpServerRequest::Method::Head);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("网页：%1").arg(QString::fromUtf8(e.what())));
        TAnswer a;
        a.Status = 500;
        a.Body = ErrorPage(500, QStringLiteral("服务内部出错，详情见全厂报警服务的日志"));
        Answer(Socket, slot, a);
    }
    return true;
}

void TWebServer::missingHandler(const QHttpServerRequest&, QTcpSocket* Socket) {
    if (Socket)
        Socket->abort();
}

// The checks go from cheap to costly: path, query keys, token, query values, then the room or
// machine named. Every way out gives the slot one answer, either here or later through Picture or
// History.
void TWebServer::Route(const QHttpServerRequest& Request, TConnection& C, int Slot, bool Head) {
    QTcpSocket* socket = C.Socket;
    const auto answer = [&](int Status, QByteArray Body, QByteArray Type = "text/html; charset=utf-8",
                            QByteArray Cache = "no-store") {
        TAnswer a;
        a.Status = Status;
        a.Body = std::move(Body);
        a.Type = std::move(Type);
        a.Cache = std::move(Cache);
        a.Head = Head;
        Answer(socket, Slot, a);
    };
    const auto refuse = [&](int Status, const QString& Why) { answer(Status, ErrorPage(Status, Why)); };

    const QUrl url = Request.url();
    const QString path = url.path(QUrl::FullyEncoded);
    // Each path and the query values it takes.
    static const std::map<QString, std::set<QString>> routes = {
        {QStringLiteral("/"), {}},
        {QStringLiteral("/alarms"), {}},
        {QStringLiteral("/workroom"), {QStringLiteral("w"), QStringLiteral("h"), QStringLiteral("mark")}},
        {QStringLiteral("/machine"), {QStringLiteral("m"), QStringLiteral("span")}},
        {QStringLiteral("/state.json"), {QStringLiteral("w")}},
        {QStringLiteral("/view.png"),
         {QStringLiteral("w"), QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("h"),
          QStringLiteral("mark")}},
        {QStringLiteral("/history.png"),
         {QStringLiteral("m"), QStringLiteral("span"), QStringLiteral("s"), QStringLiteral("t")}},
        {QStringLiteral("/static/style.css"), {}},
        {QStringLiteral("/static/app.js"), {}},
    };
    // The whole path must match, so "/alarms/" is not found.
    const auto route = routes.find(path);
    if (route == routes.end())
        return refuse(404, QStringLiteral("没有这个网页"));

    // The query: each key once, each known to the path (the token to every path).
    QMap<QString, QString> q;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        // A repeated key is refused, as the map would keep just one of its values.
        if (q.contains(key) || (key != QLatin1String("token") && !route->second.count(key)))
            return refuse(400, QStringLiteral("地址中有不认识或重复的参数"));
        q.insert(key, value);
    }

    // A token in the address decides alone: the right one leads to the redirect, a wrong one to
    // 403 even if the cookie is good. Without one the cookie is checked. This stands before the
    // style sheet and the script, so they need the token as well.
    if (!FSettings.Token.isEmpty()) {
        const QByteArray cookie = CookieValue(Request.value("cookie"), kTokenCookie);
        // Characters outside Latin-1 turn into '?', which a token cannot contain, so they do not
        // match.
        const QByteArray given = q.value(QStringLiteral("token")).toLatin1();
        if (q.contains(QStringLiteral("token"))) {
            if (!SameSecret(given, FSettings.Token))
                return refuse(403, QStringLiteral("访问口令不对：请用管理员给的链接打开"));
            // The token goes into a cookie, and the address the browser keeps is without it.
            QUrlQuery rest(url);
            // The other values are kept: "/workroom?w=A&token=..." leads to "/workroom?w=A". The
            // path is one of the table's own and the query is encoded, so the header gets no raw
            // line break.
            rest.removeAllQueryItems(QStringLiteral("token"));
            QString location = path;
            if (!rest.isEmpty())
                location += QLatin1Char('?') + rest.query(QUrl::FullyEncoded);
            TAnswer a;
            a.Status = 303;
            a.Head = Head;
            a.Extra = {{"Location", location.toLatin1()},
                       {"Set-Cookie", kTokenCookie + '=' + FSettings.Token +
                                          "; Path=/; HttpOnly; SameSite=Strict; Max-Age=31536000"}};
            return Answer(socket, Slot, a);
        }
        if (!SameSecret(cookie, FSettings.Token))
            return refuse(403, QStringLiteral("需要访问口令：请用管理员给的链接打开"));
    } else if (q.contains(QStringLiteral("token"))) {
        return refuse(400, QStringLiteral("地址中有不认识或重复的参数"));
    }

    if (path == QLatin1String("/static/style.css"))
        return answer(200, WebStyleSheet(), "text/css; charset=utf-8", "max-age=300");
    if (path == QLatin1String("/static/app.js"))
        return answer(200, WebScript(), "text/javascript; charset=utf-8", "max-age=300");

    // Held until the end of the call: the plain pointers to rooms below point into this snapshot,
    // even if the source puts out a new one meanwhile.
    const std::shared_ptr<const TWebPlant> plant = FSource.Plant();
    // The page's key: its path and its checked query, the token left out.
    QString pageKey = path;
    // QMap runs in key order, so "?span=8&m=A" and "?m=A&span=8" share the key
    // "/machine&m=A&span=8".
    for (auto it = q.cbegin(); it != q.cend(); ++it)
        if (it.key() != QLatin1String("token"))
            pageKey += QLatin1Char('&') + it.key() + QLatin1Char('=') + it.value();
    if (path == QLatin1String("/"))
        return answer(200, Page(plant, pageKey, [&] { return OverviewPage(*plant); }));
    if (path == QLatin1String("/alarms"))
        return answer(200, Page(plant, pageKey, [&] { return AlarmsPage(*plant); }));

    // The checked values.
    TWebPictureMode mode;
    if (q.contains(QStringLiteral("h"))) {
        const QString h = q.value(QStringLiteral("h"));
        if (h != QLatin1String("abs") && h != QLatin1String("rel"))
            return refuse(400, QStringLiteral("参数 h 只能是 abs 或 rel"));
        mode.Relative = h == QLatin1String("rel");
    }
    if (q.contains(QStringLiteral("mark"))) {
        const QString m = q.value(QStringLiteral("mark"));
        if (m != QLatin1String("0") && m != QLatin1String("1"))
            return refuse(400, QStringLiteral("参数 mark 只能是 0 或 1"));
        mode.Mark = m == QLatin1String("1");
    }
    // Without s the fields are 480 wide. The digits 4 to 9 are taken as the largest class, 3.
    int sizeClass = 1;
    if (q.contains(QStringLiteral("s"))) {
        const QString s = q.value(QStringLiteral("s"));
        if (!AllDigits(s, 1))
            return refuse(400, QStringLiteral("参数 s 应为一位数字"));
        sizeClass = std::min(s.toInt(), kWebSizeClasses - 1);
    }
    // Checked for its form only: it makes the address differ from minute to minute for the
    // browser's cache, while the picture comes from the current snapshot.
    if (q.contains(QStringLiteral("t")) && !AllDigits(q.value(QStringLiteral("t")), 12))
        return refuse(400, QStringLiteral("参数 t 应为至多 12 位数字"));
    int span = 8;
    if (q.contains(QStringLiteral("span"))) {
        const QString s = q.value(QStringLiteral("span"));
        if (s != QLatin1String("8") && s != QLatin1String("24"))
            return refuse(400, QStringLiteral("参数 span 只能是 8 或 24"));
        span = s.toInt();
    }

    if (path == QLatin1String("/state.json")) {
        // Null stands for the whole plant and is used only when w is absent; an unknown w is
        // refused.
        const TWebRoom* room = nullptr;
        if (q.contains(QStringLiteral("w")) && !(room = plant->Room(q.value(QStringLiteral("w")))))
            return refuse(404, QStringLiteral("没有这个车间"));
        return answer(200, Page(plant, pageKey, [&] { return StateJson(*plant, room); }), "application/json");
    }

    if (path == QLatin1String("/machine") || path == QLatin1String("/history.png")) {
        QString machine;
        // The name used from here on is the one written to machine, not the text of the query.
        const TWebRoom* room = plant->RoomOfMachine(q.value(QStringLiteral("m")), &machine);
        if (!room)
            return refuse(404, QStringLiteral("平面布置图上没有这个机台"));
        if (path == QLatin1String("/machine"))
            return answer(200,
                          Page(plant, pageKey, [&] { return MachinePage(*plant, *room, machine, span); }));
        // There are two chart sizes, so s=3 gives the larger one and shares its cached picture
        // with s=1.
        return History(socket, Slot, Head, machine, span, std::min(sizeClass, 1));
    }

    // A workroom's page or picture.
    const std::shared_ptr<const TWebRoom> room = [&]() -> std::shared_ptr<const TWebRoom> {
        // The shared pointer itself is needed, not the plain one plant->Room gives: the drawing
        // may run after the snapshot was replaced, and its closure then keeps the room alive.
        for (const auto& r : plant->Rooms)
            if (r->Workroom == q.value(QStringLiteral("w")))
                return r;
        return nullptr;
    }();
    if (!room)
        return refuse(404, QStringLiteral("没有这个车间"));
    if (path == QLatin1String("/workroom"))
        return answer(200, Page(plant, pageKey, [&] { return WorkroomPage(*plant, *room, mode); }));
    // The picture of the room's minute as the snapshot holds it; its plan's revision and
    // readings are in the key, so a new plan or minute is a new picture.
    const QString key = QStringLiteral("v|%1|%2|%3|%4|%5|%6|%7")
                            .arg(room->Workroom)
                            .arg(room->Minute, 0, 'f', 8)
                            .arg(room->Plan.Revision)
                            .arg(room->Rows.size())
                            .arg(sizeClass)
                            .arg(mode.Relative)
                            .arg(mode.Mark);
    Picture(socket, Slot, Head, key,
            [room, sizeClass, mode] { return RenderWebRoom(*room, sizeClass, mode); });
}

// Keys hold only within one snapshot. FPagesOf shares ownership of it, so a new snapshot cannot
// come to lie at the old address and pass for the same. If Make throws, nothing is stored and the
// next request tries again.
QByteArray TWebServer::Page(const std::shared_ptr<const TWebPlant>& Plant, const QString& Key,
                            const std::function<QByteArray()>& Make) {
    // A new snapshot makes every page anew; the pages asked for stay few (the checked queries
    // name known workrooms and machines only), but are bounded all the same.
    if (Plant != FPagesOf || FPages.size() > 1024) {
        FPages.clear();
        FPagesOf = Plant;
    }
    if (const auto it = FPages.constFind(Key); it != FPages.constEnd())
        return *it;
    const QByteArray page = Make();
    FPages.insert(Key, page);
    return page;
}

void TWebServer::Picture(QTcpSocket* Socket, int Slot, bool Head, const QString& Key,
                         const TRenderCache::TMake& Make) {
    // The picture may be ready only after the client has left; the pointer is null by then and the
    // answer is dropped. The slot number keeps the order on the connection, however long the
    // drawing takes.
    QPointer<QTcpSocket> socket(Socket);
    FCache.Get(Key, Make,
               [this, socket, Slot, Head](const TRenderCache::TPicture& Picture, const QString& Error) {
                   if (!socket)
                       return;
                   TAnswer a;
                   a.Head = Head;
                   if (Picture) {
                       a.Type = "image/png";
                       a.Body = *Picture;
                       // The address names the minute: the picture of it never changes.
                       a.Cache = "private, max-age=600";
                   } else {
                       LogError(QStringLiteral("网页：画图失败：%1").arg(Error));
                       // Cache stays at its default no-store, so a failure is not kept by the
                       // browser.
                       a.Status = 500;
                       a.Body = ErrorPage(500, QStringLiteral("画图失败，详情见全厂报警服务的日志"));
                   }
                   Answer(socket, Slot, a);
               });
}

void TWebServer::History(QTcpSocket* Socket, int Slot, bool Head, const QString& Machine, int SpanHours,
                         int SizeClass) {
    const std::shared_ptr<const TWebPlant> plant = FSource.Plant();
    // No snapshot has been read yet, so there is no minute for the chart to end at.
    if (plant->ReadAt <= 0) {
        TAnswer a;
        a.Status = 503;
        a.Head = Head;
        a.Body = ErrorPage(503, QStringLiteral("还没有读到数据库"));
        return Answer(Socket, Slot, a);
    }
    // The span up to the snapshot's minute: every viewer of that minute gets the same chart.
    const TDateTime to = MinuteOf(plant->ReadAt), from = to - SpanHours / 24.0;
    // The key of the read leaves out the size, as one read serves both chart sizes; the picture's
    // key adds it. TDateTime counts days, so 8 hours are 8 / 24.0, a third of a day.
    const QString readKey = QStringLiteral("%1|%2|%3").arg(Machine).arg(SpanHours).arg(to, 0, 'f', 8);
    const QString key = QStringLiteral("h|%1|%2").arg(readKey).arg(SizeClass);
    // A chart the cache has needs no read, hence the empty maker.
    if (FCache.Has(key))
        return Picture(Socket, Slot, Head, key, {});
    // The history is read once for all who wait for it, then drawn once per size.
    QPointer<QTcpSocket> socket(Socket);
    auto& waiting = FHistoryWaiting[readKey];
    // Each waiter keeps its own socket, slot and size, so one read can answer different
    // connections.
    waiting.push_back([this, socket, Slot, Head, key, SizeClass,
                       to](const std::shared_ptr<const TMachineHistory>& H) {
        if (!socket)
            return;
        if (!H) {
            TAnswer a;
            a.Status = 503;
            a.Head = Head;
            a.Body = ErrorPage(503, QStringLiteral("机台的历史读取失败，详情见全厂报警服务的日志"));
            return Answer(socket, Slot, a);
        }
        // The chart ends at the minute its key names, not at the time the read came back. The
        // closure shares the history until the drawing is done.
        Picture(socket, Slot, Head, key, [H, SizeClass, to] { return RenderWebHistory(*H, SizeClass, to); });
    });
    // Whoever comes first starts the read, the others only join the list. The reference must not
    // be used after ReadHistory, whose callback removes the entry.
    if (waiting.size() > 1)
        return;
    FSource.ReadHistory(
        Machine, from, to, this,
        [this, readKey](std::shared_ptr<const TMachineHistory> History, const QString& Error) {
            if (!Error.isEmpty())
                LogError(QStringLiteral("网页：读取机台历史失败：%1").arg(Error));
            // The list is taken out before the waiters are called, so a request arriving later
            // starts a new read. After a failure each waiter gets null and answers 503.
            const auto list = FHistoryWaiting.take(readKey);
            for (const auto& w : list)
                w(Error.isEmpty() ? History : nullptr);
        });
}

TWebService::TWebService(TWebSettings Settings, TWebSource& Source)
    : FSettings(std::move(Settings)), FSource(Source) {
    FThread.setObjectName(QStringLiteral("web server"));
}

// The server is deleted on its own thread, where its sockets and timers live, and the blocking
// call waits for that. Only then may the event loop end, as it has to run the deletion.
TWebService::~TWebService() {
    if (FServer && FThread.isRunning())
        QMetaObject::invokeMethod(
            FServer, [this] { delete FServer; }, Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
}

// Returns once the server listens, with its actual port. The server is made without a parent,
// because moveToThread refuses an object that has one.
quint16 TWebService::Start() {
    FServer = new TWebServer(FSettings, FSource);
    FServer->moveToThread(&FThread);
    FThread.start();
    quint16 port = 0;
    QString error;
    // The call blocks until Listen is done, which is why the locals can be captured by reference.
    // Called from the server's own thread it would wait for itself forever.
    QMetaObject::invokeMethod(
        FServer,
        [&] {
            try {
                port = FServer->Listen();
            } catch (const std::exception& e) {
                // An exception must not pass through the event loop, so its text is carried over
                // and thrown again on the caller's thread. The thread keeps running then, and the
                // destructor ends it.
                error = QString::fromUtf8(e.what());
            }
        },
        Qt::BlockingQueuedConnection);
    if (!error.isEmpty())
        throw Exception(error);
    return port;
}
