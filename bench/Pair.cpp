// The library's call and its raw libpq baseline, measured side by side.
//
// A connection costs milliseconds and its cost drifts with the machine's
// load, while the library's own work is microseconds. So the two are not run
// as separate benchmarks but paired: every iteration makes one library call
// and one raw call, in alternating order, and each call is timed on its own
// (wall clock and this thread's CPU time). The medians of the two series and
// their ratio are reported per repetition; drift then hits both sides alike.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "quellor_dal.h"

#include "Bench.h"

namespace bench {
namespace {

struct Sample {
    double wall_us;
    double cpu_us;
    bool ok;
};

double ThreadCpuUs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

Sample Timed(std::function<bool()> const& op)
{
    double const cpu0 = ThreadCpuUs();
    auto const wall0 = std::chrono::steady_clock::now();
    bool const ok = op();
    auto const wall1 = std::chrono::steady_clock::now();
    double const cpu1 = ThreadCpuUs();
    return Sample{std::chrono::duration<double, std::micro>(wall1 - wall0).count(), cpu1 - cpu0, ok};
}

} // namespace

double Median(std::vector<double>& values)
{
    if (values.empty())
        return 0;
    size_t const mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    double const upper = values[mid];
    if (values.size() % 2 != 0)
        return upper;
    double const lower = *std::max_element(values.begin(), values.begin() + mid);
    return (lower + upper) / 2;
}

double OpenedPer1k(DAL_STATISTICS const& before)
{
    DAL_STATISTICS after;
    DALGetStatistics(after);
    double const calls = static_cast<double>(after.calls - before.calls);
    return calls > 0 ? 1000.0 * static_cast<double>(after.connections_opened - before.connections_opened) / calls : 0;
}

void Pair(benchmark::State& state, std::function<bool()> const& lib, std::function<bool()> const& raw)
{
    // One call of each before timing: the server's caches and plans are warm
    // for both sides alike.
    if (!lib() || !raw()) {
        state.SkipWithError("the operation failed before timing");
        return;
    }
    std::vector<double> lib_wall, raw_wall, lib_cpu, raw_cpu;
    bool lib_first = true;
    DAL_STATISTICS before;
    DALGetStatistics(before);
    for (auto _ : state) {
        Sample a, b;
        if (lib_first) {
            a = Timed(lib);
            b = Timed(raw);
        } else {
            b = Timed(raw);
            a = Timed(lib);
        }
        lib_first = !lib_first;
        if (!a.ok || !b.ok) {
            state.SkipWithError(a.ok ? "raw call failed" : "library call failed");
            break;
        }
        lib_wall.push_back(a.wall_us);
        raw_wall.push_back(b.wall_us);
        lib_cpu.push_back(a.cpu_us);
        raw_cpu.push_back(b.cpu_us);
    }
    double const lib_median = Median(lib_wall);
    double const raw_median = Median(raw_wall);
    state.counters["lib_us"] = lib_median;
    state.counters["raw_us"] = raw_median;
    state.counters["ratio"] = raw_median > 0 ? lib_median / raw_median : 0;
    state.counters["lib_cpu_us"] = Median(lib_cpu);
    state.counters["raw_cpu_us"] = Median(raw_cpu);
    state.counters["pairs"] = static_cast<double>(lib_wall.size());
    // What the library's statistics say of its calls (DALGetStatistics).
    DAL_STATISTICS after;
    DALGetStatistics(after);
    double const calls = static_cast<double>(after.calls - before.calls);
    if (calls > 0) {
        state.counters["lib_round_trips"] = static_cast<double>(after.round_trips - before.round_trips) / calls;
        state.counters["lib_reused"] =
            static_cast<double>(after.connections_reused - before.connections_reused) / calls;
        state.counters["lib_prepared"] = static_cast<double>(after.statements_prepared - before.statements_prepared);
    }
}

} // namespace bench
