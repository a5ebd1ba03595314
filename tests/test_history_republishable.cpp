// The republishable jobs: the list DAL_JOB_CON_REPUBLISHABLE and its pages
// read the set the schema keeps (job_republishable); after every kind of
// change of the job tables they hold exactly the jobs of the definition,
// computed here from publish_job and basic_job themselves.
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;

namespace {

// The definition, in the list's order: publish jobs of the history (status
// 7, not flagged deleted) that were republished or whose description may be.
char const kDefinition[] =
    "SELECT p.publish_job_id, COALESCE(p.published_time::text, '-') FROM publish_job p "
    "LEFT JOIN basic_job b ON b.basic_job_id = p.basic_job_id "
    "WHERE p.publish_status = 7 AND p.flg_delete = 0 AND (p.flg_republished = 1 OR b.flg_republishable_job = 1) "
    "ORDER BY p.published_time, p.publish_job_id;";

class RepublishableTest : public DbTest {
protected:
    void SetUp() override
    {
        Reset({"publish_job", "basic_job", "disk", "disk_image_files", "label_files"});
        // Jobs 1 to 32, one for each combination: status 7 or 6 (bit 0),
        // flg_delete (bit 1), flg_republished (bit 2), and a description of
        // their own with flg_republishable_job 0, 1 or 11, or none (bits 3-4).
        // Jobs 33 and 34 share description 33; job 35 has the time of job 33;
        // job 36 has no time; jobs 37 and 38 name description 99, which does
        // not exist yet.
        main().Exec(
            "INSERT INTO basic_job (basic_job_id, flg_republishable_job) "
            "SELECT g, (ARRAY[0, 1, 11])[1 + ((g - 1) >> 3)] FROM generate_series(1, 24) g;"
            "INSERT INTO basic_job (basic_job_id, flg_republishable_job) VALUES (33, 0), (35, 1), (36, 0);"
            "INSERT INTO publish_job (publish_job_id, basic_job_id, publish_status, flg_delete, flg_republished,"
            "    published_time) "
            "SELECT g, CASE WHEN (g - 1) >> 3 = 3 THEN NULL ELSE g END,"
            "       CASE WHEN (g - 1) & 1 = 1 THEN 7 ELSE 6 END, ((g - 1) >> 1) & 1, ((g - 1) >> 2) & 1,"
            "       timestamp '2024-01-01' + g * interval '1 hour' FROM generate_series(1, 32) g;"
            "INSERT INTO publish_job (publish_job_id, basic_job_id, publish_status, flg_republished, published_time)"
            " VALUES (33, 33, 7, 0, '2024-01-01 20:30'), (34, 33, 7, 0, '2024-01-01 03:30'),"
            "        (35, 35, 7, 0, '2024-01-01 20:30'), (36, 36, 7, 1, NULL),"
            "        (37, 99, 7, 0, '2024-01-02'), (38, 99, 6, 0, '2024-01-03');"
            "SELECT setval(pg_get_serial_sequence('publish_job', 'publish_job_id'), 100);"
            "SELECT setval(pg_get_serial_sequence('basic_job', 'basic_job_id'), 100);");
    }

    // The list, its pages and the kept table all hold the definition's jobs
    // in its order.
    void ExpectTheDefinition()
    {
        auto const expected = main().Rows(kDefinition);
        std::vector<int> expected_ids;
        std::vector<std::string> expected_times;
        for (auto const& row : expected) {
            expected_ids.push_back(std::stoi(row[0]));
            expected_times.push_back(row[1]);
        }
        EXPECT_EQ(expected,
            main().Rows("SELECT publish_job_id, COALESCE(published_time::text, '-') FROM job_republishable "
                        "ORDER BY published_time, publish_job_id;"));

        // The whole list: ordered by the time (jobs of one time in any order).
        CIdList list;
        int const result = DB_Job::GetList(list, DAL_JOB_CON_REPUBLISHABLE);
        EXPECT_EQ(expected.empty() ? DAL_NO_DATA : DAL_OK, result) << DALResultName(result);
        std::vector<int> ids;
        std::vector<std::string> times;
        for (int i = 0; i < list.GetCount(); ++i) {
            ids.push_back(list.Get(i));
            times.push_back(
                main().Text("SELECT COALESCE(published_time::text, '-') FROM publish_job WHERE publish_job_id = $1;",
                    {list.Get(i)}));
        }
        EXPECT_EQ(std::multiset<int>(expected_ids.begin(), expected_ids.end()),
            std::multiset<int>(ids.begin(), ids.end()));
        EXPECT_EQ(expected_times, times);

        // Pages of 3: ties by id.
        std::vector<int> walked;
        for (int after = 0, pages = 0; pages < 100; ++pages) {
            CIdList page;
            int const page_result = DB_Job::GetListPage(page, DAL_JOB_CON_REPUBLISHABLE, after, 3);
            if (page_result == DAL_NO_DATA)
                break;
            ASSERT_EQ(DAL_OK, page_result) << DALResultName(page_result);
            for (int i = 0; i < page.GetCount(); ++i)
                walked.push_back(page.Get(i));
            after = page.Get(page.GetCount() - 1);
        }
        EXPECT_EQ(expected_ids, walked);
    }

