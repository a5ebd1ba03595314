// DALGetStatistics against calls counted by the test.
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::ScopedEnv;

namespace {

// Checks the library's running counters by the difference they show around calls whose number and
// outcome the test knows. SetUp seeds one job and then stores a baseline, Status makes one read of
// that job, and Since returns what was added to the baseline before moving it forward, so that
// successive calls of it cover separate stretches. The baseline is read last in SetUp to keep the
// preparation out of the differences.
class StatisticsTest : public qdal_test::DbTest {
protected:
    void SetUp() override
    {
        // Drops connections kept by earlier tests, so that the first call of this one has to open
        // its own.
        DALCloseIdleConnections();
        Reset({"publish_job"});
        job_ = qdal_test::SeedJob(main(), 1, 4);
        DALGetStatistics(before_);
    }
    void TearDown() override { DALCloseIdleConnections(); }

    // What happened since SetUp (or the last Since).
    DAL_STATISTICS Since()
    {
        DAL_STATISTICS now;
        DALGetStatistics(now);
        // Starts as a copy, so a counter without a subtraction below would show its running total:
        // a new member of DAL_STATISTICS needs its own line here.
        DAL_STATISTICS d = now;
        d.calls -= before_.calls;
        for (int i = 0; i < DAL_STAT_RESULT_COUNT; ++i)
            d.results[i] -= before_.results[i];
        d.exceptions -= before_.exceptions;
        d.connections_opened -= before_.connections_opened;
        d.connections_reused -= before_.connections_reused;
        d.connections_closed_stale -= before_.connections_closed_stale;
        d.connections_closed_idle -= before_.connections_closed_idle;
        d.connections_closed -= before_.connections_closed;
        d.statements_prepared -= before_.statements_prepared;
        d.round_trips -= before_.round_trips;
        d.call_time_us -= before_.call_time_us;
        for (int i = 0; i < DAL_STAT_TIME_BUCKETS; ++i)
            d.call_time[i] -= before_.call_time[i];
        before_ = now;
        return d;
    }
    int Status()
    {
        DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
        return DB_Job::GetStatus(job_, status);
    }
    static unsigned long long Bucketed(DAL_STATISTICS const& d)
    {
        unsigned long long sum = 0;
        for (unsigned long long n : d.call_time)
            sum += n;
        return sum;
    }

    int job_ = 0;
    DAL_STATISTICS before_{};
};

TEST_F(StatisticsTest, CallsAndResultsWithoutReuse)
{
    ScopedEnv pool("QUELLOR_DAL_POOL", nullptr);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(DAL_OK, Status());
    DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
    ASSERT_EQ(DAL_NO_DATA, DB_Job::GetStatus(job_ + 1000, status));
    CIdList list;
    ASSERT_EQ(DAL_ERR_PARAM, DB_Job::GetList(list, static_cast<DAL_JOB_CON>(99)));
    {
        std::string const nowhere = "host=" + std::string(std::getenv("QUELLOR_PG_ROOT")) + " port=1 dbname=none";
        ScopedEnv main_env("QUELLOR_DAL_MAIN", nowhere.c_str());
        ASSERT_EQ(DAL_ERR_CONNECT, Status());
    }
    DAL_STATISTICS const d = Since();
    // Five hits, one absent id, one bad selector and one failed connect: 5 + 1 + 1 + 1 = 8.
    EXPECT_EQ(8u, d.calls);
    EXPECT_EQ(8u, Bucketed(d));
    EXPECT_EQ(0u, d.exceptions);
    EXPECT_EQ(5u, d.results[DAL_OK]);
    EXPECT_EQ(1u, d.results[DAL_NO_DATA]);
    EXPECT_EQ(1u, d.results[DAL_ERR_PARAM]);
    EXPECT_EQ(1u, d.results[DAL_ERR_CONNECT]);
    EXPECT_EQ(0u, d.results[DAL_ERR_SQL] + d.results[DAL_ERR_MEMORY] + d.results[DAL_ERR_CONFLICT]);
    // Every call but the failed connect opened a connection (GetList checks
    // its selector on the open session) and closed it.
    EXPECT_EQ(7u, d.connections_opened);
    EXPECT_EQ(7u, d.connections_closed);
    EXPECT_EQ(0u, d.connections_reused + d.connections_closed_idle + d.connections_closed_stale);
    EXPECT_GE(d.round_trips, 6u);
    // Takes a call in the last bucket to have lasted at least a second: two of them would need a
    // total of 2000000 microseconds or more.
    EXPECT_GE(d.call_time_us, d.call_time[DAL_STAT_TIME_BUCKETS - 1] * 1000000);
}

TEST_F(StatisticsTest, ConnectionsWithReuse)
{
    ScopedEnv pool("QUELLOR_DAL_POOL", "4");
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(DAL_OK, Status());
    DAL_STATISTICS d = Since();
    EXPECT_EQ(10u, d.calls);
    EXPECT_EQ(1u, d.connections_opened);
    EXPECT_EQ(9u, d.connections_reused);
    EXPECT_EQ(0u, d.connections_closed);

    DALCloseIdleConnections();
    d = Since();
    EXPECT_EQ(0u, d.calls); // not an operation
    EXPECT_EQ(1u, d.connections_closed_idle);

    // A kept connection whose server process ended is found stale.
    ASSERT_EQ(DAL_OK, Status());
    main().Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                "AND pid <> pg_backend_pid() AND backend_type = 'client backend'");
    // The termination is only a signal, so the test waits until the other sessions are gone;
    // otherwise the next call could still find its connection alive.
    ASSERT_TRUE(qdal_test::Eventually([&] {
        return main().Text("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                           "AND pid <> pg_backend_pid() AND backend_type = 'client backend'") == "0";
    }));
    ASSERT_EQ(DAL_OK, Status());
    d = Since();
    // One opened after the idle ones were closed, and one to replace the stale one within the same
    // successful call.
    EXPECT_EQ(2u, d.connections_opened);
    EXPECT_EQ(1u, d.connections_closed_stale);
    EXPECT_EQ(0u, d.connections_reused);
}

TEST_F(StatisticsTest, EveryThreadsCallsAreSummedAlsoAfterItEnded)
{
    ScopedEnv pool("QUELLOR_DAL_POOL", "4");
    int const threads = 4, calls = 25;
    std::vector<std::thread> running;
    // One slot for each thread, so no lock is needed; the check waits for the join, as ASSERT_EQ
    // in a thread would leave only the lambda.
    std::vector<int> failed(threads, 0);
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            for (int i = 0; i < calls; ++i)
                failed[t] += Status() != DAL_OK;
        });
    for (auto& t : running)
        t.join();
    for (int f : failed)
        ASSERT_EQ(0, f);
    DAL_STATISTICS const d = Since();
    EXPECT_EQ(static_cast<unsigned long long>(threads * calls), d.calls);
    EXPECT_EQ(d.calls, d.results[DAL_OK]);
    EXPECT_EQ(d.calls, Bucketed(d));
    EXPECT_EQ(d.calls, d.connections_opened + d.connections_reused);
    // At most four can be kept, so a fifth one opened needs at least one closed.
    EXPECT_LE(d.connections_opened, 4u + d.connections_closed);
}

} // namespace
