// The failure report that an operation leaves on its thread.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;
using qdal_test::ScopedEnv;

namespace {

// Makes library operations fail in chosen ways and checks the report that each failure leaves for
// DALGetLastError: result code, operation name, message and SQLSTATE. Most tests are tables whose
// rows pair expected texts with a lambda; a loop runs the lambda, compares its return code and
// then fetches the report. A report belongs to the calling thread and the next operation there
// replaces or clears it, so it has to be read right after the call under test. Where the server
// must be out of reach, a ScopedEnv points the connection variable at a dead address until its
// scope ends. The last two tests cover when a report is cleared and that threads do not share one.
struct Case {
    char const* operation; // the exported name the report carries
    char const* names;     // a text the report's message must hold
    std::function<int()> call;
};

// The thread's report; a test failure when there is none.
DAL_ERROR_INFO Report()
{
    // EXPECT_TRUE records a missing report but still returns to the caller, which a fatal ASSERT
    // cannot do in a function with a return value. The result is preset to -1 so that the caller's
    // comparisons then work on a defined value.
    DAL_ERROR_INFO info;
    info.result = -1;
    EXPECT_TRUE(DALGetLastError(info));
    return info;
}

class ReportTest : public DbTest {
protected:
    void SetUp() override { Reset({"settings", "publish_job", "basic_job"}); }
};

// Argument checks that stand before the connection: DAL_ERR_PARAM even when
// nothing listens at the configured address.
TEST_F(ReportTest, ArgumentChecksBeforeConnectingNameTheArgumentWithoutAServer)
{
    std::string text;
    CQlrListSetting empty_settings;
    // Buffer and length are usable, so that the selector 0 in the GetStatusDump case is the one
    // argument left to refuse.
    unsigned char buffer[8];
    unsigned long length = 0;
    int user_id = 0;
    DAL_LOGIN_RESULT login = DAL_LOGIN_RESULT_OK;
    // The casts build enum values that the operations do not take, such as 7 for
    // DAL_INC_DISK_TYPE. The lambdas capture the locals above by reference, so those must stay
    // alive until the loop has run them.
    Case const cases[] = {
        {"DB_Setting::Get", "section_name", [&] { return DB_Setting::Get(nullptr, "K", text, nullptr); }},
        {"DB_Setting::Get", "key_name",
            [&] {
                // An int target picks another overload of Get than the std::string in the row
                // before; both must report under the same exported name.
                int v = 0;
                return DB_Setting::Get("S", nullptr, v, nullptr);
            }},
        {"DB_Setting::Set", "value",
            [&] { return DB_Setting::Set("S", "K", static_cast<char const*>(nullptr), nullptr); }},
        {"DB_Setting::SetList", "list", [&] { return DB_Setting::SetList(empty_settings); }},
        {"DB_Setting::GetPanelSectionValues", "values",
            [&] { return DB_Setting::GetPanelSectionValues("S", nullptr); }},
        {"DB_User::Login", "password",
            [&] { return DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, "someone", nullptr, 0, user_id, login); }},
        {"DB_Job::IncrementDiskCount", "type",
            [&] { return DB_Job::IncrementDiskCount(1, static_cast<DAL_INC_DISK_TYPE>(7)); }},
        {"DB_Job::SetPublishReadyTime", "time_expression",
            [&] { return DB_Job::SetPublishReadyTime(1, L"now(); DROP TABLE publish_job"); }},
        {"DB_Status::SetStatus", "selector",
            [&] { return DB_Status::SetStatus(1, static_cast<DAL_DEV_STATUS_CON>(99), 1ul); }},
        {"DB_Status::SetHindFactor", "selector",
            [&] { return DB_Status::SetHindFactor(1, static_cast<DAL_HIND_FACTOR_CON>(-1), true); }},
        {"DB_Status::SetStatusDump", "data",
            [&] { return DB_Status::SetStatusDump(1, DAL_DEV_STATUS_DUMP_CON_ASB, nullptr, 3); }},
        {"DB_Status::GetStatusDump", "selector",
            [&] {
                return DB_Status::GetStatusDump(1, static_cast<DAL_DEV_STATUS_DUMP_CON>(0), buffer, sizeof buffer,
                    &length);
            }},
        {"DB_Maintenance::Set", "selector",
            [&] { return DB_Maintenance::Set(1, static_cast<DAL_MAINTENANCE_CON>(14), 1); }},
    };
    // Building the table calls nothing; the lambdas run in the loop below, so every call sees the
    // dead address. An operation that connected first would return DAL_ERR_CONNECT instead of
    // DAL_ERR_PARAM.
    ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(DAL_ERR_PARAM, c.call());
        DAL_ERROR_INFO const info = Report();
        EXPECT_EQ(DAL_ERR_PARAM, info.result);
        EXPECT_EQ(c.operation, info.operation);
        // The name is searched for together with its quotes, so a longer name that contains it
        // does not pass: 'con' is not found in 'condition'.
        EXPECT_NE(std::string::npos, info.message.find(std::string("'") + c.names + "'")) << info.message;
        // The refusal comes from the library before any statement is sent, so there is no SQLSTATE
        // to carry.
        EXPECT_TRUE(info.sqlstate.empty());
    }
}

