#include "internal/Stats.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <pthread.h>

namespace qdal {

namespace {

// The positions of the counters in a block.
enum : int {
    kCalls,
    kResults,
    kExceptions = kResults + DAL_STAT_RESULT_COUNT,
    kFirstStat,
    kCallTimeUs = kFirstStat + static_cast<int>(Stat::RoundTrips) + 1,
    kCallTime,
    kCounters = kCallTime + DAL_STAT_TIME_BUCKETS
};

// One thread's counters. Only its thread writes them (a relaxed load and
// store, no read-modify-write); readers load them relaxed. Aligned to a
// cache line, so that no other thread's block shares its lines.
struct alignas(64) Block {
    std::atomic<unsigned long long> value[kCounters];
    Block()
    {
        for (auto& v : value)
            v.store(0, std::memory_order_relaxed);
    }
    void Add(int at, unsigned long long n) noexcept
    {
        value[at].store(value[at].load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    }
};

// The blocks of the threads alive and the sums of those that ended. Never
// destroyed: a thread may end after the process's static objects are gone.
struct Registry {
    std::mutex mutex;
    std::vector<Block*> live;
    unsigned long long ended[kCounters] = {};
    // Counts of threads whose block could not be allocated: shared, so
    // added with atomic read-modify-write.
    std::atomic<unsigned long long> spare[kCounters];
    Registry()
    {
        for (auto& v : spare)
            v.store(0, std::memory_order_relaxed);
    }
};

Registry& TheRegistry();

Registry* MakeRegistry()
{
    Registry* registry = new Registry;
    // Held across fork, so that a child never starts with it locked.
    pthread_atfork([] { TheRegistry().mutex.lock(); }, [] { TheRegistry().mutex.unlock(); },
        [] { TheRegistry().mutex.unlock(); });
    return registry;
}

Registry& TheRegistry()
{
    static Registry* registry = MakeRegistry();
    return *registry;
}

} // namespace

// The calling thread's block (a plain thread-local, valid until the thread
// is gone), registered on its first count; when the thread ends, its
// counts move to the sums of the ended threads. A count made after that
// (by another thread-local's destructor) goes to the shared spare block.
// With the depth of the thread's exported calls, so that a call finds all
// of it in one look-up.
struct ThreadCounters {
    Block* block = nullptr;
    bool failed = false;
    int depth = 0;
};

namespace {

thread_local ThreadCounters t_counters;

void FoldIn() noexcept
{
    ThreadCounters& t = t_counters;
    Block* block = t.block;
    t.block = nullptr;
    t.failed = true;
    if (block == nullptr)
        return;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (int i = 0; i < kCounters; ++i)
        registry.ended[i] += block->value[i].load(std::memory_order_relaxed);
    for (auto& entry : registry.live) {
        if (entry == block) {
            entry = registry.live.back();
            registry.live.pop_back();
            break;
        }
    }
    delete block;
}

struct ThreadEnd {
    ~ThreadEnd() { FoldIn(); }
};

void Register(ThreadCounters& t) noexcept
{
    try {
        static thread_local ThreadEnd end; // constructed here, before the block exists
        Registry& registry = TheRegistry();
        Block* block = new Block;
        try {
            std::lock_guard<std::mutex> lock(registry.mutex);
            registry.live.push_back(block);
        } catch (...) {
            delete block;
            throw;
        }
        t.block = block;
    } catch (...) {
        t.failed = true; // counted in the shared spare block from now on
    }
}

// The block the thread's counts go to; null for the shared spare block.
Block* BlockOf(ThreadCounters& t) noexcept
{
    if (t.block == nullptr && !t.failed)
        Register(t);
    return t.block;
}

void Add(Block* block, int at, unsigned long long n) noexcept
{
    if (block != nullptr)
        block->Add(at, n);
    else
        TheRegistry().spare[at].fetch_add(n, std::memory_order_relaxed);
}

int BucketOf(long long us)
{
    static long long const kLimits[DAL_STAT_TIME_BUCKETS - 1] = {100, 1000, 10000, 100000, 1000000};
    int bucket = 0;
    while (bucket < DAL_STAT_TIME_BUCKETS - 1 && us >= kLimits[bucket])
        ++bucket;
    return bucket;
}

} // namespace

void Count(Stat stat, unsigned long long n) noexcept
{
    Add(BlockOf(t_counters), kFirstStat + static_cast<int>(stat), n);
}

void ReadStatistics(DAL_STATISTICS& stats)
{
    unsigned long long sum[kCounters];
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        for (int i = 0; i < kCounters; ++i)
            sum[i] = registry.ended[i] + registry.spare[i].load(std::memory_order_relaxed);
        for (Block const* block : registry.live)
            for (int i = 0; i < kCounters; ++i)
                sum[i] += block->value[i].load(std::memory_order_relaxed);
    }
    std::memset(&stats, 0, sizeof stats);
    stats.calls = sum[kCalls];
    for (int i = 0; i < DAL_STAT_RESULT_COUNT; ++i)
        stats.results[i] = sum[kResults + i];
    stats.exceptions = sum[kExceptions];
    auto stat = [&](Stat s) { return sum[kFirstStat + static_cast<int>(s)]; };
    stats.connections_opened = stat(Stat::ConnectionsOpened);
    stats.connections_reused = stat(Stat::ConnectionsReused);
    stats.connections_closed_stale = stat(Stat::ConnectionsClosedStale);
    stats.connections_closed_idle = stat(Stat::ConnectionsClosedIdle);
    stats.connections_closed = stat(Stat::ConnectionsClosed);
    stats.statements_prepared = stat(Stat::StatementsPrepared);
    stats.round_trips = stat(Stat::RoundTrips);
    stats.call_time_us = sum[kCallTimeUs];
    for (int i = 0; i < DAL_STAT_TIME_BUCKETS; ++i)
        stats.call_time[i] = sum[kCallTime + i];
}

CallCount::CallCount() noexcept
    : thread_(&t_counters)
    , outer_(thread_->depth++ == 0)
{
    if (outer_)
        start_ = std::chrono::steady_clock::now();
}

CallCount::~CallCount()
{
    --thread_->depth;
    if (outer_ && !finished_)
        Add(BlockOf(*thread_), kExceptions, 1);
}

int CallCount::Finish(int result) noexcept
{
    finished_ = true;
    if (!outer_)
        return result;
    long long const us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
    Block* const block = BlockOf(*thread_);
    Add(block, kCalls, 1);
    // DAL_RESULT has seven values; nothing else is returned.
    if (result >= 0 && result < DAL_STAT_RESULT_COUNT)
        Add(block, kResults + result, 1);
    Add(block, kCallTimeUs, static_cast<unsigned long long>(us));
    Add(block, kCallTime + BucketOf(us), 1);
    return result;
}

} // namespace qdal
