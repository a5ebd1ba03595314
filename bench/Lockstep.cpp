// Throughput of the library's call against its raw libpq baseline, in
// lockstep: all threads run the library's side for a round, then all run the
// raw side for a round, and so on, the order turning at each pair of rounds
// (lib raw, raw lib, lib raw, ...). A change of the machine's load between two
// separate benchmarks moves their ratio by tens of per cent; here both sides
// meet the same load within a fraction of a second, and the ratio is taken
// per pair of rounds.
//
// Every thread keeps its raw connection open and the library keeps its
// connections (QUELLOR_DAL_POOL), so only the per-call work is compared.
// A call that straddles the switch counts for the round it began in.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quellor_dal.h"

#include "Bench.h"

namespace bench {
namespace {

// One thread's two ways of making the call.
struct Sides {
    std::function<bool()> lib;
    std::function<bool()> raw;
};
using MakeSides = std::function<Sides(int thread)>;

constexpr int kStop = -1;

// Rounds of each side and their length: QDAL_BENCH_LOCKSTEP_ROUNDS and
// QDAL_BENCH_LOCKSTEP_MS (scripts/bench shortens both in a quick run).
int EnvInt(char const* name, int fallback)
{
    char const* text = std::getenv(name);
    int const value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

// This thread's CPU time so far, in user mode and in the kernel.
struct Cpu {
    double user_us = 0;
    double system_us = 0;
};

Cpu ThreadCpu()
{
    rusage r;
    getrusage(RUSAGE_THREAD, &r);
    return Cpu{r.ru_utime.tv_sec * 1e6 + r.ru_utime.tv_usec, r.ru_stime.tv_sec * 1e6 + r.ru_stime.tv_usec};
}

// What one thread did in each round: calls made and CPU time spent.
struct Tally {
    std::vector<long> calls;
    std::vector<double> user_us;
    std::vector<double> system_us;
    bool failed = false;
    bool lib_failed = false;
    bool warm_up = false; // failed before timing
};

void Worker(std::atomic<int> const& round, std::atomic<int>& ready, Sides const& sides, Tally& tally)
{
    // One call of each side before timing, on this thread: its connection
    // taken (the library's slot is the thread's own), statements prepared,
    // the server's caches warm for both alike.
    if (!sides.lib() || !sides.raw()) {
        tally.failed = true;
        tally.lib_failed = true;
        tally.warm_up = true;
    }
    ready.fetch_add(1);
    int current = round.load(std::memory_order_acquire);
    while (current == 0) { // round 0: waiting for the start
        std::this_thread::yield();
        current = round.load(std::memory_order_acquire);
    }
    if (tally.failed)
        return;
    Cpu cpu = ThreadCpu();
    long calls = 0; // of this round, kept local: no line shared with another thread
    while (current != kStop) {
        // Odd rounds of a pair alternate which side goes first.
        int const index = current - 1;
        bool const lib = ((index / 2) % 2 == 0) == (index % 2 == 0);
        if (!(lib ? sides.lib() : sides.raw())) {
            tally.failed = true;
            tally.lib_failed = lib;
            return;
        }
        ++calls;
        int const next = round.load(std::memory_order_acquire);
        if (next != current) {
            Cpu const now = ThreadCpu();
            tally.calls[index] = calls;
            tally.user_us[index] = now.user_us - cpu.user_us;
            tally.system_us[index] = now.system_us - cpu.system_us;
            calls = 0;
            cpu = now;
            current = next;
        }
    }
}

void Lockstep(benchmark::State& state, MakeSides const& make, bool prepare)
{
    int const threads = static_cast<int>(state.range(0));
    int const pairs = EnvInt("QDAL_BENCH_LOCKSTEP_ROUNDS", 10);
    auto const round_length = std::chrono::milliseconds(EnvInt("QDAL_BENCH_LOCKSTEP_MS", 100));
    int const rounds = 2 * pairs;
    EnsureDataset(kFamilyJobs);
    if (prepare)
        setenv("QUELLOR_DAL_PREPARE", "1", 1);
    // Only the workers call the library: a connection of this thread's
    // would count against the kept connections' limit.
    std::vector<Sides> sides;
    for (int t = 0; t < threads; ++t)
        sides.push_back(make(t));
    DAL_STATISTICS before;
    DALGetStatistics(before);
    std::vector<Tally> tallies(threads);
    std::vector<double> seconds(rounds);
    for (auto _ : state) {
        for (Tally& t : tallies) {
            t.calls.assign(rounds, 0);
            t.user_us.assign(rounds, 0);
            t.system_us.assign(rounds, 0);
        }
        std::atomic<int> round{0};
        std::atomic<int> ready{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back(Worker, std::cref(round), std::ref(ready), std::cref(sides[t]), std::ref(tallies[t]));
        while (ready.load() < threads)
            std::this_thread::yield();
        auto start = std::chrono::steady_clock::now();
        for (int r = 1; r <= rounds; ++r) {
            round.store(r, std::memory_order_release);
            std::this_thread::sleep_until(start + round_length);
            auto const end = std::chrono::steady_clock::now();
            seconds[r - 1] = std::chrono::duration<double>(end - start).count();
            start = end;
        }
        round.store(kStop, std::memory_order_release);
        for (std::thread& w : workers)
            w.join();
    }
    if (prepare)
        unsetenv("QUELLOR_DAL_PREPARE");
    for (Tally const& t : tallies) {
        if (t.failed) {
            state.SkipWithError(t.warm_up ? "a call failed before timing"
                    : t.lib_failed        ? "library call failed"
                                          : "raw call failed");
            return;
        }
    }
    // Per pair of rounds: each side's calls per second, and their ratio.
    std::vector<double> ratios;
    double lib_calls = 0, raw_calls = 0, lib_seconds = 0, raw_seconds = 0;
    Cpu lib_cpu, raw_cpu;
    for (int p = 0; p < pairs; ++p) {
        double rate[2] = {0, 0}; // lib, raw
        for (int half = 0; half < 2; ++half) {
            int const index = 2 * p + half;
            bool const lib = (p % 2 == 0) == (half == 0);
            double calls = 0;
            Cpu& cpu = lib ? lib_cpu : raw_cpu;
            for (Tally const& t : tallies) {
                calls += static_cast<double>(t.calls[index]);
                cpu.user_us += t.user_us[index];
                cpu.system_us += t.system_us[index];
            }
            rate[lib ? 0 : 1] = calls / seconds[index];
            (lib ? lib_calls : raw_calls) += calls;
            (lib ? lib_seconds : raw_seconds) += seconds[index];
        }
        if (rate[1] > 0)
            ratios.push_back(rate[0] / rate[1]);
    }
    state.counters["lib_calls_per_s"] = lib_seconds > 0 ? lib_calls / lib_seconds : 0;
    state.counters["raw_calls_per_s"] = raw_seconds > 0 ? raw_calls / raw_seconds : 0;
    state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    state.counters["ratio"] = Median(ratios);
    // Client CPU per call of each side, in user mode and in the kernel
    // (the threads' own, at the kernel's accounting tick).
    state.counters["lib_user_us"] = lib_calls > 0 ? lib_cpu.user_us / lib_calls : 0;
    state.counters["lib_sys_us"] = lib_calls > 0 ? lib_cpu.system_us / lib_calls : 0;
    state.counters["raw_user_us"] = raw_calls > 0 ? raw_cpu.user_us / raw_calls : 0;
    state.counters["raw_sys_us"] = raw_calls > 0 ? raw_cpu.system_us / raw_calls : 0;
    state.counters["lib_opened_per_1k"] = OpenedPer1k(before);
}

template <class RawCall> MakeSides GetStatusAgainst(RawCall raw)
{
    return [raw](int thread) {
        auto conn = std::make_shared<RawConn>(MainConnInfo());
        int const job = ThreadJob(thread);
        Sides s;
        s.lib = [job] {
            DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
            bool const ok = DB_Job::GetStatus(job, status) == DAL_OK;
            benchmark::DoNotOptimize(status);
            return ok;
        };
        s.raw = [conn, job, raw] { return conn->ok() && raw(conn->get(), job); };
        return s;
    };
}

template <class RawCall> MakeSides SettingSetAgainst(RawCall raw)
{
    return [raw](int thread) {
        auto conn = std::make_shared<RawConn>(MainConnInfo());
        auto key = std::make_shared<std::string>(ThreadKey(thread));
        Sides s;
        s.lib = [key] { return DB_Setting::Set(kSettingSection, key->c_str(), "1", kSettingCheckTime) == DAL_OK; };
        s.raw = [conn, key, raw] { return conn->ok() && raw(conn->get(), key->c_str()); };
        return s;
    };
}

void Register(char const* name, MakeSides make, bool prepare)
{
    benchmark::RegisterBenchmark(name, [make, prepare](benchmark::State& s) { Lockstep(s, make, prepare); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(4)
        ->Arg(16);
}

} // namespace

void RegisterLockstep()
{
    // The library as configured by default against the hand-written form
    // (values formatted in, PQexec) and against raw libpq binding the value.
    Register("lockstep/JobGetStatus-vs-PQexec", GetStatusAgainst(GetStatusRawText), false);
    Register("lockstep/JobGetStatus-vs-PQexecParams", GetStatusAgainst(GetStatusRawOf), false);
    // With QUELLOR_DAL_PREPARE=1, against both raw forms.
    Register("lockstep/JobGetStatus-prepare-vs-PQexec", GetStatusAgainst(GetStatusRawText), true);
    Register("lockstep/JobGetStatus-prepare-vs-prepared", GetStatusAgainst(GetStatusRawPrepared), true);
    // The Set-shaped transaction against raw's four round trips.
    Register("lockstep/SettingSet-vs-four-trips", SettingSetAgainst(SettingSetRawFourTrips), false);
    Register("lockstep/SettingSet-prepare-vs-four-trips", SettingSetAgainst(SettingSetRawFourTrips), true);
}

} // namespace bench
