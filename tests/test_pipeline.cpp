// Fewer round trips: BEGIN sent with a transaction's first statement and
// COMMIT with its last change; statements prepared on kept connections
// (QUELLOR_DAL_PREPARE), and a server that lost them.
#include <string>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "internal/Frame.h"
#include "internal/Pool.h"
#include "internal/Stats.h"
#include "quellor_dal.h"

using qdal_test::ScopedEnv;

namespace {

struct Delta {
    unsigned long long round_trips, prepared, opened, stale;
};

class PipelineTest : public qdal_test::DbTest {
protected:
    void SetUp() override
    {
        DALCloseIdleConnections();
        qdal::CloseIdleConnections();
        Reset({"publish_job", "settings"});
        job_ = qdal_test::SeedJob(main(), 1, 4);
        qdal_test::SeedSetting(main(), "S", "K", "old");
        Mark();
    }
    void TearDown() override
    {
        DALCloseIdleConnections();
        qdal::CloseIdleConnections();
    }
    // The library's figures since the last mark.
    Delta Since()
    {
        DAL_STATISTICS now;
        DALGetStatistics(now);
        Delta d{now.round_trips - mark_.round_trips, now.statements_prepared - mark_.statements_prepared,
            now.connections_opened - mark_.connections_opened,
            now.connections_closed_stale - mark_.connections_closed_stale};
        mark_ = now;
        return d;
    }
    void Mark() { DALGetStatistics(mark_); }
    static std::string UpdateTime()
    {
        std::string value, time;
        EXPECT_EQ(DAL_OK, DB_Setting::Get("S", "K", value, &time));
        return time;
    }
    std::string Stored() { return main().Text("SELECT value FROM settings WHERE key_name = 'K'"); }
    int Counter() { return main().Int("SELECT ext_result FROM publish_job WHERE publish_job_id = $1", {job_}); }

