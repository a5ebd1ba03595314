// Connections that outlive a call (QUELLOR_DAL_POOL), and the session that
// the client's environment cannot bend.
#include <chrono>
#include <new>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "internal/Frame.h"
#include "internal/Pool.h"
#include "quellor_dal.h"

using qdal_test::ScopedEnv;

namespace {

class ReuseTest : public qdal_test::DbTest {
protected:
    void SetUp() override
    {
        DALCloseIdleConnections();
        qdal::CloseIdleConnections();
        // The backends of the connections closed before this case end
        // shortly after; the case counts its own.
        ASSERT_EQ(0u, SettledBackends(0).size());
        Reset({"publish_job", "settings"});
        qdal_test::SeedJob(main(), 1, 4);
        qdal_test::SeedSetting(main(), "PIN", "KEY", "x");
        qdal_test::SeedSetting(main(), "PIN", "ROLE", "x");
    }
    void TearDown() override { DALCloseIdleConnections(); }

    // The backends of this program's main database other than the fixture's
    // own, and their states.
    std::vector<std::vector<std::string>> Backends()
    {
        return main().Rows("SELECT pid, state FROM pg_stat_activity WHERE datname = current_database() "
                           "AND pid <> pg_backend_pid() AND backend_type = 'client backend' ORDER BY pid");
    }
    // Waits (a bounded while) until the server has let go of closed backends.
    std::vector<std::vector<std::string>> SettledBackends(size_t expected)
    {
        std::vector<std::vector<std::string>> rows;
        qdal_test::Eventually(
            [&] {
                rows = Backends();
                return rows.size() == expected;
            },
            200, std::chrono::milliseconds(25));
        return rows;
    }
    static int Status()
    {
        DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
        return DB_Job::GetStatus(1, status);
    }
};

TEST_F(ReuseTest, OffByDefaultAndForZeroOrNonsense)
{
    for (char const* value : {static_cast<char const*>(nullptr), "", "0"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        ScopedEnv pool("QUELLOR_DAL_POOL", value);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(DAL_OK, Status());
        EXPECT_EQ(0u, SettledBackends(0).size());
    }
    // Nonsense is refused, naming the variable, and connects nowhere.
    for (char const* value : {"abc", "-3", "4x"}) {
        SCOPED_TRACE(value);
        ScopedEnv pool("QUELLOR_DAL_POOL", value);
        ASSERT_EQ(DAL_ERR_CONNECT, Status());
        DAL_ERROR_INFO info;
        ASSERT_TRUE(DALGetLastError(info));
        EXPECT_NE(std::string::npos, info.message.find("QUELLOR_DAL_POOL")) << info.message;
        EXPECT_EQ(0u, SettledBackends(0).size());
    }
}

TEST_F(ReuseTest, SequentialCallsUseOneBackend)
{
    ScopedEnv pool("QUELLOR_DAL_POOL", "4");
    ASSERT_EQ(DAL_OK, Status());
    auto first = Backends();
    ASSERT_EQ(1u, first.size());
    EXPECT_EQ("idle", first[0][1]);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(DAL_OK, Status());
    auto after = Backends();
    ASSERT_EQ(1u, after.size());
    EXPECT_EQ(first[0][0], after[0][0]);

    DALCloseIdleConnections();
    EXPECT_EQ(0u, SettledBackends(0).size());
    DALCloseIdleConnections(); // harmless with none
}

TEST_F(ReuseTest, TerminatedBackendsAreNotHandedOut)
{
    ScopedEnv pool("QUELLOR_DAL_POOL", "4");
    // Three idle connections: three calls at once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 20; ++i)
                Status();
        });
    for (auto& t : threads)
        t.join();
    ASSERT_GE(Backends().size(), 1u);
    // What a server restart does to them: every backend ended.
    main().Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                "AND pid <> pg_backend_pid() AND backend_type = 'client backend'");
    ASSERT_EQ(0u, SettledBackends(0).size());
    for (int i = 0; i < 3; ++i) {
        DAL_ERROR_INFO info{};
        EXPECT_EQ(DAL_OK, Status()) << i << " " << (DALGetLastError(info) ? info.message : "");
    }
    EXPECT_EQ(1u, Backends().size());
}

TEST_F(ReuseTest, ConnectionLeftInTransactionIsClosed)
{
    ScopedEnv pool("QUELLOR_DAL_POOL", "4");
    ASSERT_EQ(DAL_OK, Status());
    ASSERT_EQ(1u, Backends().size());
    // A body that throws inside its transaction (as a failed allocation
    // would): the connection cannot go back.
    EXPECT_THROW(qdal::OperationOnMain("test",
                     [](CDALSession& s) -> int {
                         return qdal::Transaction(s, [&]() -> int {
                             s.ExecUpdate("UPDATE publish_job SET ext_result = 9;");
                             throw std::bad_alloc();
                         });
                     }),
        std::bad_alloc);
    // The call took the one idle connection and closed it: none is left,
    // in a transaction or otherwise, once the server has let it go.
    EXPECT_EQ(0u, SettledBackends(0).size());
    EXPECT_EQ("0", main().Text("SELECT count(*) FROM publish_job WHERE ext_result = 9"));

    // A transaction that failed and rolled back leaves an idle connection.
    EXPECT_EQ(DAL_ERR_SQL, qdal::OperationOnMain("test", [](CDALSession& s) -> int {
        return qdal::Transaction(s, [&]() -> int { return s.ExecUpdate("UPDATE nope SET x = 1;"); });
    }));
    auto rows = SettledBackends(1);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("idle", rows[0][1]);
}

