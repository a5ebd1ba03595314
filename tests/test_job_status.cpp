// Job creation, the single-value reads and the progress updates, against the
// private cluster.
#include <climits>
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

// Runs the job calls against a live database and checks their return codes, their output arguments
// and the rows they leave behind. Before each test the fixture resets the three tables and writes
// mode 0; a test then inserts its rows through main(), calls DB_Job and reads columns back as text
// with Column, so the check does not depend on the calls under test. Several counts and reads have
// no WHERE clause and rely on that reset. Failure cases use bad arguments, ids without a row, a
// missing mode or a server that cannot be reached.
class JobStatusTest : public DbTest {
protected:
    void SetUp() override
    {
        Reset({"publish_job", "basic_job", "settings"});
        SetMode("0");
    }

    // Deletes the old section first, so exactly one mode is left however often a test calls this.
    // The value is pasted between quotes without escaping, so it must not hold a single quote
    // itself.
    void SetMode(std::string const& value)
    {
        main().Exec("DELETE FROM settings WHERE section_name='PUBLISH_MODE';"
                    "INSERT INTO settings(section_name, key_name, value) VALUES ('PUBLISH_MODE', 'MODE', '" +
            value + "');");
    }

    // A publish job linked to a basic job; returns the publish job's id.
    int JobWithDescription()
    {
        int basic =
            static_cast<int>(main().Int("INSERT INTO basic_job(job_name) VALUES ('j') RETURNING basic_job_id;"));
        return static_cast<int>(main().Int(
            "INSERT INTO publish_job(basic_job_id, publisher_id) VALUES ($1, 1) RETURNING publish_job_id;", {basic}));
    }

    // The expression goes into the SELECT list as written, so several columns can be joined with
    // || and compared as one string. A null result reads as the text <null>; since || with a null
    // operand gives null, columns that may be null need COALESCE in a joined expression.
    std::string Column(char const* expression, int id)
    {
        return main().Text(
            std::string("SELECT ") + expression + " FROM publish_job WHERE publish_job_id=" + std::to_string(id) + ";");
    }
};

// The mode is taken by its leading number: 8x counts as 8, while 80 is another number and x8 has
// none. Comparing the whole text would lose 8x, and comparing just the first character would take
// 80.
TEST_F(JobStatusTest, CreateStartsInStatusOneOnlyInPublishModeEight)
{
    struct Case {
        char const* mode;
        DAL_JOB_STATUS status;
    } const cases[] = {
        {"8", DAL_JOB_STATUS_MODE8_NEW},
        {"8x", DAL_JOB_STATUS_MODE8_NEW},
        {"0", DAL_JOB_STATUS_WAITING},
        {"", DAL_JOB_STATUS_WAITING},
        {"abc", DAL_JOB_STATUS_WAITING},
        {"80", DAL_JOB_STATUS_WAITING},
        {"x8", DAL_JOB_STATUS_WAITING},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string("mode '") + c.mode + "'");
        SetMode(c.mode);
        int id = -1;
        ASSERT_EQ(DAL_OK, DB_Job::Create(42, id));
        // Publisher 42 is the argument given to Create; the flags and counters must start at 0.
        // published_time and basic_job_id are null for a new job, and without COALESCE either one
        // would turn the whole joined text into null.
        EXPECT_EQ(std::to_string(static_cast<int>(c.status)) + "|42|0|0|0|0|0|<null>|<null>",
            Column("publish_status || '|' || publisher_id || '|' || flg_publish_ready || '|' || "
                   "flg_registered_list || '|' || publish_success_count || '|' || publish_error_count || "
                   "'|' || publish_out_count || '|' || COALESCE(published_time::text, '<null>') || '|' || "
                   "COALESCE(basic_job_id::text, '<null>')",
                id));
        EXPECT_NE("<null>", Column("create_time", id));
        DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
        ASSERT_EQ(DAL_OK, DB_Job::GetStatus(id, status));
        EXPECT_EQ(c.status, status);
    }
    // The cases share one table without a reset between them: seven calls must leave seven rows,
    // whichever status was chosen.
    EXPECT_EQ(static_cast<int>(sizeof cases / sizeof cases[0]), main().Count("SELECT 1 FROM publish_job;"));
}