    int job_ = 0;
    DAL_STATISTICS mark_{};
};

// Every setting of the frame that changes how statements travel.
struct Mode {
    char const* name;
    char const* pool;
    char const* prepare;
    char const* timeout;
};
Mode const kModes[] = {
    {"new connection per call", nullptr, nullptr, nullptr},
    {"reuse", "4", nullptr, nullptr},
    {"reuse, deadline", "4", nullptr, "30"},
    {"reuse and prepare", "4", "1", nullptr},
    {"reuse and prepare, deadline", "4", "1", "30"},
};

TEST_F(PipelineTest, SetTakesOneRoundTripWithoutItsCheckAndTwoWithIt)
{
    for (Mode const& m : kModes) {
        SCOPED_TRACE(m.name);
        ScopedEnv pool("QUELLOR_DAL_POOL", m.pool);
        ScopedEnv prepare("QUELLOR_DAL_PREPARE", m.prepare);
        ScopedEnv timeout("QUELLOR_DAL_TIMEOUT", m.timeout);
        std::string const time = UpdateTime();
        Since();
        // Under a deadline BEGIN still goes with the first statement, but
        // COMMIT travels on its own.
        bool const deadline = m.timeout != nullptr;
        // BEGIN, UPDATE, COMMIT in one batch.
        ASSERT_EQ(DAL_OK, DB_Setting::Set("S", "K", "one", nullptr));
        EXPECT_EQ("one", Stored());
        EXPECT_EQ(deadline ? 2u : 1u, Since().round_trips);
        // BEGIN with the locking read; the update with COMMIT.
        ASSERT_EQ(DAL_OK, DB_Setting::Set("S", "K", "two", UpdateTime().c_str()));
        EXPECT_EQ("two", Stored());
        EXPECT_EQ(deadline ? 4u : 3u, Since().round_trips); // and the Get of the time
        // A conflict: the read, then ROLLBACK; nothing committed.
        EXPECT_EQ(DAL_ERR_CONFLICT, DB_Setting::Set("S", "K", "three", time.c_str()));
        EXPECT_EQ("two", Stored());
        EXPECT_EQ(2u, Since().round_trips);
        // No such setting: the update changes nothing; COMMIT (or, under a
        // deadline, ROLLBACK) ends the transaction.
        EXPECT_EQ(DAL_NO_DATA, DB_Setting::Set("S", "NONE", "x", nullptr));
        EXPECT_EQ(deadline ? 2u : 1u, Since().round_trips);
        EXPECT_EQ(0, main().Int("SELECT count(*) FROM settings WHERE key_name = 'NONE'"));
    }
}

TEST_F(PipelineTest, FirstStatementThatFailsRollsBackAndReports)
{
    for (Mode const& m : kModes) {
        SCOPED_TRACE(m.name);
        ScopedEnv pool("QUELLOR_DAL_POOL", m.pool);
        ScopedEnv prepare("QUELLOR_DAL_PREPARE", m.prepare);
        ScopedEnv timeout("QUELLOR_DAL_TIMEOUT", m.timeout);
        DALCloseIdleConnections();
        Since();
        // A value the server refuses: the update, sent with BEGIN and
        // COMMIT, fails; COMMIT is skipped and the transaction rolled back.
        EXPECT_EQ(DAL_ERR_SQL, DB_Setting::Set("S", "K", "bad \xff byte", nullptr));
        DAL_ERROR_INFO info;
        ASSERT_TRUE(DALGetLastError(info));
        EXPECT_EQ("DB_Setting::Set", info.operation);
        EXPECT_EQ("22021", info.sqlstate) << info.message;
        EXPECT_NE(std::string::npos, info.message.find("argument 'value'")) << info.message;
        EXPECT_EQ("old", Stored());
        // The connection was left idle: the next call works on it.
        ASSERT_EQ(DAL_OK, DB_Setting::Set("S", "K", "new", nullptr));
        EXPECT_EQ("new", Stored());
        main().Exec("UPDATE settings SET value = 'old' WHERE key_name = 'K'");
        if (m.pool != nullptr) {
            EXPECT_EQ(1u, Since().opened); // one connection for both calls
        }
        Since();

        // The same through the frame: a failing first statement, then a
        // statement that is not run.
        int ran_second = 0;
        int const result = qdal::OperationOnMain("test", [&](CDALSession& s) -> int {
            return qdal::Transaction(s, [&]() -> int {
                int const first = qdal::Run(s, "UPDATE no_such_table SET x = $1;", {1});
                if (first != DAL_OK)
                    return first;
                ++ran_second;
                return qdal::Run(s, "UPDATE settings SET value = 'never';");
            });
        });
        EXPECT_EQ(DAL_ERR_SQL, result);
        EXPECT_EQ(0, ran_second);
        ASSERT_TRUE(qdal::CopyReport(info));
        EXPECT_EQ("42P01", info.sqlstate) << info.message;
        EXPECT_EQ("old", Stored());
    }
}

class PrepareTest : public PipelineTest {
protected:
    // One change through this program's frame: the counter raised by one.
    static int Raise(int job)
    {
        return qdal::OperationOnMain("test", [&](CDALSession& s) -> int {
            return qdal::Run(s, "UPDATE publish_job SET ext_result = ext_result + 1 WHERE publish_job_id = $1;", {job});
        });
    }
    static unsigned long long Prepared()
    {
        DAL_STATISTICS stats;
        qdal::ReadStatistics(stats);
        return stats.statements_prepared;
    }
    // Drops the kept connection's prepared statements, as a pooler's reset
    // or a server behind it that restarted does.
    static void ServerForgets()
    {
        ASSERT_EQ(DAL_OK, qdal::OperationOnMain("test", [](CDALSession& s) -> int {
            return s.Exec("DEALLOCATE ALL;") ? DAL_OK : DAL_ERR_SQL;
        }));
    }
};

TEST_F(PrepareTest, EachStatementPreparedOncePerConnection)
{
    ScopedEnv pool("QUELLOR_DAL_POOL", "4");
    ScopedEnv prepare("QUELLOR_DAL_PREPARE", "1");
    DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(DAL_OK, DB_Job::GetStatus(job_, status));
    Delta d = Since();
    EXPECT_EQ(1u, d.prepared);
    EXPECT_EQ(5u, d.round_trips); // the prepare went with the first run
    // Off, or without reuse: nothing is prepared.
    for (auto [pool_value, prepare_value] : {std::pair<char const*, char const*>{"4", "0"}, {nullptr, "1"}}) {
        ScopedEnv pool_env("QUELLOR_DAL_POOL", pool_value);
        ScopedEnv prepare_env("QUELLOR_DAL_PREPARE", prepare_value);
        DALCloseIdleConnections();
        Since();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(DAL_OK, DB_Job::GetStatus(job_, status));
        EXPECT_EQ(0u, Since().prepared);
    }
}

TEST_F(PrepareTest, ServerRestartPreparesAgainOnTheNewConnection)
{
    ScopedEnv pool("QUELLOR_DAL_POOL", "4");
    ScopedEnv prepare("QUELLOR_DAL_PREPARE", "1");
    DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
    ASSERT_EQ(DAL_OK, DB_Job::GetStatus(job_, status));
    ASSERT_EQ(DAL_OK, DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED));
    Since();
    // What a restart does to the kept connection: its server process ends.
    main().Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                "AND pid <> pg_backend_pid() AND backend_type = 'client backend'");
    ASSERT_TRUE(qdal_test::Eventually([&] {
        return main().Text("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                           "AND pid <> pg_backend_pid() AND backend_type = 'client backend'") == "0";
    }));
    ASSERT_EQ(DAL_OK, DB_Job::SetStatus(job_, DAL_JOB_STATUS_STATE0));
    ASSERT_EQ(DAL_OK, DB_Job::GetStatus(job_, status));
    EXPECT_EQ(DAL_JOB_STATUS_STATE0, status);
    Delta const d = Since();
    EXPECT_EQ(1u, d.stale);
    EXPECT_EQ(1u, d.opened);
    EXPECT_EQ(2u, d.prepared);
}

