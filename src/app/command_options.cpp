/*
 * Helpers shared by command-line modes: Parse stops on a bad command line by raising an Exception
 * through Fail, OpenAppDb connects the application database, and Failed turns a caught exception
 * into a line on stderr and exit code 1.
 */
#include "app/command_options.h"

#include "data/dm.h"
#include "support/app_identity.h"
#include "support/exception.h"
#include "support/printable_text.h"

#include <QCommandLineParser>

#include <cstdio>

namespace Command {

void Fail(const QString& Message) {
    throw Exception(Message);
}

void Parse(QCommandLineParser& Parser, const QStringList& Arguments, const QString& Unknown) {
    if (Parser.parse(Arguments))
        return;
    const QStringList unknown = Parser.unknownOptionNames();
    // Names a and b fill the %1 of Unknown as "a，--b": the first gets no dashes here.
    Fail(unknown.isEmpty() ? QStringLiteral("命令行有误：%1").arg(Parser.errorText())
                           : Unknown.arg(unknown.join(QStringLiteral("，--"))));
}

void OpenAppDb(TfmDM& Dm) {
    InstallAppIdentity();
    Dm.ApplyConnectionSettings(&Dm.AppDB);
    Dm.AppDB.Open();
}

int Failed(const std::exception& E) {
    std::fprintf(stderr, "zudazu: %s\n", PrintableLines(QString::fromUtf8(E.what())).toUtf8().constData());
    return 1;
}

} // namespace Command
