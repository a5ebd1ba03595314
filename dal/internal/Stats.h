#ifndef QUELLOR_DAL_INTERNAL_STATS_H
#define QUELLOR_DAL_INTERNAL_STATS_H

#include <chrono>

#include "quellor_dal/DALStatistics.h"

namespace qdal {

// The figures of DALGetStatistics. Each thread counts into a block of its
// own (no lock, no shared cache line); a reading sums the blocks of the
// threads alive and what the ended ones left behind.
enum class Stat {
    ConnectionsOpened,
    ConnectionsReused,
    ConnectionsClosedStale,
    ConnectionsClosedIdle,
    ConnectionsClosed,
    StatementsPrepared,
    RoundTrips,
};

// Adds `n` to one figure of the calling thread. Never throws.
void Count(Stat stat, unsigned long long n = 1) noexcept;

// Fills `stats` with the sums over every thread.
void ReadStatistics(DAL_STATISTICS& stats);

// Counts one exported call: its result and its time, when it is the
// outermost call of its thread (an operation that calls another is one call);
// a call left by an exception counts as such.
struct ThreadCounters;

class CallCount {
public:
    CallCount() noexcept;
    ~CallCount();
    CallCount(CallCount const&) = delete;
    CallCount& operator=(CallCount const&) = delete;
    // Records `result` and returns it.
    int Finish(int result) noexcept;

private:
    ThreadCounters* thread_; // the calling thread's, found once per call
    bool outer_;
    bool finished_ = false;
    std::chrono::steady_clock::time_point start_;
};

} // namespace qdal

#endif
