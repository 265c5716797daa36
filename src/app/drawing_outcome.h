#pragma once
// How a drawing of the window ended, for whoever waits for it (an animation's frame, a test).

#include <QString>

struct TDrawingOutcome {
    bool WithReadings = false; // it found readings
    QString Error;             // empty unless it failed
    bool Lost = false;         // it failed because the connection was lost
};