TEST_F(ReuseTest, ForkedChildNeverTouchesTheParentsConnections)
{
    ScopedEnv pool("QUELLOR_DAL_POOL", "4");
    ASSERT_EQ(DAL_OK, Status());
    auto parent = Backends();
    ASSERT_EQ(1u, parent.size());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int ok = 0;
        for (int i = 0; i < 5; ++i)
            ok += Status() == DAL_OK;
        DALCloseIdleConnections();
        _exit(ok == 5 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    // The parent's backend survived the child and is still the one in use.
    auto after = SettledBackends(1);
    ASSERT_EQ(1u, after.size());
    EXPECT_EQ(parent[0][0], after[0][0]);
    EXPECT_EQ(DAL_OK, Status());
    EXPECT_EQ(parent[0][0], Backends()[0][0]);
}

TEST_F(ReuseTest, IdleLimitClosesOldConnections)
{
    ScopedEnv pool("QUELLOR_DAL_POOL", "4");
    ScopedEnv idle("QUELLOR_DAL_POOL_IDLE", "1");
    ASSERT_EQ(DAL_OK, Status());
    auto first = Backends();
    ASSERT_EQ(1u, first.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(DAL_OK, Status());
    auto after = SettledBackends(1);
    ASSERT_EQ(1u, after.size());
    EXPECT_NE(first[0][0], after[0][0]);
}

TEST_F(ReuseTest, MostIdleConnectionsKeptIsThePoolSize)
{
    ScopedEnv pool("QUELLOR_DAL_POOL", "2");
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 30; ++i)
                Status();
        });
    for (auto& t : threads)
        t.join();
    EXPECT_LE(SettledBackends(2).size(), 2u);
}

// The session renders timestamps as ISO, YMD in UTC whatever the client's
// environment, the connection string or the role say.
class PinnedSessionTest : public ReuseTest { };

TEST_F(PinnedSessionTest, EnvironmentCannotBendTheSession)
{
    std::string const base = qdal_test::MainConnInfo();
    struct Case {
        char const* name;
        char const* pgtz;
        char const* pgdatestyle;
        char const* pgoptions;
        std::string conninfo;
    } const cases[] = {
        {"PGTZ", "America/New_York", nullptr, nullptr, base},
        {"PGDATESTYLE", nullptr, "German", nullptr, base},
        {"PGOPTIONS", nullptr, nullptr, "-c TimeZone=Asia/Tokyo -c DateStyle=SQL,DMY", base},
        {"options", nullptr, nullptr, nullptr, base + " options='-c TimeZone=Europe/Berlin -c DateStyle=Postgres'"},
    };
    std::regex const iso(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)?)");
    for (char const* pool : {"0", "3"}) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " pool " + pool);
            ScopedEnv pool_env("QUELLOR_DAL_POOL", pool);
            ScopedEnv tz("PGTZ", c.pgtz);
            ScopedEnv ds("PGDATESTYLE", c.pgdatestyle);
            ScopedEnv opt("PGOPTIONS", c.pgoptions);
            ScopedEnv conn("QUELLOR_DAL_MAIN", c.conninfo.c_str());
            ASSERT_EQ(DAL_OK, DB_Setting::Set("PIN", "KEY", "v", nullptr));
            std::string value, update_time;
            ASSERT_EQ(DAL_OK, DB_Setting::Get("PIN", "KEY", value, &update_time));
            EXPECT_TRUE(std::regex_match(update_time, iso)) << update_time;
            // Stored in UTC: within a minute of the server's UTC clock.
            EXPECT_EQ("t",
                main().Text("SELECT abs(extract(epoch FROM update_time - (now() AT TIME ZONE 'UTC'))) < 60 "
                            "FROM settings WHERE key_name = 'KEY'"));
            // Read back as it stands in the table's own UTC rendering.
            EXPECT_EQ(main().Text("SELECT update_time FROM settings WHERE key_name = 'KEY'"), update_time);

            // A caller's own session is pinned too.
            CDALSession session;
            ASSERT_TRUE(session.Open(c.conninfo.c_str()));
            int rows = 0;
            ASSERT_EQ(DAL_OK,
                session.ExecSelect("SELECT current_setting('TimeZone'), current_setting('DateStyle');", rows));
            EXPECT_STREQ("UTC", session.GetCharValue(0, 0));
            EXPECT_STREQ("ISO, YMD", session.GetCharValue(0, 1));
            DALCloseIdleConnections();
        }
    }
}

TEST_F(PinnedSessionTest, RoleSettingsCannotBendTheSession)
{
    std::string const role = "qdal_pin_" + std::to_string(getpid());
    main().Exec("DROP ROLE IF EXISTS " + role);
    main().Exec("CREATE ROLE " + role + " LOGIN SUPERUSER");
    main().Exec("ALTER ROLE " + role + " SET timezone = 'Pacific/Auckland'");
    main().Exec("ALTER ROLE " + role + " SET datestyle = 'SQL, MDY'");
    std::string const conninfo = qdal_test::MainConnInfo() + " user=" + role;
    {
        ScopedEnv conn("QUELLOR_DAL_MAIN", conninfo.c_str());
        ASSERT_EQ(DAL_OK, DB_Setting::Set("PIN", "ROLE", "v", nullptr));
        std::string value, update_time;
        ASSERT_EQ(DAL_OK, DB_Setting::Get("PIN", "ROLE", value, &update_time));
        EXPECT_EQ(main().Text("SELECT update_time FROM settings WHERE key_name = 'ROLE'"), update_time);
        EXPECT_EQ("t",
            main().Text("SELECT abs(extract(epoch FROM update_time - (now() AT TIME ZONE 'UTC'))) < 60 "
                        "FROM settings WHERE key_name = 'ROLE'"));
    }
    main().Exec("DROP OWNED BY " + role);
    main().Exec("DROP ROLE " + role);
}

} // namespace
