// The web view as people away from the floor PCs see it: the plant service against a server of
// the test's own holding the demo plant, and headless Chromium as a phone (390 x 844) and as an
// office screen (1920 x 1080). The numbers on the pages are checked against the samples
// themselves, and the pictures against the view renderer's own render of the same minute.
#include "common/own_server.h"
#include "common/until.h"
#include "devtools.h"
#include "test_paths.h"
#include "view/view_renderer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString kRoom = QStringLiteral("三车间");

class WebBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZUDAZU_SKIP_WITHOUT_OWN_SERVER();
        if (TBrowser::Program().isEmpty())
            GTEST_SKIP() << "needs Chromium (Debian's chromium package)";
        admin = std::make_unique<TAdminDb>(server.Db);
        // The demo plant's last hour up to three minutes ago: a minute can come after it.
        const QDateTime now = QDateTime::currentDateTime();
        last = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())).addSecs(-180);
        Fill({QStringLiteral("--days"), QStringLiteral("0.05")}, last, false);
        ASSERT_FALSE(HasFatalFailure());
        StartService();
    }
    void TearDown() override {
        if (service.state() != QProcess::NotRunning) {
            service.terminate();
            if (!service.waitForFinished(10000))
                service.kill();
        }
    }
    void Fill(QStringList Args, const QDateTime& To, bool Append) {
        Args << QStringLiteral("--to") << To.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        QStringList all{QStringLiteral(ZUDAZU_TEST_SOURCE_DIR "/../tools/fill_plant.sh")};
        if (Append)
            all << QStringLiteral("--append");
        all << server.Dir() << QStringLiteral(ZUDAZU_PLANT_GENERATOR) << Args;
        QProcess fill;
        fill.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fill.start(QStringLiteral("/bin/bash"), all);
        ASSERT_TRUE(fill.waitForFinished(120000));
        ASSERT_EQ(fill.exitCode(), 0);
    }
    void StartService() {
        const QString dir = home.path() + QStringLiteral("/data/Varnholt/zudazu/");
        QDir().mkpath(dir);
        server.Db.WriteOptionFile(dir + QStringLiteral("zudazu.cnf"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.remove(QStringLiteral("DISPLAY"));
        service.setProcessEnvironment(env);
        service.start(QStringLiteral(ZUDAZU_EXECUTABLE), {QStringLiteral("--serve")});
        ASSERT_TRUE(service.waitForStarted());
        QByteArray said;
        ASSERT_TRUE(Until(
            [&] {
                said += service.readAllStandardOutput();
                const auto m = QRegularExpression(QStringLiteral("网页：http://127\\.0\\.0\\.1:(\\d+)/"))
                                   .match(QString::fromUtf8(said));
                if (m.hasMatch())
                    port = m.captured(1).toUShort();
                return port != 0 || service.state() == QProcess::NotRunning;
            },
            30000))
            << said.toStdString() << service.readAllStandardError().toStdString();
        ASSERT_NE(port, 0) << said.toStdString();
        base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        // The service's first read of the plant is in.
        ASSERT_TRUE(
            Until([&] { return WebRequest(port, WebGet("/")).Body.contains("class=\"room\""); }, 30000));
    }
    // The workroom's machines with the server's averages of the twenty minutes around Minute,
    // computed from the samples here: the highest and lowest temperature and relative humidity
    // among the machines with a plausible reading of their own (0 % is no humidity reading).
    struct TExpected {
        QString HotMachine, ColdMachine, WetMachine, DryMachine;
        double Hot = 0, Cold = 0, Wet = 0, Dry = 0;
    };
    TExpected FromSamples(const QStringList& Machines, const QDateTime& Minute) {
        QStringList quoted;
        for (const QString& m : Machines)
            quoted << QLatin1Char('\'') + m + QLatin1Char('\'');
        // (A sample of 0 ℃ is a sensor without a reading: the plant's readings leave it out.)
        const QString window =
            QStringLiteral("rec_time between '%1' and '%2' and temperature <> 0 and machine_num in (%3)")
                .arg(Minute.addSecs(-600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                     Minute.addSecs(600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                     quoted.join(QLatin1Char(',')));
        const auto pick = [&](const char* Column, const char* Order, QString& Machine, double& Value) {
            const QString row = admin->Scalar(
                QStringLiteral("select concat(machine_num, ' ', avg(%1)) from machine_running_rec where %2 "
                               "group by machine_num having avg(RH) > 0 and avg(RH) <= 100 and "
                               "avg(temperature) between -40 and 90 order by avg(%1) %3 limit 1")
                    .arg(QString::fromLatin1(Column), window, QString::fromLatin1(Order)));
            Machine = row.section(QLatin1Char(' '), 0, 0);
            Value = row.section(QLatin1Char(' '), 1, 1).toDouble();
        };
        TExpected e;
        pick("temperature", "desc", e.HotMachine, e.Hot);
        pick("temperature", "asc", e.ColdMachine, e.Cold);
        pick("RH", "desc", e.WetMachine, e.Wet);
        pick("RH", "asc", e.DryMachine, e.Dry);
        return e;
    }
    // The page's extremes table: what, machine, value.
    QJsonArray Extremes(TBrowser& B) {
        return B
            .Eval(QStringLiteral("[...document.querySelectorAll('table.extremes tr')].map(r => "
                                 "[...r.cells].map(c => c.textContent))"))
            .toArray();
    }
    void ExpectExtremesFromSamples(TBrowser& B) {
        const QStringList machines =
            B.Eval(QStringLiteral(
                       "[...document.querySelectorAll('details .machines a')].map(a => a.textContent)"))
                .toVariant()
                .toStringList();
        ASSERT_EQ(machines.size(), 120);
        const QDateTime minute = QDateTime::fromString(
            B.Eval(QStringLiteral("document.querySelector('h1 small').textContent")).toString(),
            QStringLiteral("yyyy-MM-dd HH:mm"));
        ASSERT_TRUE(minute.isValid());
        const TExpected e = FromSamples(machines, minute);
        const QJsonArray rows = Extremes(B);
        ASSERT_EQ(rows.size(), 6);
        const struct {
            int Row;
            QString Machine;
            double Value;
        } expected[] = {{0, e.HotMachine, e.Hot},
                        {1, e.ColdMachine, e.Cold},
                        {2, e.WetMachine, e.Wet},
                        {3, e.DryMachine, e.Dry}};
        for (const auto& x : expected) {
            const QJsonArray row = rows[x.Row].toArray();
            SCOPED_TRACE(row[0].toString().toStdString());
            EXPECT_EQ(row[1].toString(), x.Machine);
            // The page rounds to two places (one for humidity).
            const double shown =
                row[2].toString().remove(QRegularExpression(QStringLiteral("[^0-9.]"))).toDouble();
            EXPECT_NEAR(shown, x.Value, x.Row < 2 ? 0.006 : 0.06);
        }
    }

    TOwnServer server;
    std::unique_ptr<TAdminDb> admin;
    QTemporaryDir home;
    QProcess service;
    QDateTime last;
    quint16 port = 0;
    QString base;
};

// Keeps the browser's screenshot as web-shots/Name in the tests' build folder, for a look; its
// bytes.
QByteArray SaveShot(TBrowser& B, const QString& Name) {
    QDir().mkpath(QStringLiteral("web-shots"));
    const QByteArray shot = B.Screenshot();
    QFile f(QStringLiteral("web-shots/") + Name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(shot);
    return shot;
}

} // namespace

// On a phone: the overview shows the seven workrooms; a tap on 三车间 shows its fields and its
// extremes, which are the samples' own, within 2 s; a new minute of samples reaches the open page
// by itself; a tap on a machine in the picture opens its page.
TEST_F(WebBrowserTest, APhoneSeesThePlantAndFollowsANewMinute) {
    ASSERT_FALSE(HasFatalFailure());
    TBrowser b;
    ASSERT_TRUE(b.Ready());
    b.Screen(390, 844, 3, true);
    b.Call(QStringLiteral("Page.enable"));
    QElapsedTimer t;
    t.start();
    b.Navigate(base + QStringLiteral("/"));
    ASSERT_TRUE(
        b.WaitFor(QStringLiteral("document.readyState === 'complete' && [...document.images].length > 0 && "
                                 "[...document.images].every(i => i.complete && i.naturalWidth > 0)"),
                  10000));
    const qint64 overviewMs = t.elapsed();
    EXPECT_LT(overviewMs, 2000);
    QStringList rooms =
        b.Eval(QStringLiteral("[...document.querySelectorAll('.room h2')].map(h => h.textContent)"))
            .toVariant()
            .toStringList();
    QStringList planned = admin
                              ->Scalar(QStringLiteral(
                                  "select group_concat(distinct workroom separator '|') from workroom_plans"))
                              .split(QLatin1Char('|'));
    planned << kRoom;
    rooms.sort();
    planned.sort();
    EXPECT_EQ(rooms, planned);
    EXPECT_EQ(rooms.size(), 7);
    SaveShot(b, QStringLiteral("phone-overview.png"));

    // The tap: the card of 三车间 brought into view, tapped in its middle.
    const QJsonArray at =
        b.Eval(QStringLiteral("(() => { const a = [...document.querySelectorAll('.room')]"
                              ".find(r => r.querySelector('h2').textContent === '三车间');"
                              " a.scrollIntoView({block: 'center'}); const r = a.getBoundingClientRect();"
                              " return [r.left + r.width / 2, r.top + r.height / 2]; })()"))
            .toArray();
    ASSERT_EQ(at.size(), 2);
    t.restart();
    b.Tap(at[0].toDouble(), at[1].toDouble());
    ASSERT_TRUE(
        b.WaitFor(QStringLiteral("location.pathname === '/workroom' && document.readyState === 'complete' && "
                                 "document.getElementById('view').complete && "
                                 "document.getElementById('view').naturalWidth > 0"),
                  10000));
    const qint64 tapMs = t.elapsed();
    EXPECT_LT(tapMs, 2000);
    EXPECT_EQ(b.Eval(QStringLiteral("document.querySelector('h1').firstChild.textContent.trim()")).toString(),
              kRoom);
    // A phone of three device pixels to the CSS pixel is given the size class of its width.
    EXPECT_TRUE(b.Eval(QStringLiteral("document.getElementById('view').currentSrc"))
                    .toString()
                    .contains(QStringLiteral("s=2")));
    ExpectExtremesFromSamples(b);
    SaveShot(b, QStringLiteral("phone-workroom.png"));
    std::printf("overview loaded in %lld ms, 三车间 after the tap in %lld ms\n", overviewMs, tapMs);

    // A new minute of samples: the open page shows it without a reload by the user.
    const QString before =
        b.Eval(QStringLiteral("document.querySelector('h1 small').textContent")).toString();
    EXPECT_EQ(before, last.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    ASSERT_TRUE(b.Eval(QStringLiteral("window.notReloaded = true")).toBool());
    const QDateTime next = last.addSecs(60);
    Fill({QStringLiteral("--days"), QStringLiteral("0.0007")}, next, true);
    t.restart();
    const QString expected = next.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_TRUE(b.WaitFor(QStringLiteral("document.querySelector('h1 small').textContent === '%1' && "
                                         "document.getElementById('view').currentSrc.includes('t=%2')")
                              .arg(expected, next.toString(QStringLiteral("yyyyMMddhhmm"))),
                          60000))
        << "the page still shows "
        << b.Eval(QStringLiteral("document.querySelector('h1 small').textContent")).toString().toStdString();
    std::printf("the new minute was on the open page %lld ms after its samples\n", t.elapsed());
    EXPECT_TRUE(b.Eval(QStringLiteral("window.notReloaded === true")).toBool()) << "the page was reloaded";
    ExpectExtremesFromSamples(b);

    // A tap on the hottest machine in the picture opens its page, with its chart.
    const QJsonArray dot =
        b.Eval(QStringLiteral(
                   "(() => { const img = document.getElementById('view');"
                   " const s = new URL(img.currentSrc).searchParams.get('s');"
                   " const hot = document.querySelector('table.extremes tr td:nth-child(2)').textContent;"
                   " const c = JSON.parse(document.getElementById('dots').textContent)[s];"
                   " const d = c[1].find(d => d[2] === hot);"
                   " img.scrollIntoView({block: 'center'}); const r = img.getBoundingClientRect();"
                   " return [r.left + d[0] * r.width / c[0], r.top + d[1] * r.width / c[0], hot]; })()"))
            .toArray();
    ASSERT_EQ(dot.size(), 3);
    t.restart();
    b.Tap(dot[0].toDouble(), dot[1].toDouble());
    ASSERT_TRUE(
        b.WaitFor(QStringLiteral("location.pathname === '/machine' && document.readyState === 'complete' && "
                                 "document.getElementById('chart').complete && "
                                 "document.getElementById('chart').naturalWidth > 0"),
                  10000));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(b.Eval(QStringLiteral("new URLSearchParams(location.search).get('m')")).toString(),
              dot[2].toString());
    // A phone of three device pixels to the CSS pixel takes the sharper of the two charts.
    EXPECT_TRUE(b.Eval(QStringLiteral("document.getElementById('chart').currentSrc"))
                    .toString()
                    .endsWith(QStringLiteral("&s=1")));
    SaveShot(b, QStringLiteral("phone-machine.png"));
}

// On an office screen: the workroom's picture is the view renderer's own render of that minute,
// pixel for pixel in its fields, and the screenshot shows those pixels.
TEST_F(WebBrowserTest, AnOfficeScreenShowsTheRenderersFields) {
    ASSERT_FALSE(HasFatalFailure());
    TBrowser b;
    ASSERT_TRUE(b.Ready());
    b.Screen(1920, 1080, 1, false);
    b.Call(QStringLiteral("Page.enable"));
    b.Navigate(base + QStringLiteral("/workroom?w=%E4%B8%89%E8%BD%A6%E9%97%B4"));
    ASSERT_TRUE(
        b.WaitFor(QStringLiteral("document.readyState === 'complete' && document.getElementById('view') && "
                                 "document.getElementById('view').complete && "
                                 "document.getElementById('view').naturalWidth > 0"),
                  10000));
    const QString src = b.Eval(QStringLiteral("document.getElementById('view').currentSrc")).toString();
    EXPECT_TRUE(src.contains(QStringLiteral("s=3"))) << src.toStdString();
    // The picture the browser was given.
    const QUrl url(src);
    const TWebReply served = WebRequest(port, WebGet(url.path(QUrl::FullyEncoded).toLatin1() + '?' +
                                                     url.query(QUrl::FullyEncoded).toLatin1()));
    ASSERT_EQ(served.Status, 200);
    const QImage web = QImage::fromData(served.Body, "PNG").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(web.isNull());

    // The renderer's own render of the minute at the picture's field size.
    const QString minute =
        b.Eval(QStringLiteral("document.querySelector('h1 small').textContent")).toString();
    const int fieldWidth = (web.width() - 1) / 2;
    const int top = ViewFieldsTop();
    QTemporaryDir out;
    QProcess render;
    QProcessEnvironment env = service.processEnvironment();
    render.setProcessEnvironment(env);
    render.setProcessChannelMode(QProcess::ForwardedChannels);
    render.start(QStringLiteral(ZUDAZU_EXECUTABLE),
                 {QStringLiteral("--render=") + out.path() + QStringLiteral("/r.png"),
                  QStringLiteral("--workroom=") + kRoom, QStringLiteral("--time=") + minute,
                  QStringLiteral("--size=%1x%2").arg(fieldWidth).arg(web.height() - top)});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0);
    const QImage own = QImage(out.path() + QStringLiteral("/r.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(own.size(), web.size());
    qint64 differ = 0, cells = 0;
    for (int y = top; y < web.height(); ++y)
        for (int x = 0; x < web.width(); ++x, ++cells)
            differ += web.pixel(x, y) != own.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differ, 0) << "of " << cells << " field pixels";

    // The screenshot: the picture as shown, scaled to its place on the page, against the
    // renderer's pixels scaled the same.
    const QByteArray shot = SaveShot(b, QStringLiteral("office-workroom.png"));
    const QJsonArray r =
        b.Eval(QStringLiteral("(() => { const r = document.getElementById('view').getBoundingClientRect();"
                              " return [r.left, r.top, r.width, r.height]; })()"))
            .toArray();
    const QImage screen = QImage::fromData(shot, "PNG").convertToFormat(QImage::Format_RGB32);
    const double scale = r[2].toDouble() / web.width();
    const QImage scaled = own.scaled(qRound(web.width() * scale), qRound(web.height() * scale),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The temperature field's middle band of rows on the screen (below the picture's top, within the
    // viewport).
    const int x0 = qRound(r[0].toDouble()), y0 = qRound(r[1].toDouble());
    double sum = 0;
    qint64 n = 0;
    for (int y = qRound(top * scale) + 10; y < scaled.height() - 10 && y0 + y < screen.height(); y += 3)
        for (int x = 10; x < scaled.width() - 10; x += 3) {
            const QRgb a = screen.pixel(x0 + x, y0 + y), c = scaled.pixel(x, y);
            sum +=
                std::abs(qRed(a) - qRed(c)) + std::abs(qGreen(a) - qGreen(c)) + std::abs(qBlue(a) - qBlue(c));
            ++n;
        }
    ASSERT_GT(n, 10000);
    EXPECT_LT(sum / n / 3, 4.0) << "mean difference per channel of " << n << " pixels";
    ExpectExtremesFromSamples(b);
}
