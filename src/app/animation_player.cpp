#include "app/animation_player.h"

#include "sql/sql_db.h"
#include "view/view_renderer.h"

#include <algorithm>
#include <limits>

TAnimationPlayer::TAnimationPlayer(QObject* Parent) : QObject(Parent) {}

void TAnimationPlayer::Start(TDateTime From, TDateTime To) {
    if (FRunning)
        return;
    FTimes = AnimationFrameTimes(From, To);
    FTo = To;
    FNext = 0;
    FRunning = true;
    FStopAsked = false;
    FRetrying = false;
    FFastest = std::numeric_limits<uint64_t>::max();
    FSlowest = FTotal = FCount = 0;
    Schedule(0);
}

void TAnimationPlayer::Schedule(int Milliseconds) {
    const uint64_t generation = ++FGeneration;
    After(Milliseconds, [this, generation] {
        if (generation == FGeneration)
            Step();
    });
}

void TAnimationPlayer::Stop() {
    if (!FRunning || FStopAsked)
        return;
    FStopAsked = true;
    if (!FInStep)
        Schedule(0);
}

void TAnimationPlayer::Step() {
    // A drawing that fails ends the run (the window gets its controls back) before the error
    // goes on to its box.
    try {
        RunStep();
        FRetrying = false;
    } catch (const EConnectionLost&) {
        if (FInStep && !FRetrying && !FStopAsked) {
            FInStep = false;
            FRetrying = true;
            Schedule(kRetryMs);
            return;
        }
        Abort();
        throw;
    } catch (...) {
        Abort();
        throw;
    }
}

void TAnimationPlayer::Abort() {
    FInStep = false;
    if (!FRunning)
        return;
    FRunning = false;
    ++FGeneration;
    if (Finished)
        Finished(FFastest, FSlowest, FCount ? FTotal / FCount : 0, FCount);
}

void TAnimationPlayer::RunStep() {
    if (FNext > 0 && FrameShown)
        FrameShown(FNext - 1, static_cast<int>(TickCount() - FFrameStart));
    if (FStopAsked || FNext >= FTimes.size()) {
        End();
        return;
    }
    FFrameStart = TickCount();
    FInStep = true;
    const bool withReadings = DrawFrame(FTimes[FNext]);
    FInStep = false;
    const uint64_t d = TickCount() - FFrameStart;
    if (withReadings) {
        FFastest = std::min(FFastest, d);
        FSlowest = std::max(FSlowest, d);
        FTotal += d;
        ++FCount;
    }
    if (KeepFrame)
        KeepFrame();
    ++FNext;
    // The next frame when this one has been up for its time (at once after a slow frame); a
    // stop asked meanwhile is seen then.
    const uint64_t shown = TickCount() - FFrameStart;
    Schedule(FStopAsked || shown >= kFrameMs ? 0 : static_cast<int>(kFrameMs - shown));
}

void TAnimationPlayer::End() {
    DrawEnd(FTo);
    if (KeepFrame)
        KeepFrame();
    // The final picture stays; in the saved animation it shows for one frame time.
    if (FrameShown)
        FrameShown(FNext, kFrameMs);
    FRunning = false;
    if (Finished)
        Finished(FFastest, FSlowest, FCount ? FTotal / FCount : 0, FCount);
}
