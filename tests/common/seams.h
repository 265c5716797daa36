#pragma once
// Test seams set for a scope and restored when it ends, however it ends: a failing assertion
// returns from the test body and must not leave the seam set for the next test.

#include "support/date_time.h"
#include "support/message_box.h"

#include <functional>
#include <utility>

class TClockSeam {
public:
    explicit TClockSeam(std::function<TDateTime()> Clock) { SetClock(std::move(Clock)); }
    ~TClockSeam() { SetClock(nullptr); }
    TClockSeam(const TClockSeam&) = delete;
    TClockSeam& operator=(const TClockSeam&) = delete;
};

class TMessageBoxSeam {
public:
    explicit TMessageBoxSeam(std::function<void(const QString&)> Handler) {
        SetMessageBoxHandler(std::move(Handler));
    }
    ~TMessageBoxSeam() { SetMessageBoxHandler(nullptr); }
    TMessageBoxSeam(const TMessageBoxSeam&) = delete;
    TMessageBoxSeam& operator=(const TMessageBoxSeam&) = delete;
};
