#pragma once
// Work that may wait on the network, run on a thread of its own while the main thread's event
// loop goes on: the progress window repaints and its "取消" button works, a request to end the
// program (SIGTERM, the last window closed) is heard, and a deadline holds however slowly the
// server answers. Any of them ends the work within about a second: Cancel runs (it breaks off
// a wait in the database), the work sees Cancelled() at its next step, and Run raises
// ERunCancelled saying why.

#include "support/exception.h"

#include <QString>

#include <atomic>
#include <functional>

class TProgressView;

// Why a run stops early: the user's button, the deadline, or the program ending (its event loop
// was told to quit).
enum class TRunStop { None, User, Deadline, Ending };

class ERunCancelled : public Exception {
public:
    ERunCancelled(const QString& Message, TRunStop Why) : Exception(Message), Why(Why) {}
    TRunStop Why;
};

class TBoundedRun {
public:
    // Called from the main thread when the run stops early, while the work may still be in it.
    std::function<void()> Cancel;

    // Runs Work on its own thread and waits for it with the event loop running; Progress (may be
    // null) shows the percentage the work reports and offers the cancel button. Rethrows what the
    // work raised, or ERunCancelled when it was stopped.
    void Run(const std::function<void(TBoundedRun& Run)>& Work, TProgressView* Progress);

    // For the work: the time allowed from the start of Run (it may grow once the size is known).
    void SetDeadline(qint64 Milliseconds) { FDeadlineMs = Milliseconds; }
    qint64 Deadline() const { return FDeadlineMs; }
    void SetProgress(int Percent) { FPercent = Percent; }
    bool Cancelled() const { return FStop != TRunStop::None; }
    // Raises ERunCancelled when the run has been stopped.
    void CheckCancelled() const;

    // For tests: stops the run as the user's button would.
    void RequestStop(TRunStop Why);

private:
    QString StopText() const;
    std::atomic<qint64> FDeadlineMs{30000};
    std::atomic<int> FPercent{-1};
    std::atomic<TRunStop> FStop{TRunStop::None};
};
