#include "headless/serve_command.h"

#include "data/db_settings.h"
#include "data/dm.h"
#include "headless/command_options.h"
#include "plantdb/alarm_store.h"
#include "plantdb/roster_store.h"
#include "service/delivery.h"
#include "service/plant_service.h"
#include "support/app_cfg.h"
#include "support/app_identity.h"
#include "support/console_text.h"
#include "support/exception.h"
#include "support/plant_clock.h"
#include "support/printable_text.h"
#include "support/run_log.h"
#include "web/web_feed.h"
#include "web/web_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> gEnd{false};

void AskToEnd(int) {
    gEnd = true;
}

// A drill's clock: ZUDAZU_SERVICE_CLOCK="yyyy-MM-dd hh:mm,RATE" runs the watch's minutes from
// that time at RATE times real speed (a simulated hour in a minute at 60); the lease keeps the
// server's real clock.
std::function<TDateTime()> DrillClock() {
    const QString text = qEnvironmentVariable("ZUDAZU_SERVICE_CLOCK");
    if (text.isEmpty())
        return nullptr;
    const QDateTime start = QDateTime::fromString(text.section(QLatin1Char(','), 0, 0).trimmed(),
                                                  QStringLiteral("yyyy-MM-dd hh:mm"));
    bool ok = false;
    const double rate = text.section(QLatin1Char(','), 1, 1).toDouble(&ok);
    if (!start.isValid() || !ok || rate <= 0)
        throw Exception(
            QStringLiteral("ZUDAZU_SERVICE_CLOCK 应为 “yyyy-mm-dd hh:nn,倍速”，而不是 %1").arg(text));
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    const TDateTime from = QDateTimeToDateTime(start);
    LogWarning(QStringLiteral("演练时钟：从 %1 起，%2 倍速")
                   .arg(start.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                   .arg(rate));
    return
        [elapsed, from, rate] { return from + rate * static_cast<double>(elapsed->elapsed()) / 86400000.0; };
}

} // namespace

bool IsServeCommandLine(int Argc, char** Argv) {
    return Command::Asks(Argc, Argv, {"--serve"});
}

