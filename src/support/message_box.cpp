#include "support/message_box.h"

#include "support/app_identity.h"

#include <QApplication>
#include <QMessageBox>

namespace {
std::function<void(const QString&)>& Handler() {
    static std::function<void(const QString&)> handler;
    return handler;
}
} // namespace

void ShowMessage(const QString& Text) {
    if (Handler()) {
        Handler()(Text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, GetApplicationName(), Text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // Texts may come from the database (a version, a server's error): never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void SetMessageBoxHandler(std::function<void(const QString& Text)> Handler_) {
    Handler() = std::move(Handler_);
}