// Checks that stand after the connection: without a server the call reports
// the connection; with one, the argument.
TEST_F(ReportTest, ArgumentChecksAfterConnectingNameTheArgumentOnlyWithAServer)
{
    CIdList ids;
    CQlrListDisk discs;
    CQlrListJob jobs;
    unsigned long count = 0;
    Case const cases[] = {
        {"DB_Job::GetList", "condition", [&] { return DB_Job::GetList(ids, static_cast<DAL_JOB_CON>(99)); }},
        {"DB_Job::GetJobHistoryCount", "condition",
            [&] { return DB_Job::GetJobHistoryCount(count, static_cast<DAL_JOB_HISTORY_CON>(-1)); }},
        {"DB_Job::GetDetailList", "condition",
            [&] { return DB_Job::GetDetailList(jobs, static_cast<DAL_JOB_CON>(1)); }},
        {"DB_Disk::GetList", "con", [&] { return DB_Disk::GetList(discs, static_cast<DAL_DISK_CON>(9)); }},
        {"DB_User::GetList", "condition", [&] { return DB_User::GetList(ids, static_cast<DAL_USER_CON>(3)); }},
        {"DB_Status::GetStatus", "selector",
            [&] { return DB_Status::GetStatus(1, static_cast<DAL_DEV_STATUS_CON>(17), count); }},
    };
    // SetUp does not name device_status, so this test prepares the table itself. With device 1
    // present, a missing row cannot be the reason why GetStatus fails.
    main().Exec("DELETE FROM device_status; INSERT INTO device_status (device_status_id) VALUES (1);");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(DAL_ERR_PARAM, c.call());
        DAL_ERROR_INFO const info = Report();
        EXPECT_EQ(c.operation, info.operation);
        EXPECT_NE(std::string::npos, info.message.find(std::string("'") + c.names + "'")) << info.message;

        // Set only after the live call, and undone at the end of each pass, so the next case
        // starts with a reachable server again. The same call now has to stop at the connection,
        // before its argument is looked at.
        ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
        EXPECT_EQ(DAL_ERR_CONNECT, c.call());
        // The connection failure must have replaced the report of the refused argument from the
        // call just before.
        EXPECT_EQ(DAL_ERR_CONNECT, Report().result);
    }
}

// A selector outside those an operation takes is reported with its value and
// every accepted one.
TEST_F(ReportTest, SelectorRefusalsNameTheValueAndWhatIsAccepted)
{
    CIdList ids;
    CQlrListJob jobs;
    // The whole message is compared, not a part of it. A change to the selectors an operation
    // accepts, or to the wording, therefore has to be made in these strings too.
    struct Selector {
        std::function<int()> call;
        char const* message;
    } const cases[] = {
        {[&] { return DB_Job::GetDetailList(jobs, DAL_JOB_CON_QUEUED); },
            "argument 'condition': 2 is not one of the detail list's selectors: DAL_JOB_CON_ALL (0), "
            "DAL_JOB_CON_WAIT_FOR_TAKEOUT (6), DAL_JOB_CON_HISTORY (14), DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST (15), "
            "DAL_JOB_CON_BUSY (16)"},
        {[&] { return DB_Job::GetList(ids, DAL_JOB_CON_BUSY); },
            "argument 'condition': 16 is not one of the id list's selectors: DAL_JOB_CON_ALL (0) to "
            "DAL_JOB_CON_REPUBLISH_PENDING (20) but DAL_JOB_CON_BUSY (16)"},
        {[&] { return DB_User::GetList(ids, static_cast<DAL_USER_CON>(-4)); },
            "argument 'condition': -4 is not one of the user list's selectors: DAL_USER_CON_ALL (0), "
            "DAL_USER_CON_AUTHORITY1 (1), DAL_USER_CON_EXPIRE_NOTICE (2)"},
        {[&] { return DB_Maintenance::Set(1, static_cast<DAL_MAINTENANCE_CON>(14), 0); },
            "argument 'selector': 14 is not one of the maintenance counters: "
            "DAL_MAINTENANCE_CON_COUNT_OF_TRAY_DRV1 (0) to DAL_MAINTENANCE_CON_COUNT_OF_PRINT (13)"},
    };
    // The first two cases pass real enumerators that the particular operation does not take (2 and
    // 16); the other two pass numbers cast to the enum (-4 and 14).
    for (Selector const& c : cases) {
        EXPECT_EQ(DAL_ERR_PARAM, c.call());
        EXPECT_EQ(c.message, Report().message);
    }
}

