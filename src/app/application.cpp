#include "app/application.h"

#include "support/message_box.h"
#include "support/command_line.h"

#include <exception>

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& e) {
        ShowMessage(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowMessage(QStringLiteral("未知错误"));
    }
    return false;
}

bool TApplication::HasOption(const QString& Name) { return HasSwitch(QCoreApplication::arguments(), Name); }
