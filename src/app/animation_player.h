#pragma once
// Plays an animation over a time range without holding the window: one frame per step, each
// step run from the event loop, so the window repaints and takes clicks and keys between
// frames. A frame stays at least 500 ms; a slower one is followed at once. A stop, asked at any
// time, takes effect after the current frame and keeps it on screen: a run that is stopped ends
// on the frame that was showing, without the end-time drawing.

#include "app/drawing_outcome.h"
#include "support/date_time.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TAnimationPlayer : public QObject {
    Q_OBJECT
public:
    explicit TAnimationPlayer(QObject* Parent = nullptr);

    // How a frame's drawing ended: with readings (then it counts in the statistics) or not, or
    // failed (Lost: the connection was lost).
    using TFrameOutcome = TDrawingOutcome;
    using TFrameDone = std::function<void(const TFrameOutcome& Outcome)>;
    // What the window does for the animation.
    // Draws one frame and calls Done once it is on screen (at once, or when its readings have
    // arrived); a frame may also raise instead.
    std::function<void(TDateTime Time, TFrameDone Done)> DrawFrame;
    // Stops waiting for the frame being drawn (a stop asked while its readings are awaited):
    // the frame shown before it stays.
    std::function<void()> AbandonFrame;
    // The run ended on a failed frame: the error, reported once the controls are back.
    std::function<void(const QString& Error)> Failed;
    // Keeps the frame just drawn, of that time (for saving).
    std::function<void(TDateTime Time)> KeepFrame;
    // The frame before this one stayed DelayMs on screen.
    std::function<void(size_t Frame, int DelayMs)> FrameShown;
    // The end: the drawing at the end time with its extremes, then the statistics of the frames
    // with readings (Count 0: none).
    std::function<void(TDateTime To, TFrameDone Done)> DrawEnd;
    std::function<void(uint64_t Fastest, uint64_t Slowest, uint64_t Average, uint64_t Count)> Finished;

    // The clock (milliseconds, monotonic) and the wait between frames: the window's own (which
    // tests replace).
    std::function<uint64_t()> TickCount;
    std::function<void(int Milliseconds, std::function<void()> Step)> After;

    void Start(TDateTime From, TDateTime To);
    // Ends the run after the frame being drawn, keeping it; while a frame is only waiting out
    // its time, or waiting for its readings (that wait is abandoned, the frame before staying),
    // at once. A stop while the end time is drawn lets that drawing finish the run.
    void Stop();
    bool Running() const { return FRunning; }
    // True when the last run ended on a stop (not on its end time, nor on a failure).
    bool Stopped() const { return FStopAsked; }

    static constexpr int kFrameMs = 500;
    // A frame that fails because the connection was lost (a server restarting) is drawn once
    // more after this wait, on a connection opened again; a second failure ends the run.
    static constexpr int kRetryMs = 3000;

private:
    void Step();
    void FrameDone(uint64_t Frame, const TFrameOutcome& Outcome);
    void End();
    void Abort();
    // The run is over: Finished with the statistics.
    void Finish();
    void Schedule(int Milliseconds);
    uint64_t FGeneration = 0; // steps scheduled before the latest Schedule are dropped
    uint64_t FFrameToken = 0; // outcomes of frames other than the one being drawn are dropped
    bool FInStep = false;
    bool FRetrying = false; // the current frame failed once for a lost connection
    std::vector<TDateTime> FTimes;
    TDateTime FTo = 0;
    size_t FNext = 0;
    bool FRunning = false;
    bool FStopAsked = false;
    bool FEnding = false; // the drawing at the end time is under way
    uint64_t FFrameStart = 0;
    uint64_t FFastest = 0, FSlowest = 0, FTotal = 0, FCount = 0;
};
