#include "headless/command_options.h"

#include "data/dm.h"
#include "support/app_identity.h"
#include "support/console_text.h"
#include "support/date_time.h"
#include "support/exception.h"
#include "support/printable_text.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstring>

namespace Command {

void Fail(const QString& Message) {
    throw Exception(Message);
}

void Parse(QCommandLineParser& Parser, const QStringList& Arguments, const QString& Unknown) {
    if (Parser.parse(Arguments))
        return;
    const QStringList unknown = Parser.unknownOptionNames();
    Fail(unknown.isEmpty() ? QStringLiteral("命令行有误：%1").arg(Parser.errorText())
                           : Unknown.arg(unknown.join(QStringLiteral("，--"))));
}

void OpenAppDb(TfmDM& Dm) {
    InstallAppIdentity();
    Dm.ApplyConnectionSettings(&Dm.AppDB);
    Dm.AppDB.Open();
}

QDateTime ParseTime(const QCommandLineParser& Parser, const char* Option) {
    const QString text = Parser.value(QString::fromLatin1(Option));
    const QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm"));
    if (!when.isValid())
        Fail(QStringLiteral("--%1 应为 yyyy-mm-dd hh:nn，而不是 %2").arg(QString::fromLatin1(Option), text));
    if (const QString refusal = DrawableTimeRefusal(when); !refusal.isEmpty())
        Fail(QStringLiteral("--%1：%2").arg(QString::fromLatin1(Option), refusal));
    return when;
}

bool Asks(int Argc, char** Argv, std::initializer_list<const char*> Options) {
    for (int i = 1; i < Argc; ++i)
        for (const char* option : Options) {
            const size_t n = std::strlen(option);
            if (std::strncmp(Argv[i], option, n) == 0 && (Argv[i][n] == '=' || Argv[i][n] == '\0'))
                return true;
        }
    return false;
}

void FailWithoutReadings(const QString& Workroom, TDateTime From, TDateTime To) {
    Fail(QStringLiteral("车间 %1 在 %2 到 %3 之间没有温湿度数据")
             .arg(PrintableText(Workroom),
                  DateTimeToQDateTime(From).toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                  DateTimeToQDateTime(To).toString(QStringLiteral("yyyy-MM-dd hh:mm"))));
}

int Failed(const std::exception& E) {
    ConsolePrintf(stderr, "zudazu: %s\n", PrintableLines(QString::fromUtf8(E.what())).toUtf8().constData());
    return 1;
}

} // namespace Command
