#pragma once
// The GUI application object. An error raised by an event handler never crosses Qt's event
// loop: it is caught here, its message shown in a modal box with one OK button, and the
// program carries on.

#include <QApplication>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& Argc, char** Argv);

    bool notify(QObject* Receiver, QEvent* Event) override;

    // The command-line switch rule applied to this program's arguments.
    static bool HasOption(const QString& Name);
};
