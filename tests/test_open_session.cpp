// DALOpenSession: a caller's session on the library's own connection string.
#include <string>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

namespace {

using qdal_test::DbTest;
using qdal_test::ScopedEnv;

class OpenSession : public DbTest { };

TEST_F(OpenSession, OpensEitherDatabasePinned)
{
    ScopedEnv zone("PGTZ", "America/New_York");
    ScopedEnv style("PGDATESTYLE", "German");
    struct Case {
        int which;
        qdal_test::Db* db;
    };
    for (auto const& c : {Case{0, &main()}, Case{1, &panel()}}) {
        CDALSession session;
        ASSERT_EQ(DALOpenSession(c.which, session), DAL_OK) << c.which;
        DAL_ERROR_INFO info;
        EXPECT_FALSE(DALGetLastError(info));
        int rows = 0;
        ASSERT_EQ(session.ExecSelect(
                      "SELECT current_database(), current_setting('TimeZone'), current_setting('DateStyle')", rows),
            DAL_OK);
        EXPECT_EQ(std::string(session.GetCharValue(0, 0)), c.db->Text("SELECT current_database()"));
        EXPECT_STREQ(session.GetCharValue(0, 1), "UTC");
        EXPECT_STREQ(session.GetCharValue(0, 2), "ISO, YMD");
    }
}

TEST_F(OpenSession, FailureClosesTheSessionAndLeavesAReport)
{
    CDALSession session;
    ASSERT_EQ(DALOpenSession(1, session), DAL_OK);
    {
        ScopedEnv dead("QUELLOR_DAL_MAIN", "host=127.0.0.1 port=1 password=Sekr1tPw connect_timeout=2");
        EXPECT_EQ(DALOpenSession(0, session), DAL_ERR_CONNECT);
    }
    EXPECT_EQ(session.Connection(), nullptr);
    DAL_ERROR_INFO info;
    ASSERT_TRUE(DALGetLastError(info));
    EXPECT_EQ(info.result, DAL_ERR_CONNECT);
    EXPECT_EQ(info.operation, "DALOpenSession");
    EXPECT_NE(info.message.find("environment variable QUELLOR_DAL_MAIN"), std::string::npos) << info.message;
    EXPECT_NE(info.message.find("port 1 failed"), std::string::npos) << info.message;
    EXPECT_EQ(info.message.find("Sekr1tPw"), std::string::npos) << info.message;

    EXPECT_EQ(DALOpenSession(2, session), DAL_ERR_PARAM);
    ASSERT_TRUE(DALGetLastError(info));
    EXPECT_NE(info.message.find("which"), std::string::npos) << info.message;
}

// With reuse on, a connection handed to the caller leaves the idle pool for
// good: the caller's session closes it, and the next call connects anew.
TEST_F(OpenSession, AReusedConnectionIsTheCallersAlone)
{
    ScopedEnv pool("QUELLOR_DAL_POOL", "2");
    std::string value;
    ASSERT_EQ(DB_Setting::Get("PUBLISH_MODE", "MODE", value, nullptr), DAL_OK);
    {
        CDALSession session;
        ASSERT_EQ(DALOpenSession(0, session), DAL_OK);
        int rows = 0;
        EXPECT_EQ(session.ExecSelect("SELECT 1", rows), DAL_OK);
    }
    ASSERT_EQ(DB_Setting::Get("PUBLISH_MODE", "MODE", value, nullptr), DAL_OK);
    EXPECT_EQ(value, "0");
    DALCloseIdleConnections();
}

} // namespace
