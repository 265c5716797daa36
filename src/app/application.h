#pragma once
// The GUI application object. An error raised by an event handler never crosses Qt's event
// loop: it is caught here, written to the run log, its message shown in a modal box with one OK
// button, and the program carries on. One fault makes one box: an error raised while a box is
// already up (a timer, a redraw its focus change caused) is logged, not stacked on it.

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
    bool FShowingError = false;
};
