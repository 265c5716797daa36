/*
 * Events pass through notify, which gives a pressed Esc to the installed handler, if there is one,
 * and delivers the rest inside a catch-all that turns an escaped exception into a log entry, a
 * report and a false result.
 */
#include "app/application.h"

#include "support/command_line.h"
#include "support/message_box.h"
#include "support/run_log.h"

#include <QKeyEvent>

#include <exception>

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress && EscapeHandler() &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
        // Called through a copy, so a handler that clears or replaces itself with SetEscapeHandler
        // does not destroy the function still running.
        const std::function<void()> handler = EscapeHandler();
        handler();
        return true;
    }
    QString message;
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("未知错误");
    }
    // A handler that should have reported this itself: the log says where it surfaced.
    LogError(
        QStringLiteral("事件处理中未处理的错误到达了程序的最后一道防线（%1，事件 %2）")
            .arg(Receiver ? QString::fromLatin1(Receiver->metaObject()->className()) : QStringLiteral("?"))
            .arg(static_cast<int>(Event->type())));
    ReportError(message);
    return false;
}

std::function<void()>& TApplication::EscapeHandler() {
    // Built on first use, so a handler can be set before the application object exists.
    static std::function<void()> handler;
    return handler;
}

void TApplication::SetEscapeHandler(std::function<void()> Handler) {
    EscapeHandler() = std::move(Handler);
}

bool TApplication::HasOption(const QString& Name) {
    return HasSwitch(QCoreApplication::arguments(), Name);
}
