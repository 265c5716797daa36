// The web view's server as a browser, and a hostile client, meet it: in-process, on loopback,
// serving a fixed plant whose table texts hold markup.
#include "web/html_text.h"
#include "web/render_cache.h"
#include "web/web_feed.h"
#include "web/web_pages.h"
#include "web/web_render.h"
#include "web/web_server.h"

#include "model/machine_history.h"
#include "view/view_renderer.h"

#include "common/until.h"
#include "web_client.h"

#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

const QString kHostileRoom = QStringLiteral("<script>alert(1)</script>\"八车间'");
const QString kHostileMachine = QStringLiteral("BF<i>8003&amp;");

TRoomPlan HostilePlan() {
    TRoomPlan p;
    p.Workroom = kHostileRoom;
    p.Width = 5000;
    p.Length = 10000;
    p.LeftX = 1000;
    p.RightX = 4000;
    p.Machines = {{QStringLiteral("BF8001"), true, 2000},
                  {QStringLiteral("BF8002"), true, 6000},
                  {QStringLiteral("BF8004"), false, 2000},
                  {kHostileMachine, false, 6000}};
    return p;
}

// A plant of one workroom with readings at 2027-01-02 10:00, and a history that answers at once.
class TFixedSource : public TWebSource {
public:
    TFixedSource() {
        auto plant = std::make_shared<TWebPlant>();
        auto room = std::make_shared<TWebRoom>();
        room->Workroom = kHostileRoom;
        room->HasPlan = true;
        room->Plan = HostilePlan();
        room->Minute = QDateTimeToDateTime(QDateTime(QDate(2027, 1, 2), QTime(10, 0)));
        room->Newest = room->Minute;
        room->Rows = {{QStringLiteral("BF8001"), 28.0, 60.0},
                      {QStringLiteral("BF8002"), 36.5, 55.0},
                      {QStringLiteral("BF8004"), 27.0, 65.0},
                      {kHostileMachine, 30.0, 70.0}};
        for (const TReadingRow& r : room->Rows)
            room->NewestSamples.push_back({r.Name, room->Minute});
        MeasureWebRoom(*room);
        plant->ReadAt = room->Minute + 1.0 / 1440;
        plant->Rooms.push_back(room);
        // A stored plan the fields cannot be computed on (an odd number of machines).
        auto broken = std::make_shared<TWebRoom>();
        broken->Workroom = QStringLiteral("坏车间");
        broken->HasPlan = true;
        broken->Plan = HostilePlan();
        broken->Plan.Workroom = broken->Workroom;
        broken->Plan.Machines.pop_back();
        broken->Minute = room->Minute;
        broken->Rows = room->Rows;
        MeasureWebRoom(*broken);
        plant->Rooms.push_back(broken);
        TAlarm a;
        a.Id = 1;
        a.Workroom = kHostileRoom;
        a.Machine = kHostileMachine;
        a.Start = room->Minute - 0.01;
        a.Peak = 36.5;
        a.Bound = 35;
        plant->Alarms.push_back(a);
        FPlant = plant;
    }
    std::shared_ptr<const TWebPlant> Plant() const override { return FPlant; }
    void ReadHistory(const QString& Machine, TDateTime From, TDateTime To, QObject* Receiver,
                     THistoryDone Done) override {
        ++HistoryReads;
        auto h = std::make_shared<TMachineHistory>();
        h->Machine = Machine;
        h->Workroom = kHostileRoom;
        h->From = From;
        h->To = To;
        for (int i = 0; i < 60; ++i)
            h->Points.push_back({To - (59 - i) / 1440.0, 28.0 + i * 0.01, 60.0, 16.0});
        QMetaObject::invokeMethod(
            Receiver, [h, Done] { Done(h, QString()); }, Qt::QueuedConnection);
    }
    std::shared_ptr<const TWebPlant> FPlant;
    std::atomic<int> HistoryReads{0};
};

class WebServerTest : public ::testing::Test {
protected:
    void Serve(TWebSettings Settings = {}) {
        Settings.Port = 0;
        FService = std::make_unique<TWebService>(Settings, FSource);
        FPort = FService->Start();
        ASSERT_GT(FPort, 0);
    }
    TWebReply Get(const QByteArray& Target, const QByteArray& Extra = {}) {
        return WebRequest(FPort, WebGet(Target, Extra));
    }
    QByteArray RoomQuery() const { return UrlPart(kHostileRoom).toLatin1(); }

    TFixedSource FSource;
    std::unique_ptr<TWebService> FService;
    quint16 FPort = 0;
};

} // namespace

