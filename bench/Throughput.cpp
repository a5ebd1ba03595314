// Throughput at 1, 4 and 16 threads. scripts/bench runs the throughput/ part
// with QUELLOR_DAL_MAIN naming the server or PgBouncer, each with connection
// reuse off (every call connects) and on (QUELLOR_DAL_POOL). In the reuse
// run, interleaved with it:
// - throughput-prep/: the same calls with QUELLOR_DAL_PREPARE=1 (set before
//   the threads start, unset after);
// - throughput-raw/: raw libpq, each thread on one connection that stays
//   open, as a hand-written program: values formatted in, PQexec, the
//   Set-shaped transaction in four round trips;
// - throughput-rawprep/: the same read prepared once per connection
//   (PQexecPrepared), and the transaction as the library sends it
//   (pipelined, prepared).

#include <cstdlib>
#include <string>

#include "quellor_dal.h"

#include "Bench.h"

namespace bench {
namespace {

void Calls(benchmark::State& state)
{
    // Summed over the threads and divided by the wall time: calls per second.
    state.counters["calls"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

unsigned long long PreparedSoFar()
{
    DAL_STATISTICS stats;
    DALGetStatistics(stats);
    return stats.statements_prepared;
}

// Runs `call` in the benchmark loop; with `prepare`, fails unless the
// library prepared statements meanwhile (the setting took effect).
template <class Call> void Lib(benchmark::State& state, Call&& call, char const* what, bool prepare = false)
{
    if (state.thread_index() == 0)
        EnsureDataset(kFamilyJobs);
    unsigned long long const prepared = PreparedSoFar();
    DAL_STATISTICS before;
    DALGetStatistics(before);
    for (auto _ : state) {
        if (!call()) {
            state.SkipWithError(what);
            break;
        }
    }
    if (prepare && state.thread_index() == 0 && PreparedSoFar() == prepared && state.iterations() > 0) {
        // Only a first run on fresh connections prepares; later runs reuse
        // them. Nothing prepared and nothing kept means the setting failed.
        DAL_STATISTICS stats;
        DALGetStatistics(stats);
        if (stats.statements_prepared == 0)
            state.SkipWithError("QUELLOR_DAL_PREPARE had no effect");
    }
    if (state.thread_index() == 0)
        state.counters["opened_per_1k"] = OpenedPer1k(before);
    Calls(state);
}

void GetStatus(benchmark::State& state, bool prepare)
{
    int const job = ThreadJob(state.thread_index());
    Lib(
        state,
        [job] {
            DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
            bool const ok = DB_Job::GetStatus(job, status) == DAL_OK;
            benchmark::DoNotOptimize(status);
            return ok;
        },
        "GetStatus", prepare);
}

void SetStatus(benchmark::State& state, bool prepare)
{
    int const job = ThreadJob(state.thread_index());
    Lib(
        state, [job] { return DB_Job::SetStatus(job, DAL_JOB_STATUS_FINISHED) == DAL_OK; }, "SetStatus", prepare);
}

void SettingSet(benchmark::State& state, bool prepare)
{
    std::string const key = ThreadKey(state.thread_index());
    Lib(
        state, [&key] { return DB_Setting::Set(kSettingSection, key.c_str(), "1", kSettingCheckTime) == DAL_OK; },
        "Setting::Set", prepare);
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
    int const job = ThreadJob(state.thread_index());
    std::string const key = ThreadKey(state.thread_index());
    for (auto _ : state) {
        if (!statement(conn.get(), job, key.c_str())) {
            state.SkipWithError(what);
            break;
        }
    }
    Calls(state);
}

void PrepareOn(benchmark::State const&) { setenv("QUELLOR_DAL_PREPARE", "1", 1); }
void PrepareOff(benchmark::State const&) { unsetenv("QUELLOR_DAL_PREPARE"); }

void Register(char const* name, void (*fn)(benchmark::State&), bool prepare = false)
{
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, fn);
    if (prepare)
        b->Setup(PrepareOn)->Teardown(PrepareOff);
    b->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(1)->Threads(4)->Threads(16);
}

} // namespace

void RegisterThroughput()
{
    Register("throughput/JobGetStatus", [](benchmark::State& s) { GetStatus(s, false); });
    Register("throughput/JobSetStatus", [](benchmark::State& s) { SetStatus(s, false); });
    Register("throughput/SettingSet", [](benchmark::State& s) { SettingSet(s, false); });
    Register(
        "throughput-prep/JobGetStatus", [](benchmark::State& s) { GetStatus(s, true); }, true);
    Register(
        "throughput-prep/JobSetStatus", [](benchmark::State& s) { SetStatus(s, true); }, true);
    Register(
        "throughput-prep/SettingSet", [](benchmark::State& s) { SettingSet(s, true); }, true);
    Register("throughput-raw/JobGetStatus", [](benchmark::State& s) {
        RawKept(
            s, [](PGconn* c, int job, char const*) { return GetStatusRawText(c, job); }, "raw GetStatus");
    });
    Register("throughput-raw/JobSetStatus", [](benchmark::State& s) {
        RawKept(
            s, [](PGconn* c, int job, char const*) { return SetStatusRawOf(c, job); }, "raw SetStatus");
    });
    Register("throughput-raw/SettingSet", [](benchmark::State& s) {
        RawKept(
            s, [](PGconn* c, int, char const* key) { return SettingSetRawFourTrips(c, key); }, "raw Set");
    });
    Register("throughput-rawprep/JobGetStatus", [](benchmark::State& s) {
        RawKept(
            s, [](PGconn* c, int job, char const*) { return GetStatusRawPrepared(c, job); }, "raw prepared");
    });
    Register("throughput-rawprep/SettingSet", [](benchmark::State& s) {
        RawKept(
            s, [](PGconn* c, int, char const* key) { return SettingSetRawPipelined(c, key, true); },
            "raw Set prepared");
    });
}

} // namespace bench
