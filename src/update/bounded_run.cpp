#include "update/bounded_run.h"

#include "data/progress_view.h"
#include "sql/mysql_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QThread>

#include <exception>
#include <memory>

void TBoundedRun::RequestStop(TRunStop Why) {
    TRunStop none = TRunStop::None;
    if (FStop.compare_exchange_strong(none, Why) && Cancel)
        Cancel();
}

QString TBoundedRun::StopText() const {
    switch (FStop.load()) {
    case TRunStop::User:
        return QStringLiteral("已取消");
    case TRunStop::Deadline:
        return QStringLiteral("超过 %1 秒的时限，已停止").arg(FDeadlineMs / 1000);
    case TRunStop::Ending:
        return QStringLiteral("程序正在结束，已停止");
    case TRunStop::None:
        break;
    }
    return QString();
}

void TBoundedRun::CheckCancelled() const {
    if (!Cancelled())
        return;
    throw ERunCancelled(StopText(), FStop);
}

void TBoundedRun::Run(const std::function<void(TBoundedRun& Run)>& Work, TProgressView* Progress) {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    QElapsedTimer clock;
    clock.start();
    // A thread of Qt's own: the work uses Qt's files and strings, and a thread Qt did not start
    // would be adopted and watched by Qt (on Windows, by a watcher thread of its own).
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        MySqlThreadInit();
        try {
            Work(*this);
        } catch (...) {
            failure = std::current_exception();
        }
        MySqlThreadEnd();
        done = true;
    }));
    worker->start();
    if (Progress)
        Progress->SetCancel([this] { RequestStop(TRunStop::User); });
    {
        // The loop wakes a few times a second: the bar, the deadline and the work's end.
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (Progress && FPercent >= 0)
                Progress->SetProgress(FPercent);
            if (!Cancelled() && clock.elapsed() > FDeadlineMs)
                RequestStop(TRunStop::Deadline);
            if (done)
                loop.quit();
        });
        tick.start(50);
        if (!done)
            loop.exec();
        // The loop also ends when the program is told to quit: the work must not outlive that.
        if (!done)
            RequestStop(TRunStop::Ending);
    }
    worker->wait();
    if (Progress)
        Progress->SetCancel(nullptr);
    // A stop wins over the error it caused (a broken-off read reports a lost connection).
    if (Cancelled())
        CheckCancelled();
    if (failure)
        std::rethrow_exception(failure);
}