TEST_F(JobStatusTest, CreateWithoutThePublishModeCreatesNothing)
{
    main().Exec("DELETE FROM settings;");
    int id = -1;
    EXPECT_EQ(DAL_NO_DATA, DB_Job::Create(1, id));
    // The output keeps its initial -1, so a caller must not use the id unless the call returned
    // DAL_OK.
    EXPECT_EQ(-1, id);
    EXPECT_EQ(0, main().Count("SELECT 1 FROM publish_job;"));
}

TEST_F(JobStatusTest, ReadsFillOnlyOnSuccess)
{
    int id = static_cast<int>(main().Int(
        "INSERT INTO publish_job(publisher_id, publish_status, ext_result) VALUES (77, 6, -9) RETURNING publish_job_id;"));
    int value = 0;
    EXPECT_EQ(DAL_OK, DB_Job::GetExtResult(id, value));
    EXPECT_EQ(-9, value);
    EXPECT_EQ(DAL_OK, DB_Job::GetPublisherID(id, value));
    EXPECT_EQ(77, value);
    DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
    EXPECT_EQ(DAL_OK, DB_Job::GetStatus(id, status));
    EXPECT_EQ(DAL_JOB_STATUS_WAIT_FOR_TAKEOUT, status);

    value = 123;
    status = DAL_JOB_STATUS_ACTIVE9;
    EXPECT_EQ(DAL_NO_DATA, DB_Job::GetExtResult(id + 1, value));
    EXPECT_EQ(DAL_NO_DATA, DB_Job::GetPublisherID(id + 1, value));
    EXPECT_EQ(DAL_NO_DATA, DB_Job::GetStatus(id + 1, status));
    EXPECT_EQ(123, value);
    EXPECT_EQ(DAL_JOB_STATUS_ACTIVE9, status);

    // A stored status outside the enumeration is read without being taken.
    for (char const* stored : {"13", "-1"}) {
        // One value lies above the enumeration and one below it. GetStatus still returns DAL_OK
        // but leaves its argument alone, so the return code does not tell a caller whether the
        // status was filled; the variable needs a meaningful value beforehand.
        main().Exec(std::string("UPDATE publish_job SET publish_status=") + stored + ";");
        EXPECT_EQ(DAL_OK, DB_Job::GetStatus(id, status));
        EXPECT_EQ(DAL_JOB_STATUS_ACTIVE9, status);
    }
}

