// The three colour functions over a million values spread across and beyond each scale.

#include "view/color_scale.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kValues = 1'000'000;

std::vector<double> Spread(double low, double high) {
    std::vector<double> v(kValues);
    // Widens the range by a tenth at each end: 20 to 40 gives from = 18 and span = 24, so values
    // run from 18 to just under 42.
    const double from = low - (high - low) * 0.1, span = (high - low) * 1.2;
    for (int i = 0; i < kValues; ++i)
        v[i] = from + span * i / kValues;
    return v;
}

void BM_Colour(benchmark::State& state, TColor (TColorScales::*fn)(double) const, double low, double high) {
    const TColorScales scales;
    // Filled before the timed loop, so building the values is not measured.
    const std::vector<double> values = Spread(low, high);
    for (auto _ : state) {
        // Folds every colour into one result for DoNotOptimize; with the results unused, the
        // compiler could drop the calls.
        TColor acc = 0;
        for (double v : values)
            acc ^= (scales.*fn)(v);
        benchmark::DoNotOptimize(acc);
    }
    // Counts values rather than passes, so the reported rate is colours per second.
    state.SetItemsProcessed(state.iterations() * kValues);
}

} // namespace

BENCHMARK_CAPTURE(BM_Colour, TempToColor, &TColorScales::TempToColor, 20, 40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Colour, RHToColor, &TColorScales::RHToColor, 40, 90)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Colour, AbsRHToColor, &TColorScales::AbsRHToColor, 9.7, 29.7)
    ->Unit(benchmark::kMillisecond);
