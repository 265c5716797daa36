#pragma once
// What the program's commands without a window share: how they fail, how they read their
// options, and the application database they work on.

#include "support/date_time.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <initializer_list>
#include <span>

class QCommandLineParser;
class TfmDM;

namespace Command {

// The modes of the program that take options.
enum TMode : unsigned {
    kWindow = 1,  // the window: switches read by HasSwitch
    kRender = 2,  // --render, --history
    kPlan = 4,    // --import-plan, --export-plan
    kReport = 8,  // --report
    kServe = 16,  // --serve
    kRoster = 32, // --roster, --contact, --shift
    kShift = 64,  // --note, --notes, --remove-note, --handover, --sign
};

// One option of the program's command line: its name (without "--"), its value's name (null for
// a switch), its default (null for none), what --help says of it, and the modes that take it.
struct TOption {
    const char* Name;
    const char* Value;
    const char* Default;
    const char* Help;
    unsigned Modes;
};
// Every option, in the order --help lists them: the one table the parsers and --help read.
std::span<const TOption> Options();
// Adds the options Mode takes to Parser.
void AddOptions(QCommandLineParser& Parser, TMode Mode);
// --help's list of the options: "  --name=值   what it does", one line each.
QString OptionsHelp();

// Ends the command with Message (raised as Exception, printed by Failed).
[[noreturn]] void Fail(const QString& Message);
// Parses Arguments into Parser; an option it does not know fails with Unknown, whose "%1" gets
// the options' names ("colour，--size").
void Parse(QCommandLineParser& Parser, const QStringList& Arguments, const QString& Unknown);
// The application database of the settings file, opened (the ERP settings may be absent), with
// the server's clock read as the plant's (a difference beyond a minute told on the console).
void OpenAppDb(TfmDM& Dm);
// The option's time, "yyyy-mm-dd hh:nn", one the program draws; fails naming the option.
QDateTime ParseTime(const QCommandLineParser& Parser, const char* Option);
// True when one of Argv's arguments is one of Options ("--render"), alone or with "=…"
// (looked at before the application object exists).
bool Asks(int Argc, char** Argv, std::initializer_list<const char*> Options);
// Fails saying that Workroom has no readings from From to To.
[[noreturn]] void FailWithoutReadings(const QString& Workroom, TDateTime From, TDateTime To);
// Prints Text and a line break to standard output, its control characters escaped (line breaks
// kept), at once.
void Say(const QString& Text);
// Prints "zudazu: <what went wrong>" to standard error; the command's exit code, 1.
int Failed(const std::exception& E);

} // namespace Command