TEST_F(JobStatusTest, UpdatesWriteTheirColumns)
{
    struct Case {
        char const* name;
        std::function<int(int)> call;
        // Where a call touches one of several counters they are read together, so 1/0/0 also shows
        // that the other two stayed at 0.
        char const* column; // expression read back
        // Compared as text. For SetFactor, 4294967295 has all 32 bits set and reads back as -1,
        // while 2147483648 has only the top bit set and reads back as -2147483648.
        char const* expected;
        bool moves_update_time;
    } const cases[] = {
        {"SetStatus", [](int id) { return DB_Job::SetStatus(id, DAL_JOB_STATUS_ACTIVE12); }, "publish_status", "12",
            true},
        {"SetTakeOutResult", [](int id) { return DB_Job::SetTakeOutResult(id, DAL_JOB_STATUS_FINISHED, 31); },
            "publish_status || '/' || publish_result", "7/31", true},
        // The widest values make the statement longer than its old fixed buffer.
        {"SetResult", [](int id) { return DB_Job::SetResult(id, INT_MIN, INT_MIN); },
            "publish_result || '/' || ext_result || '/' || (published_time IS NOT NULL)",
            "-2147483648/-2147483648/true", true},
        {"SetExtResult", [](int id) { return DB_Job::SetExtResult(id, -4); }, "ext_result", "-4", false},
        // The 32-bit fields are stored as the signed value of their 32 bits,
        // which is what the record's int reads either way.
        {"SetFactor", [](int id) { return DB_Job::SetFactor(id, 4294967295UL); }, "status_factor", "-1", true},
        {"SetFactor 2^31", [](int id) { return DB_Job::SetFactor(id, 2147483648UL); }, "status_factor", "-2147483648",
            true},
        {"SetJobOperation", [](int id) { return DB_Job::SetJobOperation(id, 3); }, "job_operation", "3", false},
        // Stored as a signed 32-bit value.
        {"SetProcessTime", [](int id) { return DB_Job::SetProcessTime(id, 4294967295UL); }, "process_time", "-1",
            false},
        {"SetRegistationFlag", [](int id) { return DB_Job::SetRegistationFlag(id, true); }, "flg_registered_list", "1",
            false},
        {"IncrementDiskCount success", [](int id) { return DB_Job::IncrementDiskCount(id, DAL_INC_DISK_TYPE_SUCCESS); },
            "publish_success_count || '/' || publish_error_count || '/' || publish_out_count", "1/0/0", true},
        {"IncrementDiskCount error", [](int id) { return DB_Job::IncrementDiskCount(id, DAL_INC_DISK_TYPE_ERROR); },
            "publish_success_count || '/' || publish_error_count || '/' || publish_out_count", "0/1/0", true},
        {"IncrementDiskCount out", [](int id) { return DB_Job::IncrementDiskCount(id, DAL_INC_DISK_TYPE_OUT); },
            "publish_success_count || '/' || publish_error_count || '/' || publish_out_count", "0/0/1", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Reset({"publish_job"});
        // A date far in the past makes a write of the current time visible, however fast the test
        // runs.
        int id = static_cast<int>(main().Int(
            "INSERT INTO publish_job(publisher_id, update_time) VALUES (1, '2000-01-01') RETURNING publish_job_id;"));
        int other =
            static_cast<int>(main().Int("INSERT INTO publish_job(publisher_id) VALUES (2) RETURNING publish_job_id;"));
        EXPECT_EQ(DAL_OK, c.call(id));
        EXPECT_EQ(c.expected, Column(c.column, id));
        EXPECT_EQ(c.moves_update_time ? "t" : "f", Column("update_time > '2000-01-01'", id));
        // The second job keeps its defaults and catches an UPDATE without its WHERE condition.
        // This works only while each expected value differs from the default; a new case that
        // expects a default would fail here.
        EXPECT_NE(c.expected, Column(c.column, other)) << "another job changed";
        // The second job was inserted last, so the id after its own has no row.
        EXPECT_EQ(DAL_NO_DATA, c.call(other + 1));
    }
}

TEST_F(JobStatusTest, RegistrationFlagOfJobZeroMeansEveryJob)
{
    // With no jobs in the table the update touches no row, and that is reported as DAL_NO_DATA
    // even for job 0.
    EXPECT_EQ(DAL_NO_DATA, DB_Job::SetRegistationFlag(0, false));
    main().Exec("INSERT INTO publish_job(flg_registered_list) VALUES (1), (1), (0);");
    EXPECT_EQ(DAL_OK, DB_Job::SetRegistationFlag(0, false));
    EXPECT_EQ(0, main().Count("SELECT 1 FROM publish_job WHERE flg_registered_list<>0;"));
    EXPECT_EQ(DAL_OK, DB_Job::SetRegistationFlag(0, true));
    EXPECT_EQ(3, main().Count("SELECT 1 FROM publish_job WHERE flg_registered_list=1;"));
}

TEST_F(JobStatusTest, BasicJobUpdatesGoThroughThePublishJob)
{
    int id = JobWithDescription();
    // This job has no basic job, so the updates that go through the link find no row to change.
    int bare =
        static_cast<int>(main().Int("INSERT INTO publish_job(publisher_id) VALUES (1) RETURNING publish_job_id;"));

    EXPECT_EQ(DAL_OK, DB_Job::SetRepublishableStatus(id, 12));
    EXPECT_EQ(12, main().Int("SELECT flg_republishable_job FROM basic_job;"));
    EXPECT_EQ(DAL_NO_DATA, DB_Job::SetRepublishableStatus(bare, 1));

    // A quote and a path far longer than the old 512-byte statement are stored whole.
    std::string path = "/spool/it's/" + std::string(3000, 'p') + "/list.txt";
    // The path is 12 + 3000 + 9 = 3021 characters long. &path[0] hands over a writable pointer to
    // the string's null-terminated buffer.
    EXPECT_EQ(DAL_OK, DB_Job::SetFileListFilePath(id, &path[0]));
    EXPECT_EQ(path, main().Text("SELECT file_list_file_path FROM basic_job;"));
    EXPECT_EQ(DAL_NO_DATA, DB_Job::SetFileListFilePath(bare, &path[0]));
    // A null path is an error and not a way to clear the column; the next read confirms that the
    // earlier path is still there.
    EXPECT_EQ(DAL_ERR_SQL, DB_Job::SetFileListFilePath(id, nullptr));
    EXPECT_EQ(path, main().Text("SELECT file_list_file_path FROM basic_job;"));
}

TEST_F(JobStatusTest, IncrementDiskCountRejectsABadTypeBeforeConnecting)
{
    int id = static_cast<int>(main().Int("INSERT INTO publish_job(publisher_id) VALUES (1) RETURNING publish_job_id;"));
    {
        // With no server behind the connection string, the order of the checks becomes visible:
        // DAL_ERR_PARAM can come back only if the type is examined before the connection is
        // opened.
        ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
        EXPECT_EQ(DAL_ERR_PARAM, DB_Job::IncrementDiskCount(id, static_cast<DAL_INC_DISK_TYPE>(3)));
        EXPECT_EQ(DAL_ERR_PARAM, DB_Job::IncrementDiskCount(id, static_cast<DAL_INC_DISK_TYPE>(-1)));
        // The control: a valid type under the same setting does try to connect, so the two results
        // above do not come from a setting that had no effect.
        EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::IncrementDiskCount(id, DAL_INC_DISK_TYPE_OUT));
    }
    EXPECT_EQ(DAL_NO_DATA, DB_Job::IncrementDiskCount(id + 1, DAL_INC_DISK_TYPE_OUT));
    EXPECT_EQ("0/0/0", Column("publish_success_count || '/' || publish_error_count || '/' || publish_out_count", id));
}

