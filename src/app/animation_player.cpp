#include "app/animation_player.h"

#include "support/exception.h"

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
    FEnding = false;
    FInStep = false;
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
    if (FInStep) {
        // A frame that waits for its readings is not waited for.
        ++FFrameToken;
        FInStep = false;
        if (AbandonFrame)
            AbandonFrame();
    }
    if (FEnding)
        Finish();
    else
        Schedule(0);
}

void TAnimationPlayer::Step() {
    if (FNext > 0 && FrameShown)
        FrameShown(FNext - 1, static_cast<int>(TickCount() - FFrameStart));
    // A stop keeps the frame on screen: no drawing of the end time follows.
    if (FStopAsked && !FEnding) {
        Finish();
        return;
    }
    if (FNext >= FTimes.size()) {
        End();
        return;
    }
    FFrameStart = TickCount();
    FInStep = true;
    const uint64_t token = ++FFrameToken;
    try {
        DrawFrame(FTimes[FNext], [this, token](const TFrameOutcome& Outcome) { FrameDone(token, Outcome); });
    } catch (const EConnectionLost& e) {
        FrameDone(token, {false, QString::fromUtf8(e.what()), true});
    } catch (const std::exception& e) {
        FrameDone(token, {false, QString::fromUtf8(e.what()), false});
    }
}

void TAnimationPlayer::FrameDone(uint64_t Frame, const TFrameOutcome& Outcome) {
    if (Frame != FFrameToken || !FInStep || !FRunning)
        return;
    FInStep = false;
    if (!Outcome.Error.isEmpty()) {
        // A lost connection (a server restarting) gets one more try after a wait; any other
        // failure, or a second one, ends the run before the error goes on to its box.
        if (Outcome.Lost && !FRetrying && !FStopAsked) {
            FRetrying = true;
            Schedule(kRetryMs);
            return;
        }
        Abort();
        if (Failed)
            Failed(Outcome.Error);
        return;
    }
    FRetrying = false;
    const uint64_t d = TickCount() - FFrameStart;
    if (Outcome.WithReadings) {
        FFastest = std::min(FFastest, d);
        FSlowest = std::max(FSlowest, d);
        FTotal += d;
        ++FCount;
    }
    if (KeepFrame)
        KeepFrame(FTimes[FNext]);
    ++FNext;
    // The next frame when this one has been up for its time (at once after a slow frame); a
    // stop asked meanwhile is seen then.
    const uint64_t shown = TickCount() - FFrameStart;
    Schedule(FStopAsked || shown >= kFrameMs ? 0 : static_cast<int>(kFrameMs - shown));
}

void TAnimationPlayer::Abort() {
    Finish();
}

void TAnimationPlayer::End() {
    FEnding = true;
    FInStep = true;
    const uint64_t token = ++FFrameToken;
    const auto done = [this, token](const TFrameOutcome& Outcome) {
        if (token != FFrameToken || !FInStep || !FRunning)
            return;
        FInStep = false;
        if (Outcome.Error.isEmpty()) {
            if (KeepFrame)
                KeepFrame(FTo);
            // The final picture stays; in the saved animation it shows for one frame time.
            if (FrameShown)
                FrameShown(FNext, kFrameMs);
        }
        Finish();
        if (!Outcome.Error.isEmpty() && Failed)
            Failed(Outcome.Error);
    };
    try {
        DrawEnd(FTo, done);
    } catch (const std::exception& e) {
        done({false, QString::fromUtf8(e.what()), false});
    }
}

void TAnimationPlayer::Finish() {
    if (!FRunning)
        return;
    FRunning = false;
    FEnding = false;
    FInStep = false;
    ++FGeneration;
    if (Finished)
        Finished(FFastest, FSlowest, FCount ? FTotal / FCount : 0, FCount);
}
