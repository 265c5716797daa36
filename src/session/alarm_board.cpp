/*
 * Mirrors the open alarms and the machines out of service from the database, and carries steps on
 * them back to it. Two worker channels keep the traffic apart: the timer's polls on one, queued
 * steps on the other. A poll compares the store's change mark with the one last taken in and
 * fetches the lists only when they differ, then signals the result. Steps run one at a time in the
 * order asked, and a poll is tried after each.
 */
#include "session/alarm_board.h"

#include "data/query_worker.h"
#include "support/plant_clock.h"

#include <algorithm>

TAlarmBoard::TAlarmBoard(TQueryWorker& Worker, QObject* Parent)
    : QObject(Parent), FPolls(Worker.NewChannel()), FSteps(Worker.NewChannel()) {
    connect(&FTimer, &QTimer::timeout, this, &TAlarmBoard::Poll);
}

TAlarmBoard::~TAlarmBoard() = default;

// The first poll goes out at once, so the list does not wait a whole PollMs.
void TAlarmBoard::Start(int PollMs) {
    FTimer.start(PollMs);
    Poll();
}

void TAlarmBoard::Poll() {
    // A poll still on its way is not replaced: the next tick asks again.
    if (FPolls->Waiting())
        return;
    // Filled by the request and read by its answer; both closures share it, since Poll has
    // returned by then.
    struct TRead {
        qint64 Mark = 0;
        bool Running = false;
        bool Listed = false;
        std::vector<TAlarm> Alarms;
        std::vector<AlarmStore::TOutOfService> OutOfService;
    };
    auto read = std::make_shared<TRead>();
    // Before the first reading -1 stands for no mark, so even a mark of 0 counts as a change and
    // the lists are read.
    const qint64 known = FKnown ? FMark : -1;
    FPolls->Request(
        [read, known](TSQLTransaction& Transaction) {
            read->Running = ServiceLease::Running(Transaction);
            // Read before the lists: a write landing in between leaves an older mark with newer
            // lists, which costs one more reading. The other way round that write could be missed.
            read->Mark = AlarmStore::ChangeMark(Transaction);
            // The list only when something was written since it was read.
            if (read->Mark == known)
                return;
            read->Listed = true;
            read->Alarms = AlarmStore::Open(Transaction);
            read->OutOfService = AlarmStore::OutOfService(Transaction);
        },
        [this, read](const QString& Error, bool /*Lost*/) {
            // The mark and the lists stay as they were, so the next good poll still sees what
            // changed meanwhile.
            if (!Error.isEmpty()) {
                Q_EMIT PollFailed(Error);
                return;
            }
            // The first answer is signalled even if it equals the flag's initial value.
            if (!FServiceKnown || read->Running != FServiceRunning) {
                FServiceKnown = true;
                FServiceRunning = read->Running;
                Q_EMIT ServiceChanged(FServiceRunning);
            }
            if (!read->Listed)
                return;
            const bool first = !FKnown;
            FKnown = true;
            FMark = read->Mark;
            FAlarms = std::move(read->Alarms);
            FOutOfService = std::move(read->OutOfService);
            // New: not seen before, and raised after the first reading (what runs already when a
            // PC starts is not news).
            std::vector<TAlarm> news;
            for (const TAlarm& a : FAlarms) {
                if (FSeen.contains(a.Id))
                    continue;
                // Marked as seen before the test below: an alarm first met with Notify off is not
                // announced later.
                FSeen.insert(a.Id);
                if (!first && a.Notify && a.Active())
                    news.push_back(a);
            }
            std::sort(news.begin(), news.end(), [](const TAlarm& A, const TAlarm& B) {
                return A.Start != B.Start ? A.Start > B.Start : A.Id > B.Id;
            });
            Q_EMIT Changed(news);
        });
}

// Active is not asked: a returned alarm still in the list counts until acknowledged. The result is
// a copy, unaffected by later polls.
std::vector<TAlarm> TAlarmBoard::UnacknowledgedHigh() const {
    std::vector<TAlarm> high;
    for (const TAlarm& a : FAlarms)
        if (a.Priority == TAlarmPriority::High && !a.Acknowledged() && !a.Shelved())
            high.push_back(a);
    return high;
}

void TAlarmBoard::Act(qint64 Id, std::function<TAlarmStep(TAlarm&)> Step, TDone Done) {
    QueueStep([Id, Step = std::move(Step)](
                  TSQLTransaction& Transaction) { return AlarmStore::Act(Transaction, Id, Step).Refusal; },
              std::move(Done));
}

void TAlarmBoard::TakeOutOfService(const QString& Machine, const TActor& By, const QString& Reason,
                                   TDone Done) {
    QueueStep(
        // A reason that will not do is refused by the store, in its words.
        [Machine, By, Reason](TSQLTransaction& Transaction) {
            // PlantNow is read when the step runs, not when it was queued.
            return AlarmStore::TakeOutOfService(Transaction, Machine, By, PlantNow(), Reason)
                       ? QString()
                       : QStringLiteral("机台 %1 已经停用").arg(Machine);
        },
        std::move(Done));
}

void TAlarmBoard::PutBackInService(const QString& Machine, const TActor& By, TDone Done) {
    QueueStep(
        [Machine, By](TSQLTransaction& Transaction) {
            return AlarmStore::PutBackInService(Transaction, Machine, By, PlantNow())
                       ? QString()
                       : QStringLiteral("机台 %1 没有停用").arg(Machine);
        },
        std::move(Done));
}

void TAlarmBoard::QueueStep(TStep Step, TDone Done) {
    FQueue.emplace_back(std::move(Step), std::move(Done));
    RunNextStep();
}

void TAlarmBoard::RunNextStep() {
    if (FStepRunning || FQueue.empty())
        return;
    FStepRunning = true;
    auto [step, done] = std::move(FQueue.front());
    FQueue.pop_front();
    auto refusal = std::make_shared<QString>();
    FSteps->Request([step, refusal](TSQLTransaction& Transaction) { *refusal = step(Transaction); },
                    [this, refusal, done](const QString& Error, bool /*Lost*/) {
                        // Cleared before done is called, so a step queued from there can start at
                        // once; RunNextStep below then finds it running and leaves.
                        FStepRunning = false;
                        if (done)
                            done(Error.isEmpty() ? *refusal : Error);
                        // What was done shows at once, not at the next tick.
                        Poll();
                        RunNextStep();
                    });
}