TEST_F(JobStatusTest, ConcurrentIncrementsLoseNothing)
{
    int id = static_cast<int>(main().Int("INSERT INTO publish_job(publisher_id) VALUES (1) RETURNING publish_job_id;"));
    // 8 threads of 25 calls make 200 increments, split evenly between odd and even t: 4 * 25 = 100
    // for each counter.
    int const threads = 8;
    int const rounds = 25;
    // Sized before the threads start, and each worker writes only its own element, so no lock is
    // needed.
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while workers run; the rest is
        // captured by reference and outlives the threads because they are joined below.
        workers.emplace_back([&, t]() {
            DAL_INC_DISK_TYPE const type = t % 2 ? DAL_INC_DISK_TYPE_ERROR : DAL_INC_DISK_TYPE_SUCCESS;
            for (int i = 0; i < rounds; ++i)
                failures[t] += DB_Job::IncrementDiskCount(id, type) != DAL_OK;
        });
    }
    for (std::thread& w : workers)
        w.join();
    for (int f : failures)
        EXPECT_EQ(0, f);
    // A call that read the count and wrote back count + 1 in separate steps could overwrite
    // another thread's increment and end below 100.
    EXPECT_EQ("100/100", Column("publish_success_count || '/' || publish_error_count", id));
}

TEST_F(JobStatusTest, EveryOperationReportsAConnectionFailure)
{
    int id = static_cast<int>(main().Int("INSERT INTO publish_job(publisher_id) VALUES (1) RETURNING publish_job_id;"));
    // Set only after the row is in place, and in force until the end of the test.
    ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    int value = 0;
    DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
    char path[] = "/p";
    // The arguments must pass the parameter checks, or a call would fail before it tries to
    // connect: the ready time, for one, has to be an accepted expression, otherwise the result
    // would be DAL_ERR_PARAM.
    int const results[] = {
        DB_Job::Create(1, value),
        DB_Job::GetStatus(id, status),
        DB_Job::GetExtResult(id, value),
        DB_Job::GetPublisherID(id, value),
        DB_Job::SetStatus(id, DAL_JOB_STATUS_PUBLISHING),
        DB_Job::SetResult(id, 1, 2),
        DB_Job::SetRegistationFlag(0, true),
        DB_Job::SetPublishReadyTime(id, L"now()"),
        DB_Job::SetFileListFilePath(id, path),
        DALJobUpdate("UPDATE publish_job SET ext_result=1;"),
    };
    for (int r : results)
        EXPECT_EQ(DAL_ERR_CONNECT, r);
}

