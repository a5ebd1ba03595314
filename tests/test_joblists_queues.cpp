// Job id lists by selector, the stalled receptions, and the job counts.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "Ids.h"
#include "quellor_dal.h"

using qdal_test::DbTest;
using qdal_test::ScopedEnv;

namespace {

using qdal_test::Ids;

// Users are not reset or filled here, because no test in this class depends on a publisher.
class JobQueuesTest : public DbTest {
protected:
    void SetUp() override { Reset({"publish_job", "basic_job"}); }

    // Jobs in chosen states. Times are offsets from one fixed moment, chosen
    // so that each ordered selector's order differs from id order.
    void FillJobs()
    {
        // update_time follows the server's clock, since the selections by age compare it with the
        // present; the other times are fixed. Neighbouring rows differ in the column that a
        // selector tests: jobs 7 and 8 both have status 8 but only job 8 has a success count, and
        // job 4 is the one queued job with flg_registered_list set. Jobs 13 to 18 link to
        // descriptions 1 to 6, and description 7 has no job.
        main().Exec(
            "INSERT INTO basic_job(basic_job_id, flg_republishable_job, flg_delete) VALUES "
            "(1, 1, 0), (2, 0, 0), (3, 1, 0), (4, 0, 1), (5, 11, 0), (6, 12, 0), (7, 0, 0);"
            "INSERT INTO publish_job(publish_job_id, basic_job_id, publish_status, flg_publish_ready, "
            "  publish_ready_time, flg_registered_list, update_time, job_operation, flg_delete, published_time, "
            "  publish_success_count, publish_error_count, flg_republished) VALUES "
            // still being received: 1 stalled for two days, 2 fresh
            "(1,  NULL, 4, 0, NULL, 0, now() - interval '2 days', 1, 0, NULL, 0, 0, 0),"
            "(2,  NULL, 4, 0, NULL, 0, now(), 0, 0, NULL, 0, 0, 0),"
            // the publish queue, ready in the order 4, 5, 3
            "(3,  NULL, 4, 1, '2024-01-01 10:30', 0, now(), 0, 0, NULL, 0, 0, 0),"
            "(4,  NULL, 4, 1, '2024-01-01 10:10', 1, now(), 0, 0, NULL, 0, 0, 0),"
            "(5,  NULL, 4, 1, '2024-01-01 10:20', 0, now(), 0, 0, NULL, 0, 0, 0),"
            // in progress
            "(6,  NULL, 5, 1, '2024-01-01 09:00', 0, now(), 2, 0, NULL, 0, 0, 0),"
            "(7,  NULL, 8, 1, '2024-01-01 09:01', 0, now(), 0, 0, NULL, 0, 0, 0),"
            "(8,  NULL, 8, 1, '2024-01-01 09:02', 0, now(), 0, 0, NULL, 1, 0, 0),"
            "(9,  NULL, 12, 1, '2024-01-01 09:03', 0, now(), 3, 0, NULL, 0, 0, 0),"
            "(10, NULL, 11, 1, '2024-01-01 09:04', 0, now(), 4, 0, NULL, 0, 1, 0),"
            // waiting for take-out, published in the order 11, 12
            "(11, NULL, 6, 1, NULL, 0, now(), 0, 0, '2024-01-02 10:01', 0, 0, 0),"
            "(12, NULL, 6, 1, NULL, 0, now(), 0, 0, '2024-01-02 10:05', 0, 0, 0),"
            // finished, published in the order 14, 16, 13 (15 deleted)
            "(13, 1, 7, 1, NULL, 0, now(), 0, 0, '2024-01-03 10:03', 0, 0, 0),"
            "(14, 2, 7, 1, NULL, 0, now(), 0, 0, '2024-01-03 10:01', 0, 0, 1),"
            "(15, 3, 7, 1, NULL, 0, now(), 0, 1, '2024-01-03 10:09', 0, 0, 0),"
            "(16, 4, 7, 1, NULL, 0, now(), 0, 0, '2024-01-03 10:02', 0, 0, 0),"
            "(17, 5, 7, 1, NULL, 0, now(), 0, 1, '2024-01-03 10:04', 0, 0, 0),"
            "(18, 6, 7, 1, NULL, 0, now(), 0, 1, '2024-01-03 10:05', 0, 0, 1);");
    }
};

struct SelectorCase {
    DAL_JOB_CON condition;
    // For a case that is not ordered, these ids must be written in ascending order, because the
    // result is sorted before the comparison.
    std::vector<int> ids;
    bool ordered; // false: the statement asks for no order
};

TEST_F(JobQueuesTest, EachSelectorListsItsJobsInItsOrder)
{
    FillJobs();
    // Queued jobs come by ready time: 4 (10:10), 5 (10:20), 3 (10:30). History runs newest first
    // and skips deleted jobs, while the finished list keeps them and goes by id. Job 14 counts as
    // republishable although its description has flag 0, since its own flg_republished is set; job
    // 16 has neither and is missing.
    SelectorCase const cases[] = {
        {DAL_JOB_CON_ALL, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, true},
        {DAL_JOB_CON_RECEIVING, {1, 2}, true},
        {DAL_JOB_CON_QUEUED, {4, 5, 3}, true},
        {DAL_JOB_CON_QUEUED_UNREGISTERED, {5, 3}, true},
        {DAL_JOB_CON_IN_PROGRESS, {6, 7, 8, 9, 10}, true},
        {DAL_JOB_CON_PUBLISHING, {6}, true},
        {DAL_JOB_CON_WAIT_FOR_TAKEOUT, {11, 12}, true},
        {DAL_JOB_CON_FINISHED, {13, 14, 15, 16, 17, 18}, true},
        {DAL_JOB_CON_RECEIVING_STALE, {1}, false},
        {DAL_JOB_CON_OPERATION1, {1}, false},
        {DAL_JOB_CON_OPERATION2, {6}, false},
        {DAL_JOB_CON_OPERATION3, {9}, false},
        {DAL_JOB_CON_OPERATION4, {10}, false},
        {DAL_JOB_CON_ACTIVE8_11, {7, 8, 10}, true},
        {DAL_JOB_CON_HISTORY, {13, 16, 14}, true},
        {DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST, {12, 11}, true},
        {DAL_JOB_CON_UNFINISHED, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true},
        {DAL_JOB_CON_ACTIVE8_NO_DISC, {7}, false},
        {DAL_JOB_CON_REPUBLISHABLE, {14, 13}, true},
        {DAL_JOB_CON_REPUBLISH_PENDING, {17}, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE("selector " + std::to_string(c.condition));
        CIdList list;
        // GetList replaces the content of the list, unlike GetDetailList, which appends. If this
        // id survived, every comparison below would fail.
        list.AddTail(99); // an id of an earlier call
        ASSERT_EQ(DAL_OK, DB_Job::GetList(list, c.condition));
        std::vector<int> got = Ids(list);
        // Without an ORDER BY the server may return the rows in any order, so only the set of ids
        // can be checked.
        if (!c.ordered)
            std::sort(got.begin(), got.end());
        EXPECT_EQ(c.ids, got);
    }
}

TEST_F(JobQueuesTest, RefusedSelectorsLeaveTheListEmpty)
{
    FillJobs();
    // Selector 16 lies between accepted numbers, so a check of the range alone would not be enough
    // to refuse it.
    for (int condition : {16, 21, -1}) {
        SCOPED_TRACE("selector " + std::to_string(condition));
        CIdList list;
        list.AddTail(7);
        // The old id 7 is gone although no query result replaced it: the list is emptied on a
        // refusal too.
        EXPECT_EQ(DAL_ERR_PARAM, DB_Job::GetList(list, static_cast<DAL_JOB_CON>(condition)));
        EXPECT_TRUE(list.IsEmpty());
    }
}

TEST_F(JobQueuesTest, NothingSelectedEmptiesTheList)
{
    CIdList list;
    list.AddTail(7);
    // FillJobs is not called, so even the selector for all jobs finds no row. That is reported as
    // DAL_NO_DATA, not as DAL_OK with an empty list.
    EXPECT_EQ(DAL_NO_DATA, DB_Job::GetList(list, DAL_JOB_CON_ALL));
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(JobQueuesTest, FailuresEmptyTheList)
{
    {
        // Unreachable database: every selector, valid or not, gives DAL_ERR_CONNECT.
        ScopedEnv env("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
        // With a working database 16 gives DAL_ERR_PARAM. Here it gives the connection error, so
        // the connection comes before the check of the selector.
        for (int condition : {0, 16}) {
            CIdList list;
            list.AddTail(7);
            EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::GetList(list, static_cast<DAL_JOB_CON>(condition)));
            EXPECT_TRUE(list.IsEmpty());
        }
        CIdList list;
        list.AddTail(7);
        EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::GetReceivngJobList(list, 0));
        EXPECT_TRUE(list.IsEmpty());
    }
    // A statement that fails: the view it reads is away.
    main().Exec("ALTER VIEW view_job_detail RENAME TO view_job_detail_away;");
    CIdList list;
    list.AddTail(7);
    // The result is checked only after the view has its name back, so a failed check cannot leave
    // the view missing for later tests.
    int const result = DB_Job::GetList(list, DAL_JOB_CON_REPUBLISH_PENDING);
    main().Exec("ALTER VIEW view_job_detail_away RENAME TO view_job_detail;");
    EXPECT_EQ(DAL_ERR_SQL, result);
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(JobQueuesTest, ReceivingJobsOlderThanTheTimeOut)
{
    FillJobs();
    // Job 1 is two days old, which is 172800 seconds: more than 3600 but less than the 259200 of
    // the last case. With -3600 the limit lies an hour in the future, so even the fresh job 2 is
    // older than it.
    struct {
        int timeout_seconds;
        int result;
        std::vector<int> ids;
    } const cases[] = {
        {0, DAL_OK, {1, 2}},     // every job still being received
        {3600, DAL_OK, {1}},     // only the one stalled for two days
        {-3600, DAL_OK, {1, 2}}, // a negative interval is accepted
        {3 * 86400, DAL_NO_DATA, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE("timeout " + std::to_string(c.timeout_seconds));
        CIdList list;
        // This id must vanish in every case, including the one that finds nothing.
        list.AddTail(99);
        EXPECT_EQ(c.result, DB_Job::GetReceivngJobList(list, c.timeout_seconds));
        EXPECT_EQ(c.ids, Ids(list));
    }
}

TEST_F(JobQueuesTest, CountsOnEmptyTables)
{
    for (int condition = 0; condition <= 3; ++condition) {
        SCOPED_TRACE("group " + std::to_string(condition));
        unsigned long count = 42;
        // A count over no rows is still a result, so empty tables give DAL_OK and 0 where the id
        // lists give DAL_NO_DATA.
        EXPECT_EQ(DAL_OK, DB_Job::GetJobHistoryCount(count, static_cast<DAL_JOB_HISTORY_CON>(condition)));
        EXPECT_EQ(0UL, count);
    }
}

TEST_F(JobQueuesTest, CountsOfEachGroup)
{
    FillJobs();
    // The second group counts descriptions, not jobs: 2 and 7 have flag 0, and 4 has it too but is
    // deleted. Description 7 counts although no job uses it. The finished group leaves out the
    // deleted jobs 15, 17 and 18.
    struct {
        DAL_JOB_HISTORY_CON condition;
        unsigned long count;
    } const cases[] = {
        {DAL_JOB_HISTORY_CON_FINISHED, 3},          // 13, 14, 16
        {DAL_JOB_HISTORY_CON_NOT_REPUBLISHABLE, 2}, // descriptions 2 and 7
        {DAL_JOB_HISTORY_CON_BUSY, 8},              // 3 to 10
        {DAL_JOB_HISTORY_CON_RECEIVING, 2},         // 1 and 2
    };
    for (auto const& c : cases) {
        SCOPED_TRACE("group " + std::to_string(c.condition));
        unsigned long count = 42;
        EXPECT_EQ(DAL_OK, DB_Job::GetJobHistoryCount(count, c.condition));
        EXPECT_EQ(c.count, count);
    }
}

TEST_F(JobQueuesTest, CountRefusesOtherGroupsAndKeepsTheCount)
{
    for (int condition : {4, -1}) {
        unsigned long count = 42;
        EXPECT_EQ(DAL_ERR_PARAM, DB_Job::GetJobHistoryCount(count, static_cast<DAL_JOB_HISTORY_CON>(condition)));
        // On failure the count keeps its old value, whereas GetList empties its list. A caller
        // that ignores the result would go on with a stale number.
        EXPECT_EQ(42UL, count);
    }
    ScopedEnv env("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    unsigned long count = 42;
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::GetJobHistoryCount(count, DAL_JOB_HISTORY_CON_FINISHED));
    EXPECT_EQ(42UL, count);
}

} // namespace
