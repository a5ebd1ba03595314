// Throughput of a read and an update at 1, 4 and 16 threads. scripts/bench
// runs the throughput/ part four times: with QUELLOR_DAL_MAIN naming the
// server or PgBouncer, each with connection reuse off (every call connects)
// and on (QUELLOR_DAL_POOL). The throughput-raw/ part is the ceiling: the
// same statements in raw libpq, each thread on one connection that stays
// open.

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

// Raw libpq, the thread's connection opened before the timed loop.
template <class Statement> void RawKept(benchmark::State& state, Statement&& statement, char const* what)
{
    if (state.thread_index() == 0)
        EnsureDataset(kFamilyJobs);
    RawConn conn(MainConnInfo());
    if (!conn.ok()) {
        state.SkipWithError("raw connection");
        return;
    }
    int const job = ThreadJob(state);
    for (auto _ : state) {
        if (!statement(conn.get(), job)) {
            state.SkipWithError(what);
            break;
        }
    }
    state.counters["calls"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void RawKeptGetStatus(benchmark::State& state) { RawKept(state, GetStatusRawOf, "raw GetStatus"); }

void RawKeptSetStatus(benchmark::State& state) { RawKept(state, SetStatusRawOf, "raw SetStatus"); }

} // namespace

void RegisterThroughput()
{
    for (auto [name, fn] : {std::pair{"throughput/JobGetStatus", ThroughputGetStatus},
             std::pair{"throughput/JobSetStatus", ThroughputSetStatus},
             std::pair{"throughput-raw/JobGetStatus", RawKeptGetStatus},
             std::pair{"throughput-raw/JobSetStatus", RawKeptSetStatus}}) {
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->Threads(1)
            ->Threads(4)
            ->Threads(16);
    }
}

} // namespace bench