// Every request a browser or a hostile client may send, and its answer: nothing but GET and HEAD,
// nothing but the fixed paths, nothing but the query values each path knows.
TEST_F(WebServerTest, RequestsAreAnsweredSafely) {
    Serve();
    const QByteArray room = RoomQuery();
    const struct {
        const char* What;
        QByteArray Request;
        int Status;
    } cases[] = {
        {"the overview", WebGet("/"), 200},
        {"the workroom", WebGet("/workroom?w=" + room), 200},
        {"the workroom, absolute and marked", WebGet("/workroom?w=" + room + "&h=abs&mark=1"), 200},
        {"the machine", WebGet("/machine?m=" + UrlPart(kHostileMachine).toLatin1()), 200},
        {"a machine's number in another case", WebGet("/machine?m=bf8001"), 200},
        {"the alarm list", WebGet("/alarms"), 200},
        {"the state", WebGet("/state.json?w=" + room), 200},
        {"a workroom whose plan cannot be used", WebGet("/workroom?w=%E5%9D%8F%E8%BD%A6%E9%97%B4"), 200},
        {"its picture", WebGet("/view.png?w=%E5%9D%8F%E8%BD%A6%E9%97%B4&s=0"), 200},
        {"the script", WebGet("/static/app.js"), 200},
        {"POST", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 405},
        {"PUT", "PUT /workroom?w=" + room + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 405},
        {"DELETE", "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"an unknown method", "BREW / HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"a path with ..", WebGet("/static/../../etc/passwd"), 404},
        {"an encoded ..", WebGet("/static/%2e%2e/%2e%2e/etc/passwd"), 404},
        {"a path outside the set", WebGet("/etc/passwd"), 404},
        {"an unknown workroom", WebGet("/workroom?w=%E4%B9%9D%E8%BD%A6%E9%97%B4"), 404},
        {"a workroom by a prefix", WebGet("/workroom?w=%3Cscript"), 404},
        {"an unknown machine", WebGet("/machine?m=BF9999"), 404},
        {"an unknown parameter", WebGet("/workroom?w=" + room + "&x=1"), 400},
        {"a parameter twice", WebGet("/workroom?w=" + room + "&w=" + room), 400},
        {"a size that is no digit", WebGet("/view.png?w=" + room + "&s=1%00"), 400},
        {"a humidity kind unknown", WebGet("/view.png?w=" + room + "&h=%3Cb%3E"), 400},
        {"a span unknown", WebGet("/machine?m=BF8001&span=9999"), 400},
        {"a token where none is set", WebGet("/?token=abc"), 400},
        {"a request of 1 MB", WebGet("/workroom?w=" + QByteArray(1 << 20, 'a')), 414},
        {"100 headers",
         WebGet("/",
                [] {
                    QByteArray h;
                    for (int i = 0; i < 100; ++i)
                        h += "X-" + QByteArray::number(i) + ": 1\r\n";
                    return h;
                }()),
         431},
        {"headers of 20 KB", WebGet("/", "X-Big: " + QByteArray(20000, 'b') + "\r\n"), 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TWebReply r = WebRequest(FPort, c.Request);
        EXPECT_EQ(r.Status, c.Status);
        // Every answer says what it may load and that it may not be framed.
        EXPECT_TRUE(r.Headers.value("content-security-policy").contains("default-src 'none'"));
        EXPECT_TRUE(r.Headers.value("content-security-policy").contains("frame-ancestors 'none'"));
        EXPECT_EQ(r.Headers.value("x-content-type-options"), "nosniff");
        EXPECT_EQ(r.Headers.value("x-frame-options"), "DENY");
        if (c.Status == 405)
            EXPECT_EQ(r.Headers.value("allow"), "GET, HEAD");
        // The table's markup is never markup in a page, nor a script.
        EXPECT_FALSE(r.Body.contains("<script>alert"));
        EXPECT_FALSE(r.Body.contains("<i>8003"));
        EXPECT_FALSE(r.Body.contains("\"八车间"));
    }
    // After all that the server serves as before.
    EXPECT_EQ(Get("/").Status, 200);
}

// The hostile texts are shown, escaped, where they belong.
TEST_F(WebServerTest, TableTextIsShownEscaped) {
    Serve();
    const TWebReply page = Get("/workroom?w=" + RoomQuery());
    ASSERT_EQ(page.Status, 200);
    const QString html = QString::fromUtf8(page.Body);
    EXPECT_TRUE(html.contains(Html(kHostileRoom)));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;&quot;八车间&#39;")));
    EXPECT_TRUE(html.contains(QStringLiteral("BF&lt;i&gt;8003&amp;amp;")));
    // The extremes name their machines, with the values of the readings.
    EXPECT_TRUE(html.contains(
        QStringLiteral("最高温度</td><td><a href=\"/machine?m=BF8002\">BF8002</a></td><td>36.50℃")));
    // The machine's place for a tap is a JSON string whose markup cannot end the data block.
    EXPECT_TRUE(html.contains(QStringLiteral("\"BF\\u003ci\\u003e8003\\u0026amp;\"")));
    // The alarm, its machine linked by its encoded number.
    EXPECT_TRUE(html.contains(QStringLiteral("/machine?m=BF%3Ci%3E8003%26amp%3B")));
}

// HEAD is GET's headers alone; a picture is a PNG of the view at its size class.
TEST_F(WebServerTest, PicturesAndHead) {
    Serve();
    const QByteArray target = "/view.png?w=" + RoomQuery() + "&s=0&t=202701021000";
    const TWebReply png = Get(target);
    ASSERT_EQ(png.Status, 200);
    EXPECT_EQ(png.Headers.value("content-type"), "image/png");
    const QImage image = QImage::fromData(png.Body, "PNG");
    const QSize field = WebFieldSize(HostilePlan(), 0);
    EXPECT_EQ(image.size(), ViewSize(field, field));
    const TWebReply head = WebRequest(FPort, "HEAD " + target + " HTTP/1.1\r\nHost: x\r\n\r\n", true);
    EXPECT_EQ(head.Status, 200);
    EXPECT_EQ(head.Headers.value("content-length").toLongLong(), png.Body.size());
    EXPECT_TRUE(head.Body.isEmpty());
    // The machine's chart: its history read once for two sizes.
    const QByteArray chart = "/history.png?m=BF8001&span=8&s=";
    const TWebReply small = Get(chart + "0"), large = Get(chart + "1");
    ASSERT_EQ(small.Status, 200);
    ASSERT_EQ(large.Status, 200);
    EXPECT_EQ(QImage::fromData(small.Body, "PNG").size(), kWebChartSizes[0]);
    EXPECT_EQ(QImage::fromData(large.Body, "PNG").size(), kWebChartSizes[1]);
    EXPECT_EQ(Get(chart + "1").Body, large.Body);
}

// With a token set, only a request that carries it is served: the link's token becomes a cookie
// and leaves the address.
TEST_F(WebServerTest, TheTokenIsAsked) {
    TWebSettings s;
    s.Token = "k3y-0f-the-plant-0123";
    Serve(s);
    EXPECT_EQ(Get("/").Status, 403);
    EXPECT_EQ(Get("/view.png?w=" + RoomQuery()).Status, 403);
    EXPECT_EQ(Get("/?token=k3y-0f-the-plant-0124").Status, 403);
    EXPECT_EQ(Get("/", "Cookie: zudazu_token=k3y-0f-the-plant\r\n").Status, 403);
    const TWebReply link = Get("/workroom?token=k3y-0f-the-plant-0123&w=" + RoomQuery());
    ASSERT_EQ(link.Status, 303);
    EXPECT_EQ(link.Headers.value("location"), "/workroom?w=" + RoomQuery());
    const QByteArray cookie = link.Headers.value("set-cookie");
    EXPECT_TRUE(cookie.startsWith("zudazu_token=k3y-0f-the-plant-0123;"));
    EXPECT_TRUE(cookie.contains("HttpOnly"));
    EXPECT_TRUE(cookie.contains("SameSite=Strict"));
    EXPECT_EQ(Get("/workroom?w=" + RoomQuery(), "Cookie: a=b; zudazu_token=k3y-0f-the-plant-0123\r\n").Status,
              200);
}

// A client that sends slowly, or opens connections and sends nothing, holds them for the
// request's time only, and keeps nobody else waiting; beyond the connections' limit a new one
// is closed at once.
TEST_F(WebServerTest, SlowClientsAreCutOff) {
    TWebSettings s;
    s.RequestMs = 800;
    s.IdleMs = 800;
    s.MaxConnections = 6;
    Serve(s);
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 5; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QStringLiteral("127.0.0.1"), FPort);
        ASSERT_TRUE(idle.back()->waitForConnected(2000));
        idle.back()->write("GET / HTTP/1.1\r\nHost: x\r\n"); // and never the end of the headers
        idle.back()->flush();
    }
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Get("/").Status, 200); // the sixth connection
    EXPECT_LT(t.elapsed(), 500);
    // A seventh beyond the limit is closed without an answer while the five hang on.
    QTcpSocket extra, beside;
    beside.connectToHost(QStringLiteral("127.0.0.1"), FPort);
    ASSERT_TRUE(beside.waitForConnected(2000));
    extra.connectToHost(QStringLiteral("127.0.0.1"), FPort);
    ASSERT_TRUE(extra.waitForConnected(2000));
    extra.write(WebGet("/"));
    const TWebReply refused = ReadWebReply(extra, false, 2000);
    EXPECT_EQ(refused.Status, 0);
    EXPECT_TRUE(refused.Closed);
    // The slow ones are cut off after the request's time.
    for (auto& c : idle) {
        EXPECT_TRUE(c->state() == QAbstractSocket::UnconnectedState || c->waitForDisconnected(3000));
    }
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(Get("/").Status, 200);
}

