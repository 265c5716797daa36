/*
 * Brings messages to the user by one of three ways: an installed handler, standard error when
 * there is no display, or a modal box. AskToRetry makes the same choice but needs an answer back.
 * ReportError logs first and then shows at most one box at a time, and RunReporting turns
 * exceptions into such reports.
 */
#include "support/message_box.h"

#include "support/app_identity.h"
#include "support/console_text.h"
#include "support/printable_text.h"
#include "support/run_log.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>

#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace {
std::function<void(const QString&)>& Handler() {
    static std::function<void(const QString&)> handler;
    return handler;
}

// Without a display no one could answer a box.
bool NoOneToAnswer() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}
} // namespace

void ShowMessage(const QString& Text) {
    if (Handler()) {
        Handler()(Text);
        return;
    }
    // The message goes to standard error and the program ends with a failure.
    if (NoOneToAnswer()) {
        ConsolePrintf(stderr, "zudazu: %s\n", PrintableLines(Text).toUtf8().constData());
        std::fflush(stderr);
        // This only asks the event loop to end; control still returns to the caller, which must
        // cope with going on.
        QCoreApplication::exit(1);
        return;
    }
    MakeMessageBox(Text)->exec();
}

namespace {
std::function<bool(const QString&)>& RetryAnswer() {
    static std::function<bool(const QString&)> answer;
    return answer;
}
} // namespace

QString ShiftMessage(const QString& Sentence, const QString& Cause) {
    QString text = Sentence;
    if (!Cause.isEmpty())
        text += QStringLiteral("\n\n") + Cause;
    // The name is empty while no run log is open, and the text then ends without the log's place.
    const QString log = RunLogFileName();
    if (!log.isEmpty())
        text += QStringLiteral("\n\n程序日志：") + QDir::toNativeSeparators(log);
    return text;
}

void SetRetryAnswer(std::function<bool(const QString& Text)> Answer) {
    RetryAnswer() = std::move(Answer);
}

bool AskToRetry(const QString& Text) {
    if (Handler() || NoOneToAnswer()) {
        ShowMessage(Text);
        // False unless both a message handler and a retry answer are set; without a display, a
        // retry answer alone is not asked.
        return Handler() && RetryAnswer() && RetryAnswer()(Text);
    }
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(Text);
    // Takes away the OK button MakeMessageBox put in, so that only the two choices below remain.
    box->setStandardButtons(QMessageBox::NoButton);
    QPushButton* retry = box->addButton(QStringLiteral("重试"), QMessageBox::AcceptRole);
    // As the only button with the reject role it is also what Escape or closing the box stands
    // for, so neither counts as a retry.
    box->addButton(QStringLiteral("退出"), QMessageBox::RejectRole);
    box->setDefaultButton(retry);
    box->exec();
    return box->clickedButton() == retry;
}

std::unique_ptr<QMessageBox> MakeMessageBox(const QString& Text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, GetApplicationName(), Text, QMessageBox::Ok,
                                             QApplication::activeWindow());
    // Texts may come from the database (a version, a server's error): never read as markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

void SetMessageBoxHandler(std::function<void(const QString& Text)> Handler_) {
    Handler() = std::move(Handler_);
}

void ReportError(const QString& Message) {
    ReportError(Message, QString());
}

void ReportError(const QString& Message, const QString& Box) {
    // The box runs an event loop of its own, so another handler can fail and get here while it is
    // still up.
    static bool showing = false;
    const QString text = Message.isEmpty() ? QStringLiteral("未知错误") : Message;
    LogError(text);
    if (showing)
        return;
    showing = true;
    // Clears the flag on every way out, also when ShowMessage throws; otherwise later failures
    // would never show a box again.
    struct TDone {
        ~TDone() { showing = false; }
    } done;
    ShowMessage(Box.isEmpty() ? text : Box);
}

void RunReporting(const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportError(QStringLiteral("未知错误"));
    }
}
