#pragma once
// A note pinned to the floor as the pictures show it: at its machine's label point when it is
// pinned at a machine of the layout, else at its place (mm); Label is what it says.

#include <QString>

#include <cstdint>

struct TNoteMark {
    QString Machine;
    int32_t X = 0, Y = 0;
    QString Label;
};