// Several requests on one connection are answered in their order, pictures and pages alike.
TEST_F(WebServerTest, KeptAliveAnswersKeepTheirOrder) {
    Serve();
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), FPort);
    ASSERT_TRUE(s.waitForConnected(2000));
    s.write(WebGet("/view.png?w=" + RoomQuery() + "&s=3") + WebGet("/state.json") + WebGet("/nothing"));
    QByteArray rest;
    const TWebReply a = ReadWebReply(s, false, 10000, &rest);
    const TWebReply b = ReadWebReply(s, false, 10000, &rest);
    const TWebReply c = ReadWebReply(s, false, 10000, &rest);
    EXPECT_EQ(a.Headers.value("content-type"), "image/png");
    EXPECT_EQ(b.Headers.value("content-type"), "application/json");
    EXPECT_EQ(c.Status, 404);
    // A client that closes after its request has the connection closed after the answer.
    s.write(WebGet("/", "Connection: close\r\n"));
    const TWebReply last = ReadWebReply(s, false, 10000, &rest);
    EXPECT_EQ(last.Status, 200);
    EXPECT_EQ(last.Headers.value("connection"), "close");
    EXPECT_TRUE(s.state() == QAbstractSocket::UnconnectedState || s.waitForDisconnected(3000));
}

// The cache makes a picture once for all who ask meanwhile, keeps no failure, and holds no more
// than its bytes.
TEST(RenderCache, OneDrawingForManyAskersWithinItsBytes) {
    TRenderCache cache(1000, 2);
    std::atomic<int> made{0};
    const auto make = [&made] {
        ++made;
        QThread::msleep(100);
        return QByteArray(400, 'x');
    };
    int answered = 0;
    for (int i = 0; i < 20; ++i)
        cache.Get(QStringLiteral("a"), make, [&](const TRenderCache::TPicture& P, const QString&) {
            answered += P && P->size() == 400 ? 1 : 0;
        });
    ASSERT_TRUE(Until([&] { return answered == 20; }, 5000));
    EXPECT_EQ(made, 1);
    // Three more pictures: the bytes allow two.
    for (const char* key : {"b", "c", "d"}) {
        bool done = false;
        cache.Get(QString::fromLatin1(key), make,
                  [&](const TRenderCache::TPicture&, const QString&) { done = true; });
        ASSERT_TRUE(Until([&] { return done; }, 5000));
    }
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_LE(cache.Bytes(), 1000);
    EXPECT_FALSE(cache.Has(QStringLiteral("a")));
    EXPECT_TRUE(cache.Has(QStringLiteral("d")));
    // A failure is told and not kept.
    QString error;
    bool failed = false;
    cache.Get(
        QStringLiteral("e"), []() -> QByteArray { throw std::runtime_error("kein Bild"); },
        [&](const TRenderCache::TPicture& P, const QString& E) {
            failed = !P;
            error = E;
        });
    ASSERT_TRUE(Until([&] { return failed; }, 5000));
    EXPECT_EQ(error, QStringLiteral("kein Bild"));
    EXPECT_FALSE(cache.Has(QStringLiteral("e")));
}