int RunServeCommand(const QStringList& Arguments) {
    try {
        QCommandLineParser parser;
        Command::AddOptions(parser, Command::kServe);
        Command::Parse(parser, Arguments, QStringLiteral("--serve 不能与 --%1 同用"));
        TRunLogLifetime log(QStringLiteral("service.log"));
        TAppConfigLifetime settings;
        std::signal(SIGTERM, AskToEnd);
        std::signal(SIGINT, AskToEnd);
        TPlantService::TSettings serviceSettings;
        serviceSettings.Clock = DrillClock();
        const QString holder = QStringLiteral("%1/%2/%3")
                                   .arg(QSysInfo::machineHostName())
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        ConsolePrintf(stdout, "%s\n",
                      QStringLiteral("zudazu 全厂报警服务 %1 启动，日志：%2")
                          .arg(holder, RunLogFileName())
                          .toUtf8()
                          .constData());
        std::fflush(stdout);
        TfmDM dm;
        // Settings that cannot be read end the start at once, with what is wrong.
        InstallAppIdentity();
        dm.ApplyConnectionSettings(&dm.AppDB);
        // The mail server is in the option file beside the database's logins ([mail]): its
        // password is a secret too. Without the group no mail goes; web hooks go all the same.
        TNotifier::TSettings messages;
        const TOptionGroups options = ReadOptionFile();
        messages.Mail = MailServerFromOptions(options.value(QStringLiteral("mail")),
                                              QDir::toNativeSeparators(DbConfigFile()));
        messages.Times = TEscalationTimes::FromSettings();
        if (!messages.Mail.Configured())
            LogInfo(QStringLiteral("设置文件中没有 [mail]：报警消息只经钩子发出，不发邮件"));
        else if (messages.Mail.Security == TMailSecurity::None)
            LogWarning(QStringLiteral("邮件服务器 %1 不加密（[mail] security=none）：只应用于本机的中转")
                           .arg(messages.Mail.Host));
        serviceSettings.Messages = messages;
        // The web view's address and token are in the option file too ([web]).
        const TWebSettings webSettings = WebSettingsFromOptions(options.value(QStringLiteral("web")),
                                                                QDir::toNativeSeparators(DbConfigFile()));
        // An unreachable server at the start is waited for: logged once, tried every 10 s.
        for (bool told = false;;) {
            try {
                Command::OpenAppDb(dm);
                if (told)
                    LogInfo(QStringLiteral("数据库已连上"));
                break;
            } catch (const std::exception& e) {
                // A login the server refuses is no outage: the settings need mending.
                if (TfmDM::LoginRefused(e))
                    throw;
                if (!told) {
                    LogError(QStringLiteral("全厂报警服务连不上数据库（每 10 秒重试）：%1")
                                 .arg(QString::fromUtf8(e.what())));
                    ConsolePrintf(stderr, "zudazu: %s\n",
                                  PrintableLines(QString::fromUtf8(e.what())).toUtf8().constData());
                }
                told = true;
                dm.AppDB.Close();
                for (int i = 0; i < 100 && !gEnd; ++i)
                    QThread::msleep(100);
                if (gEnd)
                    return 0;
            }
        }
        // Tables that cannot be made (a login without the right to) end the start, saying what to run.
        try {
            AlarmStore::CreateTables(dm.AppDBTran);
            ServiceLease::CreateTable(dm.AppDBTran);
            RosterStore::CreateServiceTables(dm.AppDBTran);
        } catch (const std::exception& e) {
            LogError(QStringLiteral("无法建立报警表：%1").arg(QString::fromUtf8(e.what())));
            Command::Fail(
                QStringLiteral(
                    "无法建立报警表（%1）：请数据库管理员执行 tools/schema.sql 中 climate_ 开头的各表，"
                    "或给本服务的登录建表权限")
                    .arg(QString::fromUtf8(e.what())));
        }
        // The web view: its own reading of the plant on a connection of its own, and the server
        // on its own thread. One that cannot listen (the port taken) is said and left out: the
        // alarms are watched all the same.
        std::unique_ptr<TWebFeed> webFeed;
        std::unique_ptr<TWebService> web;
        if (webSettings.Enabled) {
            TWebFeed::TSettings feedSettings;
            feedSettings.StaleMinutes = StaleFeedMinutes();
            webFeed = std::make_unique<TWebFeed>(dm.AppDB, feedSettings);
            web = std::make_unique<TWebService>(webSettings, *webFeed);
            try {
                const quint16 port = web->Start();
                webFeed->Start();
                const QString address = webSettings.Address.protocol() == QAbstractSocket::IPv6Protocol
                                            ? QStringLiteral("[%1]").arg(webSettings.Address.toString())
                                            : webSettings.Address.toString();
                const QString text =
                    QStringLiteral("网页：http://%1:%2/%3")
                        .arg(address)
                        .arg(port)
                        .arg(webSettings.Token.isEmpty() ? QString() : QStringLiteral("（需要访问口令）"));
                LogInfo(text);
                ConsolePrintf(stdout, "%s\n", text.toUtf8().constData());
                std::fflush(stdout);
            } catch (const std::exception& e) {
                LogError(QString::fromUtf8(e.what()));
                ConsolePrintf(stderr, "zudazu: %s\n",
                              PrintableLines(QString::fromUtf8(e.what())).toUtf8().constData());
                web.reset();
                webFeed.reset();
            }
        }
        TPlantService service(dm.AppDBTran, holder, serviceSettings);
        QTimer endCheck;
        QObject::connect(&endCheck, &QTimer::timeout, [&] {
            if (gEnd)
                QCoreApplication::quit();
        });
        endCheck.start(200);
        service.Start();
        QCoreApplication::exec();
        service.Stop();
        web.reset();
        return 0;
    } catch (const std::exception& e) {
        return Command::Failed(e);
    }
}
