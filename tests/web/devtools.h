#pragma once
// Headless Chromium (Debian's) driven over its DevTools protocol, for the web view's tests: a
// browser of its own (a fresh profile in a folder of the test's), one page, commands answered in
// order, events kept for the asking. On 127.0.0.1 only.

#include "common/until.h"
#include "web_client.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>

class TBrowser {
public:
    // The browser program, or empty when none is installed.
    static QString Program() {
        for (const char* name : {"chromium", "chromium-browser"})
            if (const QString p = QStandardPaths::findExecutable(QString::fromLatin1(name)); !p.isEmpty())
                return p;
        return {};
    }

    TBrowser() {
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start(Program(),
                       {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                        QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                        QStringLiteral("--disable-extensions"), QStringLiteral("--hide-scrollbars"),
                        QStringLiteral("--remote-debugging-address=127.0.0.1"),
                        QStringLiteral("--remote-debugging-port=0"),
                        QStringLiteral("--remote-allow-origins=http://127.0.0.1"),
                        QStringLiteral("--user-data-dir=") + FProfile.path(), QStringLiteral("about:blank")});
        QString port;
        QByteArray said;
        const bool listening = Until(
            [&] {
                said += FProcess.readAllStandardError();
                const auto m =
                    QRegularExpression(QStringLiteral("DevTools listening on ws://127\\.0\\.0\\.1:(\\d+)/"))
                        .match(QString::fromUtf8(said));
                if (m.hasMatch())
                    port = m.captured(1);
                return !port.isEmpty() || FProcess.state() == QProcess::NotRunning;
            },
            30000);
        if (!listening || port.isEmpty()) {
            ADD_FAILURE() << "the browser did not start: " << said.toStdString();
            return;
        }
        // The page's own socket.
        // (The browser writes the sockets' addresses with the host the request names.)
        const TWebReply list = WebRequest(
            port.toUShort(), "GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:" + port.toLatin1() + "\r\n\r\n");
        QString url;
        for (const QJsonValue t : QJsonDocument::fromJson(list.Body).array())
            if (t[QStringLiteral("type")].toString() == QLatin1String("page"))
                url = t[QStringLiteral("webSocketDebuggerUrl")].toString();
        if (url.isEmpty()) {
            ADD_FAILURE() << "no page in the browser: " << list.Body.toStdString();
            return;
        }
        QObject::connect(&FSocket, &QWebSocket::textMessageReceived, [this](const QString& Text) {
            const QJsonObject m = QJsonDocument::fromJson(Text.toUtf8()).object();
            if (m.contains(QStringLiteral("id")))
                FAnswers.insert(m[QStringLiteral("id")].toInt(), m);
            else
                FEvents.append(m);
        });
        QNetworkRequest request{QUrl(url)};
        request.setRawHeader("Origin", "http://127.0.0.1");
        FSocket.open(request);
        if (!Until([&] { return FSocket.state() == QAbstractSocket::ConnectedState; }, 10000))
            ADD_FAILURE() << "no connection to the browser's page " << url.toStdString() << ": "
                          << FSocket.errorString().toStdString();
    }
    ~TBrowser() {
        FSocket.close();
        // Asked to end, the browser ends its helpers and writes its profile out before the folder goes.
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000))
            FProcess.kill();
        FProcess.waitForFinished(10000);
    }
    TBrowser(const TBrowser&) = delete;
    TBrowser& operator=(const TBrowser&) = delete;

    bool Ready() const { return FSocket.state() == QAbstractSocket::ConnectedState; }

    // A command and its result (a failed or unanswered command fails the test).
    QJsonObject Call(const QString& Method, const QJsonObject& Params = {}, int TimeoutMs = 30000) {
        const int id = ++FNextId;
        FSocket.sendTextMessage(
            QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                                        {QStringLiteral("method"), Method},
                                                        {QStringLiteral("params"), Params}})
                                  .toJson(QJsonDocument::Compact)));
        if (!Until([&] { return FAnswers.contains(id); }, TimeoutMs)) {
            ADD_FAILURE() << Method.toStdString() << ": no answer";
            return {};
        }
        const QJsonObject a = FAnswers.take(id);
        if (a.contains(QStringLiteral("error")))
            ADD_FAILURE() << Method.toStdString() << ": "
                          << QJsonDocument(a[QStringLiteral("error")].toObject()).toJson().toStdString();
        return a[QStringLiteral("result")].toObject();
    }
    // The value of a script expression in the page (awaited when it is a promise).
    QJsonValue Eval(const QString& Expression) {
        const QJsonObject r =
            Call(QStringLiteral("Runtime.evaluate"), {{QStringLiteral("expression"), Expression},
                                                      {QStringLiteral("returnByValue"), true},
                                                      {QStringLiteral("awaitPromise"), true}});
        return r[QStringLiteral("result")].toObject()[QStringLiteral("value")];
    }
    // Waits until Expression is true in the page; false when TimeoutMs passed first.
    bool WaitFor(const QString& Expression, int TimeoutMs) {
        return Until([&] { return Eval(Expression).toBool(); }, TimeoutMs);
    }
    // The screen of a phone or of an office PC.
    void Screen(int Width, int Height, double Scale, bool Mobile) {
        Call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
             {{QStringLiteral("width"), Width},
              {QStringLiteral("height"), Height},
              {QStringLiteral("deviceScaleFactor"), Scale},
              {QStringLiteral("mobile"), Mobile}});
        Call(QStringLiteral("Emulation.setTouchEmulationEnabled"), {{QStringLiteral("enabled"), Mobile}});
    }
    void Navigate(const QString& Url) {
        Call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), Url}});
    }
    // A finger's tap at a point of the page's viewport (CSS pixels).
    void Tap(double X, double Y) {
        const QJsonArray point{QJsonObject{{QStringLiteral("x"), X}, {QStringLiteral("y"), Y}}};
        Call(
            QStringLiteral("Input.dispatchTouchEvent"),
            {{QStringLiteral("type"), QStringLiteral("touchStart")}, {QStringLiteral("touchPoints"), point}});
        Call(QStringLiteral("Input.dispatchTouchEvent"),
             {{QStringLiteral("type"), QStringLiteral("touchEnd")},
              {QStringLiteral("touchPoints"), QJsonArray()}});
    }
    // The viewport as a PNG.
    QByteArray Screenshot() {
        const QJsonObject r = Call(QStringLiteral("Page.captureScreenshot"),
                                   {{QStringLiteral("format"), QStringLiteral("png")}});
        return QByteArray::fromBase64(r[QStringLiteral("data")].toString().toLatin1());
    }

private:
    QTemporaryDir FProfile;
    QProcess FProcess;
    QWebSocket FSocket;
    int FNextId = 0;
    QHash<int, QJsonObject> FAnswers;
    QList<QJsonObject> FEvents;
};
