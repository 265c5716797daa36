#pragma once
// A bare HTTP/1.1 client for the web view's tests: one request written as given, byte for byte
// (so that a test can send what no browser would), and the answer read whole.

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QTcpSocket>

#include <utility>

struct TWebReply {
    int Status = 0;                       // 0: no answer (the connection was closed or timed out first)
    QMap<QByteArray, QByteArray> Headers; // names in lower case
    QByteArray Body;
    bool Closed = false; // the server closed the connection after it
};

// Reads one answer from Socket (the body as Content-Length says; none for a HEAD). Rest holds
// what arrived beyond it (the next answers on the connection), and is read first.
inline TWebReply ReadWebReply(QTcpSocket& Socket, bool Head = false, int TimeoutMs = 10000,
                              QByteArray* Rest = nullptr) {
    TWebReply r;
    QByteArray data = Rest ? std::exchange(*Rest, QByteArray()) : QByteArray();
    QElapsedTimer t;
    t.start();
    qsizetype headEnd = -1;
    qint64 want = -1;
    while (t.elapsed() < TimeoutMs) {
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = data.left(headEnd).split('\n');
            const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
            r.Status = status.value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    r.Headers.insert(lines[i].left(colon).trimmed().toLower(),
                                     lines[i].mid(colon + 1).trimmed());
            }
            want = Head ? 0 : r.Headers.value("content-length").toLongLong();
        }
        if (headEnd >= 0 && data.size() - headEnd - 4 >= want) {
            r.Body = data.mid(headEnd + 4, want);
            if (Rest)
                *Rest = data.mid(headEnd + 4 + want);
            break;
        }
        if (Socket.state() != QAbstractSocket::ConnectedState && Socket.bytesAvailable() == 0) {
            r.Closed = true;
            break;
        }
        if (Socket.bytesAvailable() > 0 || Socket.waitForReadyRead(50))
            data += Socket.readAll();
    }
    if (headEnd < 0)
        r.Status = 0;
    return r;
}

// Sends Raw on a new connection to Port and reads the answer.
inline TWebReply WebRequest(quint16 Port, const QByteArray& Raw, bool Head = false, int TimeoutMs = 10000) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), Port);
    if (!s.waitForConnected(5000))
        return {};
    s.write(Raw);
    s.waitForBytesWritten(5000);
    TWebReply r = ReadWebReply(s, Head, TimeoutMs);
    if (!r.Closed && r.Status != 0) {
        // Closed by the server: it said so, or it ends the connection right after.
        r.Closed = r.Headers.value("connection").toLower() == "close";
    }
    return r;
}

inline QByteArray WebGet(const QByteArray& Target, const QByteArray& Extra = {}) {
    return "GET " + Target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Extra + "\r\n";
}
