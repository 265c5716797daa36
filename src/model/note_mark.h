#pragma once
// Notes as the pictures show them. On the floor: at its machine's label point when it is pinned
// at a machine of the layout, else at its place (mm); Label is what it says.

#include "support/date_time.h"

#include <QString>

#include <cstdint>

// A note as a machine's history chart marks it: its span on the time axis, and what it says.
struct TTimeNote {
    TDateTime From = 0, To = 0;
    QString Label;
};

struct TNoteMark {
    QString Machine;
    int32_t X = 0, Y = 0;
    QString Label;
};