    // The republishable jobs now.
    int Kept() { return static_cast<int>(main().Int("SELECT count(*) FROM job_republishable;")); }
};

// Each change of the rows that decide membership or order, one after the
// other; the set follows every one.
TEST_F(RepublishableTest, FollowsEveryChangeOfTheJobTables)
{
    auto ok = [](int result) { EXPECT_EQ(DAL_OK, result) << DALResultName(result); };
    struct Step {
        char const* name;
        std::function<void()> change;
    };
    std::vector<Step> const steps = {
        {"as inserted", [] {}},
        {"jobs finished (status 6 to 7)",
            [&] {
                for (int id : {3, 7, 11, 15, 23, 27})
                    ok(DB_Job::SetStatus(id, DAL_JOB_STATUS_FINISHED));
            }},
        {"and back to waiting for take-out",
            [&] {
                for (int id : {3, 11, 15})
                    ok(DB_Job::SetStatus(id, DAL_JOB_STATUS_WAIT_FOR_TAKEOUT));
            }},
        {"the shared description may be republished", [&] { ok(DB_Job::SetRepublishableStatus(34, 1)); }},
        {"the shared description waits to be republished (11)", [&] { ok(DB_Job::SetRepublishableStatus(33, 11)); }},
        {"flag set on the others' descriptions",
            [&] {
                for (int id : {2, 4, 18, 20})
                    ok(DB_Job::SetRepublishableStatus(id, 1));
            }},
        {"flag cleared on descriptions that had it",
            [&] {
                for (int id : {10, 12, 14, 16})
                    ok(DB_Job::SetRepublishableStatus(id, 0));
            }},
        {"an update that changes nothing that matters",
            [&] {
                main().Exec("UPDATE basic_job SET flg_republishable_job = flg_republishable_job, job_name = 'x';");
            }},
        {"published_time changed (a result recorded now)", [&] { ok(DB_Job::SetResult(2, 0, 0)); }},
        {"published_time moved earlier",
            [&] { main().Exec("UPDATE publish_job SET published_time = '2023-12-31' WHERE publish_job_id = 12;"); }},
        {"published_time cleared",
            [&] { main().Exec("UPDATE publish_job SET published_time = NULL WHERE publish_job_id = 14;"); }},
        {"flg_republished set and cleared",
            [&] {
                main().Exec("UPDATE publish_job SET flg_republished = 1 WHERE publish_job_id IN (2, 10);"
                            "UPDATE publish_job SET flg_republished = 0 WHERE publish_job_id IN (6, 8);");
            }},
        {"flg_delete set and cleared",
            [&] {
                main().Exec("UPDATE publish_job SET flg_delete = 1 WHERE publish_job_id IN (2, 16);"
                            "UPDATE publish_job SET flg_delete = 0 WHERE publish_job_id IN (4, 12);");
            }},
        {"a job linked to another description",
            [&] {
                main().Exec("UPDATE publish_job SET basic_job_id = 35 WHERE publish_job_id = 26;"
                            "UPDATE publish_job SET basic_job_id = 1 WHERE publish_job_id = 35;");
            }},
        {"a description's id changed",
            [&] { main().Exec("UPDATE basic_job SET basic_job_id = 97 WHERE basic_job_id = 35;"); }},
        {"the shared description may be republished again", [&] { ok(DB_Job::SetRepublishableStatus(33, 1)); }},
        {"one job of the shared description deleted", [&] { ok(DB_Job::Delete(34)); }},
        {"a description deleted", [&] { main().Exec("DELETE FROM basic_job WHERE basic_job_id IN (4, 18);"); }},
        {"a description inserted after the jobs that name it",
            [&] { main().Exec("INSERT INTO basic_job (basic_job_id, flg_republishable_job) VALUES (99, 1);"); }},
        {"jobs inserted into the history",
            [&] {
                main().Exec("INSERT INTO publish_job (basic_job_id, publish_status, flg_delete, flg_republished,"
                            "    published_time) VALUES (20, 7, 0, 0, '2024-01-01 05:00'), (1, 7, 0, 0, NULL),"
                            "    (NULL, 7, 0, 1, '2024-01-01 05:00'), (33, 7, 1, 1, '2024-01-05'),"
                            "    (99, 4, 0, 1, NULL);");
            }},
        {"the old history purged",
            [&] {
                unsigned long purged = 0;
                ok(DB_Job::PurgeHistory("2024-01-01 12:00", 2, purged));
                EXPECT_LT(0u, purged);
            }},
        {"every description gone", [&] { main().Exec("TRUNCATE basic_job;"); }},
        {"the jobs deleted", [&] { main().Exec("DELETE FROM publish_job WHERE publish_job_id > 30;"); }},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        ExpectTheDefinition();
        if (HasFailure())
            return;
    }
    // The rebuild gives what the triggers kept.
    auto const kept = main().Rows("SELECT * FROM job_republishable ORDER BY 1;");
    main().Exec("SELECT quellor_republishable_rebuild();");
    EXPECT_EQ(kept, main().Rows("SELECT * FROM job_republishable ORDER BY 1;"));
}

// Truncating the jobs empties the set; the list is then empty.
TEST_F(RepublishableTest, TruncatedJobsLeaveNoneKept)
{
    ExpectTheDefinition();
    EXPECT_LT(0, Kept());
    main().Exec("TRUNCATE publish_job;");
    EXPECT_EQ(0, Kept());
    ExpectTheDefinition();
}

// Two writers, each in transactions of its own, change a description's flag
// and one of its jobs at the same moment, once for each pair of rows (so
// that a later change cannot mend what one of them missed): the flag set
// while the job finishes, set while the job is deleted, cleared while the
// job's time changes. Neither misses the other's change, and neither fails
// (no deadlock between the triggers' locks).
TEST_F(RepublishableTest, SimultaneousFlagAndJobChangesKeepTheSet)
{
    int const kPairs = 300;
    // Pair i: description and job 1000 + i; the job is in the history
    // except for the first kind, and the description has the flag for the
    // third kind.
    main().Exec("INSERT INTO basic_job (basic_job_id, flg_republishable_job) "
                "SELECT 1000 + g, CASE WHEN g % 3 = 2 THEN 1 ELSE 0 END FROM generate_series(0, $1::integer - 1) g;"
                "",
        {kPairs});
    main().Exec("INSERT INTO publish_job (publish_job_id, basic_job_id, publish_status, published_time) "
                "SELECT 1000 + g, 1000 + g, CASE WHEN g % 3 = 0 THEN 6 ELSE 7 END, "
                "       timestamp '2024-01-01' + g * interval '1 minute' "
                "FROM generate_series(0, $1::integer - 1) g;",
        {kPairs});
    ExpectTheDefinition();

    std::atomic<int> arrived{0};
    auto meet = [&](int pair) {
        arrived.fetch_add(1);
        while (arrived.load() < 2 * (pair + 1))
            std::this_thread::yield();
    };
    // The failures of each writer, with the server's message.
    std::vector<std::string> flag_failures, job_failures;
    auto failure = [](int result, std::vector<std::string>& failures) {
        DAL_ERROR_INFO info;
        if (result != DAL_OK && DALGetLastError(info))
            failures.push_back(std::string(DALResultName(result)) + ": " + info.message);
        else if (result != DAL_OK)
            failures.push_back(DALResultName(result));
    };
    std::thread flags([&] {
        for (int i = 0; i < kPairs; ++i) {
            meet(i);
            int const result = DB_Job::SetRepublishableStatus(1000 + i, i % 3 == 2 ? 0 : 1);
            // A job deleted first leaves no description to flag.
            failure(i % 3 == 1 && result == DAL_NO_DATA ? static_cast<int>(DAL_OK) : result, flag_failures);
        }
    });
    std::thread jobs([&] {
        for (int i = 0; i < kPairs; ++i) {
            meet(i);
            int const job = 1000 + i;
            int const result = i % 3 == 0 ? DB_Job::SetStatus(job, DAL_JOB_STATUS_FINISHED)
                : i % 3 == 1              ? DB_Job::Delete(job)
                                          : DB_Job::SetResult(job, 0, 0);
            failure(result, job_failures);
        }
    });
    flags.join();
    jobs.join();
    EXPECT_EQ(std::vector<std::string>(), flag_failures);
    EXPECT_EQ(std::vector<std::string>(), job_failures);
    ExpectTheDefinition();
}

} // namespace