TEST_F(JobStatusTest, PublishReadyTimeTakesTheAcceptedForms)
{
    struct Case {
        // Case and spacing do not matter, and the word interval may be left out after the sign:
        // 07:08:09 less '30 seconds' gives 07:07:39.
        wchar_t const* expression;
        int result;
        char const* stored; // null: a time relative to now, only checked to be set
    } const cases[] = {
        {L"now()", DAL_OK, nullptr},
        {L"  NOW ( ) ", DAL_OK, nullptr},
        {L"current_timestamp", DAL_OK, nullptr},
        {L"Current_Timestamp - interval '10 minutes'", DAL_OK, nullptr},
        {L"now()+'1 day'", DAL_OK, nullptr},
        {L"'2024-05-06 07:08:09'", DAL_OK, "2024-05-06 07:08:09"},
        {L"'2024-05-06 07:08:09' + INTERVAL '1 day 02:00'", DAL_OK, "2024-05-07 09:08:09"},
        {L"'2024-05-06 07:08:09'-'30 seconds'", DAL_OK, "2024-05-06 07:07:39"},
        {L"'2024-05-06T07:08:09.250'", DAL_OK, "2024-05-06 07:08:09.25"},
        // Well formed but not a time: the database refuses it.
        {L"'not a time'", DAL_ERR_SQL, "<null>"},
        {L"now() + 'soon'", DAL_ERR_SQL, "<null>"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.expression)));
        // A fresh row has no ready time, so <null> after a failed call means nothing was written,
        // and a set value must come from this case.
        Reset({"publish_job"});
        int id =
            static_cast<int>(main().Int("INSERT INTO publish_job(publisher_id) VALUES (1) RETURNING publish_job_id;"));
        EXPECT_EQ(c.result, DB_Job::SetPublishReadyTime(id, c.expression));
        std::string const stored = Column("publish_ready_time", id);
        // A null pointer here and the text <null> mean opposite things: the first asks for some
        // time to be stored, the second for the column to stay empty.
        if (c.stored)
            EXPECT_EQ(c.stored, stored);
        else
            EXPECT_NE("<null>", stored);
    }
    EXPECT_EQ(DAL_NO_DATA, DB_Job::SetPublishReadyTime(999, L"now()"));
}

// The UTF-8 form takes the same expressions as the wide one and stores the
// same; a null, unknown or non-ASCII text is refused before any statement.
TEST_F(JobStatusTest, PublishReadyTimeUtf8TakesTheSameForms)
{
    struct Case {
        char const* expression;
        int result;
        char const* stored; // null: a time relative to now, only checked to be set
    } const cases[] = {
        {"now()", DAL_OK, nullptr},
        {"now() + interval '5 minutes'", DAL_OK, nullptr},
        {"'2024-05-06 07:08:09' + INTERVAL '1 day 02:00'", DAL_OK, "2024-05-07 09:08:09"},
        {"'not a time'", DAL_ERR_SQL, "<null>"},
        {nullptr, DAL_ERR_PARAM, "<null>"},
        {"now(); DELETE FROM publish_job", DAL_ERR_PARAM, "<null>"},
        {"'2024-05-06 07:08:09\xC3\xA9'", DAL_ERR_PARAM, "<null>"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.expression != nullptr ? c.expression : "(null)");
        Reset({"publish_job"});
        int id =
            static_cast<int>(main().Int("INSERT INTO publish_job(publisher_id) VALUES (1) RETURNING publish_job_id;"));
        // DAL_ERR_PARAM means that the form check refused the text, DAL_ERR_SQL that it passed and
        // the database rejected the value.
        EXPECT_EQ(c.result, DB_Job::SetPublishReadyTimeUtf8(id, c.expression));
        std::string const stored = Column("publish_ready_time", id);
        if (c.stored)
            EXPECT_EQ(c.stored, stored);
        else
            EXPECT_NE("<null>", stored);
    }
    EXPECT_EQ(DAL_NO_DATA, DB_Job::SetPublishReadyTimeUtf8(999, "now()"));
}