// The [web] group of the option file, and each wrong value named.
TEST(WebSettings, FromTheOptionFile) {
    const TWebSettings d = WebSettingsFromOptions({}, QStringLiteral("zudazu.cnf"));
    EXPECT_TRUE(d.Enabled);
    EXPECT_EQ(d.Address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(d.Port, 8470);
    EXPECT_TRUE(d.Token.isEmpty());
    const TWebSettings all =
        WebSettingsFromOptions({{QStringLiteral("listen"), QStringLiteral("0.0.0.0:8080")},
                                {QStringLiteral("token"), QStringLiteral("abcdefghijklmnop")}},
                               QStringLiteral("zudazu.cnf"));
    EXPECT_EQ(all.Address, QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_EQ(all.Port, 8080);
    EXPECT_EQ(all.Token, "abcdefghijklmnop");
    EXPECT_EQ(WebSettingsFromOptions({{QStringLiteral("listen"), QStringLiteral("[::1]:9000")}},
                                     QStringLiteral("x"))
                  .Address,
              QHostAddress(QHostAddress::LocalHostIPv6));
    EXPECT_FALSE(
        WebSettingsFromOptions({{QStringLiteral("listen"), QStringLiteral("OFF")}}, QStringLiteral("x"))
            .Enabled);
    const struct {
        const char* Key;
        const char* Value;
        const char* Says;
    } wrong[] = {{"listen", "8470", "listen 应为"},
                 {"listen", "127.0.0.1:70000", "listen 应为"},
                 {"listen", "plant-pc:8470", "不是 IP 地址"},
                 {"token", "short", "太短"},
                 {"token", "abcdefghijklmnop;x", "只能由"}};
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.Value);
        try {
            WebSettingsFromOptions({{QString::fromLatin1(w.Key), QString::fromLatin1(w.Value)}},
                                   QStringLiteral("/etc/zudazu.cnf"));
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.contains(QStringLiteral("/etc/zudazu.cnf 的 [web]"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QString::fromUtf8(w.Says))) << text.toStdString();
        }
    }
}

