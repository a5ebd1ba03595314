// Throughput of a read and an update at 1, 4 and 16 threads, each call on
// its own connection as the library always works. scripts/bench runs this
// part twice: with QUELLOR_DAL_MAIN naming the server, and naming PgBouncer.
#include "quellor_dal.h"

#include "Bench.h"

namespace bench {
namespace {

// Each thread works on a job of its own, so the updates do not wait for one
// another's row locks.
int ThreadJob(benchmark::State const& state) { return kThreadJobBase + state.thread_index(); }

void ThroughputGetStatus(benchmark::State& state)
{
    if (state.thread_index() == 0)
        EnsureDataset(kFamilyJobs);
    int const job = ThreadJob(state);
    for (auto _ : state) {
        DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
        if (DB_Job::GetStatus(job, status) != DAL_OK) {
            state.SkipWithError("GetStatus");
            break;
        }
        benchmark::DoNotOptimize(status);
    }
    // Summed over the threads and divided by the wall time: calls per second.
    state.counters["calls"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void ThroughputSetStatus(benchmark::State& state)
{
    if (state.thread_index() == 0)
        EnsureDataset(kFamilyJobs);
    int const job = ThreadJob(state);
    for (auto _ : state) {
        if (DB_Job::SetStatus(job, DAL_JOB_STATUS_FINISHED) != DAL_OK) {
            state.SkipWithError("SetStatus");
            break;
        }
    }
    state.counters["calls"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

void RegisterThroughput()
{
    for (auto [name, fn] : {std::pair{"throughput/JobGetStatus", ThroughputGetStatus},
                            std::pair{"throughput/JobSetStatus", ThroughputSetStatus}}) {
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->Threads(1)
            ->Threads(4)
            ->Threads(16);
    }
}

} // namespace bench