// The standard forms of a timestamp: typed literals, casts, localtimestamp and
// precisions. What the column holds (a timestamp without time zone) is stored
// as written in any session time zone, also a time that does not exist in
// the session's zone (2:30 on the day New York moves to daylight saving time).
TEST_F(JobStatusTest, PublishReadyTimeTakesTheStandardForms)
{
    struct Case {
        wchar_t const* expression;
        int result;
        char const* stored; // null: a time relative to now, only checked to be set
        // False where the result depends on the session zone: 12:00:00+02 in May is 10:00 in UTC
        // but 06:00 in New York. The 02:30 cases are true because the value must never pass
        // through timestamptz, which in New York would turn it into 03:30.
        bool any_zone;      // stored the same in every session time zone
        bool whole_second;  // a precision of 0
    } const cases[] = {
        {L"'2021-03-14 02:30:00'", DAL_OK, "2021-03-14 02:30:00", true, false},
        {L"TIMESTAMP '2021-03-14 02:30:00'", DAL_OK, "2021-03-14 02:30:00", true, false},
        {L"timestamp without time zone '2021-03-14 02:30:00'", DAL_OK, "2021-03-14 02:30:00", true, false},
        {L"'2021-03-14 02:30:00'::timestamp", DAL_OK, "2021-03-14 02:30:00", true, false},
        {L"'2021-03-14 02:30:00' :: TIMESTAMP WITHOUT TIME ZONE", DAL_OK, "2021-03-14 02:30:00", true, false},
        {L"'2021-03-14 01:30:00' + interval '1 hour'", DAL_OK, "2021-03-14 02:30:00", true, false},
        {L"TIMESTAMP '2021-03-14 03:30:00' - '1:00'::interval", DAL_OK, "2021-03-14 02:30:00", true, false},
        {L"'2024-05-01 12:00:00'::timestamp + '1 day'", DAL_OK, "2024-05-02 12:00:00", true, false},
        {L"TIMESTAMPTZ '2024-05-01 12:00:00+02'", DAL_OK, "2024-05-01 10:00:00", false, false},
        {L"timestamp with time zone '2024-05-01 12:00:00-01' + '1 day'", DAL_OK, "2024-05-02 13:00:00", false, false},
        {L"'2024-05-01 12:00:00+02'::timestamptz", DAL_OK, "2024-05-01 10:00:00", false, false},
        {L"'2024-05-01 12:00:00Z'::timestamp with time zone", DAL_OK, "2024-05-01 12:00:00", false, false},
        {L"LOCALTIMESTAMP", DAL_OK, nullptr, false, false},
        {L"localtimestamp(0) - interval '1 hour'", DAL_OK, nullptr, false, true},
        {L"current_timestamp(0)", DAL_OK, nullptr, false, true},
        {L"CURRENT_TIMESTAMP (6) + '1 day'::interval", DAL_OK, nullptr, false, false},
        // Refused: nothing is stored.
        {L"current_timestamp(7)", DAL_ERR_PARAM, "<null>", true, false},
        {L"localtimestamp()", DAL_ERR_PARAM, "<null>", true, false},
        {L"timestamp(0) '2024-05-01'", DAL_ERR_PARAM, "<null>", true, false},
        {L"timestamp with time '2024-05-01'", DAL_ERR_PARAM, "<null>", true, false},
        {L"'2024-05-01'::date", DAL_ERR_PARAM, "<null>", true, false},
        {L"'2024-05-01'::timestamp; DELETE FROM publish_job", DAL_ERR_PARAM, "<null>", true, false},
        {L"timestamptz '2024-05-01' + '1 day'::timestamp", DAL_ERR_PARAM, "<null>", true, false},
        {L"'1 day'::interval", DAL_ERR_PARAM, "<null>", true, false},
        // Well formed, but the database refuses the value.
        {L"timestamp 'soon'", DAL_ERR_SQL, "<null>", true, false},
    };
    // The cast gives both elements the same type, which the braced list needs. The null entry
    // stands for the default session zone, which the expected values take to be UTC.
    for (char const* zone : {static_cast<char const*>(nullptr), "America/New_York"}) {
        // libpq reads PGTZ when it opens a connection, so the variable must be set before the
        // calls in the loop.
        ScopedEnv session_zone("PGTZ", zone);
        for (Case const& c : cases) {
            if (zone != nullptr && !c.any_zone)
                continue;
            SCOPED_TRACE(testing::PrintToString(std::wstring(c.expression)) + " in " + (zone ? zone : "UTC"));
            Reset({"publish_job"});
            int id = static_cast<int>(
                main().Int("INSERT INTO publish_job(publisher_id) VALUES (1) RETURNING publish_job_id;"));
            EXPECT_EQ(c.result, DB_Job::SetPublishReadyTime(id, c.expression));
            std::string const stored = Column("publish_ready_time", id);
            if (c.stored) {
                EXPECT_EQ(c.stored, stored);
            } else {
                EXPECT_NE("<null>", stored);
            }
            // A precision lost on the way to the statement would normally leave fractions of a
            // second. The opposite is not checked, since a full-precision time can fall on a whole
            // second by chance.
            if (c.whole_second) {
                EXPECT_EQ("t", Column("publish_ready_time = date_trunc('second', publish_ready_time)", id));
            }
        }
    }
}