TEST_F(PrepareTest, LostStatementsArePreparedAgainAndRunOnce)
{
    ScopedEnv pool("QUELLOR_DAL_POOL", "4");
    ScopedEnv prepare("QUELLOR_DAL_PREPARE", "1");
    unsigned long long const before = Prepared();
    ASSERT_EQ(DAL_OK, Raise(job_));
    ASSERT_EQ(DAL_OK, Raise(job_));
    EXPECT_EQ(before + 1, Prepared());
    ServerForgets();
    // On its own: prepared again, run once.
    ASSERT_EQ(DAL_OK, Raise(job_));
    EXPECT_EQ(3, Counter());
    EXPECT_EQ(before + 2, Prepared());

    // As the first statement of a transaction: the transaction starts again.
    ServerForgets();
    ASSERT_EQ(DAL_OK, qdal::OperationOnMain("test", [&](CDALSession& s) -> int {
        return qdal::Transaction(s, [&]() -> int {
            return qdal::Run(s, "UPDATE publish_job SET ext_result = ext_result + 1 WHERE publish_job_id = $1;",
                {job_});
        });
    }));
    EXPECT_EQ(4, Counter());

    // Later in a transaction, after a statement that ran: the transaction
    // fails and rolls back; the next call prepares again.
    ServerForgets();
    int const result = qdal::OperationOnMain("test", [&](CDALSession& s) -> int {
        return qdal::Transaction(s, [&]() -> int {
            int const first = qdal::Run(s, "UPDATE publish_job SET priority = 7 WHERE publish_job_id = $1;", {job_});
            if (first != DAL_OK)
                return first;
            return qdal::Run(s, "UPDATE publish_job SET ext_result = ext_result + 1 WHERE publish_job_id = $1;",
                {job_});
        });
    });
    EXPECT_EQ(DAL_ERR_SQL, result);
    DAL_ERROR_INFO info;
    ASSERT_TRUE(qdal::CopyReport(info));
    EXPECT_EQ("26000", info.sqlstate) << info.message;
    EXPECT_EQ(4, Counter());
    EXPECT_NE(7, main().Int("SELECT priority FROM publish_job WHERE publish_job_id = $1", {job_}));
    ASSERT_EQ(DAL_OK, Raise(job_));
    EXPECT_EQ(5, Counter());
}

} // namespace
