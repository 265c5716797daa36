#pragma once
// The GUI application object. The window's handlers report their own failures (RunReporting);
// an error that escapes one anyway never crosses Qt's event loop: it is caught here as a last
// net, logged together with the note that it got this far, reported like any other failure
// (ReportError: one box, none stacked on another), and the program carries on.

#include <QApplication>

#include <functional>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& Argc, char** Argv);

    bool notify(QObject* Receiver, QEvent* Event) override;

    // The command-line switch rule applied to this program's arguments.
    static bool HasOption(const QString& Name);

    // While set, Esc pressed in any window of the program (enabled or not) calls Handler and
    // goes no further: the way out of a wait that has disabled every window.
    static void SetEscapeHandler(std::function<void()> Handler);

private:
    static std::function<void()>& EscapeHandler();
};