TEST_F(JobStatusTest, PublishReadyTimeRejectsEverythingElseBeforeAnyStatement)
{
    int id = static_cast<int>(main().Int("INSERT INTO publish_job(publisher_id) VALUES (1) RETURNING publish_job_id;"));
    // Covers empty and blank text, second statements, extra columns, comments, unclosed quotes, a
    // second offset, incomplete forms and full-width letters. A doubled quote does not end a
    // literal, so the entry with 2024-01-01'' swallows the rest of its text and is never closed.
    wchar_t const* const hostile[] = {
        nullptr,
        L"",
        L"   ",
        L"now(); DELETE FROM publish_job",
        L"now() WHERE publish_job_id<>0 --",
        L"now(), publish_status=0",
        L"(SELECT now())",
        L"now()/**/",
        L"'2024-01-01'; DROP TABLE publish_job; --",
        L"'2024-01-01' || 'x'",
        L"'2024-01-01\\' , publish_status=0 --'",
        L"'2024-01-01",
        L"'2024-01-01'' , publish_status=0 --",
        L"now() + interval '1 day' + interval '1 day'",
        L"now() * 2",
        L"now() +",
        L"now() + interval",
        L"now() + 5",
        L"interval '1 day'",
        L"nowx()",
        L"now",
        L"current_timestamp(7)",
        L"current_timestampx",
        L"timestamp(3) '2024-01-01'",
        L"'2024-01-01\n' ",
        L"'2024-01-01 \u00e9t\u00e9'",
        L"\uff4e\uff4f\uff57()",
    };
    // No statement may run: with no server to reach, a rejected expression
    // still gives DAL_ERR_PARAM, not DAL_ERR_CONNECT.
    ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    for (wchar_t const* expression : hostile) {
        SCOPED_TRACE(expression ? testing::PrintToString(std::wstring(expression)) : "null");
        EXPECT_EQ(DAL_ERR_PARAM, DB_Job::SetPublishReadyTime(id, expression));
    }
}

} // namespace