// The one place table text becomes HTML, a URL part or a JSON string.
TEST(HtmlText, EscapesWhatCouldBeMarkup) {
    EXPECT_EQ(Html(QStringLiteral("<a href=\"x\" onclick='y'>&</a>")),
              QStringLiteral("&lt;a href=&quot;x&quot; onclick=&#39;y&#39;&gt;&amp;&lt;/a&gt;"));
    EXPECT_EQ(Html(QStringLiteral("三车间\x01\x7f\u0085") + QChar(0xd800) + QStringLiteral("\t\n😀")),
              QStringLiteral("三车间\t\n😀"));
    EXPECT_EQ(UrlPart(QStringLiteral("三 &=?#/")), QStringLiteral("%E4%B8%89%20%26%3D%3F%23%2F"));
    EXPECT_EQ(JsonString(QStringLiteral("</script>\"\\\n")),
              QStringLiteral("\"\\u003c/script\\u003e\\\"\\\\\\u000a\""));
}

// The age line: the minute of the newest sample and how old it is; amber once the feed has
// stopped, or the database cannot be read (whose words, naming its host, stay in the log).
TEST(WebPages, TheAgeTurnsAmberWhenTheFeedStops) {
    const TDateTime newest = QDateTimeToDateTime(QDateTime(QDate(2027, 1, 2), QTime(10, 0)));
    const struct {
        const char* What;
        double MinutesOld;
        const char* Error;
        bool Stale;
        const char* Says;
    } cases[] = {
        {"fresh", 1, "", false, "数据 10:00（1 分钟前）"},
        {"at the limit", 5, "", false, "数据 10:00（5 分钟前）"},
        {"stopped", 6, "", true, "数据 10:00（6 分钟前）　数据已停止"},
        {"hours old", 185, "", true, "数据 10:00（3 小时前）　数据已停止"},
        {"the database away", 1, "数据库 vrh_work（10.0.0.5:3306）查询失败：Lost connection", true,
         "数据库读不到，显示的是上次读到的"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TWebPlant plant;
        auto room = std::make_shared<TWebRoom>();
        room->Workroom = QStringLiteral("八车间");
        room->Newest = newest;
        room->Minute = newest;
        plant.Rooms.push_back(room);
        plant.ReadAt = newest + c.MinutesOld / 1440;
        plant.Error = QString::fromUtf8(c.Error);
        EXPECT_EQ(plant.Stale(*room), c.Stale);
        for (const QByteArray& page : {WorkroomPage(plant, *room, {}), OverviewPage(plant)}) {
            const QString html = QString::fromUtf8(page);
            EXPECT_EQ(html.contains(QStringLiteral("class=\"age stale\"")), c.Stale);
            EXPECT_TRUE(html.contains(QString::fromUtf8(c.Says))) << html.toStdString();
            EXPECT_FALSE(html.contains(QStringLiteral("10.0.0.5")));
        }
        const QByteArray state = StateJson(plant, room.get());
        EXPECT_TRUE(state.contains(c.Stale ? "\"stale\":true" : "\"stale\":false")) << state.toStdString();
        EXPECT_FALSE(state.contains("10.0.0.5"));
    }
}
