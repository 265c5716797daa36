// The benchmark binary's entry: Google Benchmark's own, then the application object ended while
// the process is still whole, so the binary exits 0 whichever benchmarks ran.

#include "bench_common.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchAppObject().reset();
    return 0;
}
