#pragma once
// Samples of a machine running hot in air of the same absolute humidity (45 degC against the
// others' 28 degC at 60 %), and where the window's rule puts such an excursion: the first minute
// whose twenty-minute average lies above the bound, and the first back inside by the margin,
// worked out from the raw samples themselves.

#include "common/test_db.h"
#include "model/climate.h"

#include <QString>

#include <algorithm>
#include <utility>

// A sample of Machine at Time ("yyyy-MM-dd hh:mm:ss"): hot or at 28 degC and 60 %.
inline QString HotOrNormalSample(const QString& Machine, const QString& Time, bool Hot) {
    return TAdminDb::Sample(
        Machine, Time, Hot ? 45 : 28,
        Hot ? 60 * Climate::SaturatedDensity<double>(28) / Climate::SaturatedDensity<double>(45) : 60);
}

// For one sample a minute over minutes 0 to Last, hot from HotFrom to HotTo: the first minute
// outside (average above Bound) and the first back inside by Margin, -1 where there is none.
inline std::pair<int, int> HotSpan(int HotFrom, int HotTo, int Last = 240,
                                   double Bound = Climate::kAllowedTempHigh, double Margin = 0.5) {
    int start = -1, end = -1;
    for (int t = 0; t <= Last; ++t) {
        int n = 0, hot = 0;
        for (int s = std::max(0, t - 10); s <= std::min(Last, t + 10); ++s) {
            ++n;
            hot += s >= HotFrom && s <= HotTo;
        }
        const double average = (45.0 * hot + 28.0 * (n - hot)) / n;
        if (start < 0 && average > Bound)
            start = t;
        else if (start >= 0 && end < 0 && average <= Bound - Margin)
            end = t;
    }
    return {start, end};
}
