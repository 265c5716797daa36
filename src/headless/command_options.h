#pragma once
// What the program's commands without a window share: how they fail, how they read their
// options, and the application database they work on.

#include "support/date_time.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <initializer_list>

class QCommandLineParser;
class TfmDM;

namespace Command {

// Ends the command with Message (raised as Exception, printed by Failed).
[[noreturn]] void Fail(const QString& Message);
// Parses Arguments into Parser; an option it does not know fails with Unknown, whose "%1" gets
// the options' names ("colour，--size").
void Parse(QCommandLineParser& Parser, const QStringList& Arguments, const QString& Unknown);
// The application database of the settings file, opened (the ERP settings may be absent).
void OpenAppDb(TfmDM& Dm);
// The option's time, "yyyy-mm-dd hh:nn", one the program draws; fails naming the option.
QDateTime ParseTime(const QCommandLineParser& Parser, const char* Option);
// True when one of Argv's arguments is one of Options ("--render"), alone or with "=…"
// (looked at before the application object exists).
bool Asks(int Argc, char** Argv, std::initializer_list<const char*> Options);
// Fails saying that Workroom has no readings from From to To.
[[noreturn]] void FailWithoutReadings(const QString& Workroom, TDateTime From, TDateTime To);
// Prints "zudazu: <what went wrong>" to standard error; the command's exit code, 1.
int Failed(const std::exception& E);

} // namespace Command