// The arguments are ones that pass the checks, so the connection is the only thing left to fail.
// The operations come from five different classes, to show that each reports under its own
// exported name.
TEST_F(ReportTest, DeadServerGivesAConnectReportNamingTheOperation)
{
    DAL_JOB_STATUS status = DAL_JOB_STATUS_WAITING;
    std::string text;
    CQlrListDisk discs;
    CLcdScreen screen;
    // The names field stays blank because the loop below does not look at it; the wording of a
    // connection failure is not fixed here, only that there is some.
    Case const cases[] = {
        {"DB_Job::GetStatus", "", [&] { return DB_Job::GetStatus(1, status); }},
        {"DB_Setting::Get", "", [&] { return DB_Setting::Get("S", "K", text, nullptr); }},
        {"DB_Disk::GetStacker2DiskInfo", "", [&] { return DB_Disk::GetStacker2DiskInfo(discs); }},
        {"DB_Status::SetOperationState", "", [&] { return DB_Status::SetOperationState(1, 0); }},
        {"DB_LCD::GetScreenInfo", "", [&] { return DB_LCD::GetScreenInfo(1, 1, screen); }},
    };
    // Both connection strings are made dead, so the outcome does not depend on which of the two
    // databases an operation uses.
    ScopedEnv dead_main("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    ScopedEnv dead_panel("QUELLOR_DAL_PANEL", qdal_test::DeadConnInfo());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(DAL_ERR_CONNECT, c.call());
        DAL_ERROR_INFO const info = Report();
        EXPECT_EQ(DAL_ERR_CONNECT, info.result);
        EXPECT_EQ(c.operation, info.operation);
        EXPECT_FALSE(info.message.empty());
    }
}

// Refusals made by the library itself, with no failed statement, say what
// was refused; an operation called inside another keeps the outer name.
TEST_F(ReportTest, RefusalsWithoutAFailedStatementSayWhy)
{
    // The stored update_time is later than the 2025-12-31 that the Set case passes as its last
    // argument. That difference is what makes the call end in DAL_ERR_CONFLICT instead of writing
    // 'w'.
    main().Exec("INSERT INTO settings (section_name, key_name, value, update_time) VALUES "
                "('SEC', 'KEY', 'v', '2026-01-02 03:04:05');");
    // The expected code is part of each row because the refusals differ: a null path gives
    // DAL_ERR_SQL here, not DAL_ERR_PARAM, while the outdated time gives DAL_ERR_CONFLICT.
    struct Refusal {
        char const* operation;
        int result;
        std::vector<char const*> names;
        std::function<int()> call;
    } const cases[] = {
        {"DB_Job::SetFileListFilePath", DAL_ERR_SQL, {"file_list_file_path", "null"},
            [] { return DB_Job::SetFileListFilePath(1, nullptr); }},
        {"DB_Setting::Set", DAL_ERR_CONFLICT, {"SEC", "KEY", "2026-01-02 03:04:05", "2025-12-31 00:00:00"},
            [] { return DB_Setting::Set("SEC", "KEY", "w", "2025-12-31 00:00:00"); }},
    };
    for (Refusal const& c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(c.result, c.call());
        DAL_ERROR_INFO const info = Report();
        EXPECT_EQ(c.result, info.result);
        EXPECT_EQ(c.operation, info.operation);
        // Each text is searched for on its own, so their order in the message is free. For the
        // conflict both times must appear, the stored one and the one passed in.
        for (char const* name : c.names)
            EXPECT_NE(std::string::npos, info.message.find(name)) << info.message;
    }
}

