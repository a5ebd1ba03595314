// The benchmark program. It needs QUELLOR_DAL_MAIN (and optionally
// QDAL_BENCH_SETUP); scripts/bench starts a private server and runs the
// parts with the right filters and settings.
#include <benchmark/benchmark.h>

#include "Bench.h"

int main(int argc, char** argv)
{
    bench::MainConnInfo(); // exits with a message when it is not set
    bench::RegisterFamilies();
    bench::RegisterThroughput();
    bench::RegisterLockstep();
    bench::RegisterScale();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
