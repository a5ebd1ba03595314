// What the library did: calls, results, connections and time, read with
// DALGetStatistics while a few threads make calls.
//
//   statistics
//
// It turns on connection reuse and prepared statements (set here when the
// environment does not; a server would set QUELLOR_DAL_POOL=4 and
// QUELLOR_DAL_PREPARE=1 in its environment or pool = 4 and prepare = 1 in
// /etc/quellor/dal.conf), makes calls from four threads, and prints what the
// statistics say of them. A server program would print such a reading
// now and then, or serve it to its monitoring.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <quellor_dal.h>

namespace {

// The figures between two readings.
DAL_STATISTICS Difference(DAL_STATISTICS const& after, DAL_STATISTICS const& before)
{
    DAL_STATISTICS d = after;
    d.calls -= before.calls;
    for (int i = 0; i < DAL_STAT_RESULT_COUNT; ++i)
        d.results[i] -= before.results[i];
    d.exceptions -= before.exceptions;
    d.connections_opened -= before.connections_opened;
    d.connections_reused -= before.connections_reused;
    d.connections_closed_stale -= before.connections_closed_stale;
    d.connections_closed_idle -= before.connections_closed_idle;
    d.connections_closed -= before.connections_closed;
    d.statements_prepared -= before.statements_prepared;
    d.round_trips -= before.round_trips;
    d.call_time_us -= before.call_time_us;
    for (int i = 0; i < DAL_STAT_TIME_BUCKETS; ++i)
        d.call_time[i] -= before.call_time[i];
    return d;
}

void Print(DAL_STATISTICS const& s)
{
    std::printf("calls: %llu (left by an exception: %llu)\n", s.calls, s.exceptions);
    for (int result = 0; result < DAL_STAT_RESULT_COUNT; ++result)
        if (s.results[result] != 0)
            std::printf("  %-16s %llu\n", DALResultName(result), s.results[result]);
    std::printf("connections: %llu opened, %llu reused, %llu closed after their call, %llu closed idle, "
                "%llu found stale\n",
        s.connections_opened, s.connections_reused, s.connections_closed, s.connections_closed_idle,
        s.connections_closed_stale);
    std::printf("statements prepared: %llu; round trips: %llu\n", s.statements_prepared, s.round_trips);
    static char const* const kBuckets[DAL_STAT_TIME_BUCKETS] = {"< 100 us", "< 1 ms", "< 10 ms", "< 100 ms", "< 1 s",
        ">= 1 s"};
    std::printf("time in calls: %llu us", s.call_time_us);
    if (s.calls != 0)
        std::printf(" (%.1f us a call)", static_cast<double>(s.call_time_us) / static_cast<double>(s.calls));
    std::printf("\n");
    for (int i = 0; i < DAL_STAT_TIME_BUCKETS; ++i)
        std::printf("  %-9s %llu\n", kBuckets[i], s.call_time[i]);
}

} // namespace

int main()
{
    setenv("QUELLOR_DAL_POOL", "4", 0);
    setenv("QUELLOR_DAL_PREPARE", "1", 0);

    DAL_STATISTICS before;
    DALGetStatistics(before);

    // Four threads, each reading a setting and the status of a job that is
    // not there (DAL_NO_DATA) a number of times.
    int const threads = 4, rounds = 50;
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([] {
            for (int i = 0; i < rounds; ++i) {
                std::string value;
                DB_Setting::Get("OPERATOR_PANEL", "LED_BUSY", value, nullptr);
                DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
                DB_Job::GetStatus(-1, status);
            }
        });
    }
    for (auto& t : running)
        t.join();

    DAL_STATISTICS after;
    DALGetStatistics(after);
    DAL_STATISTICS const d = Difference(after, before);
    Print(d);

    // Every call counted, and none failed for want of a connection.
    bool const ok = d.calls == static_cast<unsigned long long>(2 * threads * rounds) &&
        d.results[DAL_ERR_CONNECT] == 0 && d.connections_opened + d.connections_reused == d.calls;
    DALCloseIdleConnections();
    return ok ? 0 : 1;
}