// A value the server refuses when it takes the statement's parameters (a
// text not valid in the connection's encoding, a date it cannot read) is
// named by the caller's argument; the other parameters are not blamed.
TEST_F(ReportTest, RefusedBoundValuesNameTheirArgument)
{
    // Job 7 gives the two SetPublishReadyTime cases a row to work on, so that a missing job cannot
    // decide their result.
    main().Exec("INSERT INTO publish_job (publish_job_id, publisher_id) VALUES (7, 1);");
    // The byte 0xff does not occur in valid UTF-8. The space after it also ends the escape; a hex
    // digit there would be read as part of it.
    char bad_text[] = "bad \xff text";
    // The SQLSTATE separates the kinds of refusal: 22021 for bytes not valid in the encoding,
    // 22008 for month 13 and day 45, which are out of range, and 22007 for 'soon', which cannot be
    // read as a time value at all.
    struct Refusal {
        char const* operation;
        char const* argument;
        char const* sqlstate;
        std::function<int()> call;
    } const cases[] = {
        {"DB_Setting::Get", "key_name", "22021",
            [] {
                std::string value;
                return DB_Setting::Get("SEC", "bad \xff", value, nullptr);
            }},
        {"DB_Setting::Set", "value", "22021", [] { return DB_Setting::Set("SEC", "KEY", "\xc3", nullptr); }},
        {"DB_Job::ConvertJobId", "job_id", "22021",
            [&] {
                int id = 0;
                return DB_Job::ConvertJobId(bad_text, id);
            }},
        {"DB_Job::SetPublishReadyTime", "time_expression", "22008",
            [] { return DB_Job::SetPublishReadyTime(7, L"'2024-13-45 10:00:00'"); }},
        {"DB_Job::SetPublishReadyTime", "time_expression", "22007",
            [] { return DB_Job::SetPublishReadyTime(7, L"now() + 'soon'"); }},
    };
    for (Refusal const& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.argument);
        EXPECT_EQ(DAL_ERR_SQL, c.call());
        DAL_ERROR_INFO const info = Report();
        EXPECT_EQ(DAL_ERR_SQL, info.result);
        EXPECT_EQ(c.operation, info.operation);
        EXPECT_EQ(c.sqlstate, info.sqlstate);
        // The closing words tell this apart from the library's own argument checks, which also
        // begin with the argument's name but return DAL_ERR_PARAM.
        EXPECT_NE(std::string::npos,
            info.message.find(std::string("argument '") + c.argument + "' was refused by the server"))
            << info.message;
    }
}

TEST_F(ReportTest, ASuccessOrNoDataClearsTheReport)
{
    DAL_JOB_STATUS status = DAL_JOB_STATUS_WAITING;
    DAL_ERROR_INFO info;
    // The lambdas run one at a time inside the loop, each after a fresh failure. They cover an
    // update without a matching row, an update that changes one, and a query for a job that does
    // not exist.
    for (auto const& next : std::vector<std::function<int()>>{
             [&] { return DB_Setting::Set("PUBLISH_MODE", "MODE", "0", nullptr); }, // DAL_NO_DATA: no such row
             [&] {
                 main().Exec("INSERT INTO settings (section_name, key_name, value) VALUES ('A', 'B', '1');");
                 return DB_Setting::Set("A", "B", "2", nullptr);
             },
             [&] { return DB_Job::GetStatus(424242, status); }}) {
        EXPECT_EQ(DAL_ERR_PARAM, DB_Job::IncrementDiskCount(1, static_cast<DAL_INC_DISK_TYPE>(-1)));
        // Without this check the test could pass for the wrong reason: if the failure had left no
        // report, there would be nothing for the next call to clear.
        ASSERT_TRUE(DALGetLastError(info));
        int const result = next();
        EXPECT_TRUE(result == DAL_OK || result == DAL_NO_DATA) << result;
        EXPECT_FALSE(DALGetLastError(info));
    }
}

TEST_F(ReportTest, ReportsStayWithTheirThread)
{
    EXPECT_EQ(DAL_ERR_PARAM, DB_Maintenance::Set(1, static_cast<DAL_MAINTENANCE_CON>(-1), 0));
    // The new thread looks for a report before it runs any operation, so whatever it found could
    // only have come from the main thread. An ASSERT in here leaves the lambda, not the whole
    // test.
    std::thread other([] {
        DAL_ERROR_INFO info;
        EXPECT_FALSE(DALGetLastError(info)); // the main thread's failure is not seen here
        CQlrListSetting empty;
        EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::SetList(empty));
        ASSERT_TRUE(DALGetLastError(info));
        EXPECT_EQ("DB_Setting::SetList", info.operation);
    });
    // Joining first makes sure that the other thread has already left its own failure when this
    // thread's report is read; a shared report would now name SetList.
    other.join();
    DAL_ERROR_INFO const mine = Report();
    EXPECT_EQ("DB_Maintenance::Set", mine.operation);

    // A success on another thread leaves this thread's report alone.
    std::thread succeeding([] {
        DAL_JOB_STATUS status = DAL_JOB_STATUS_WAITING;
        // DAL_NO_DATA clears the report of the thread that gets it, as the test before shows, so a
        // shared report would be gone after this call.
        EXPECT_EQ(DAL_NO_DATA, DB_Job::GetStatus(424242, status));
    });
    succeeding.join();
    EXPECT_EQ("DB_Maintenance::Set", Report().operation);
}

} // namespace
