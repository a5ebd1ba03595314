// The detail lists when the copies of their records cannot be allocated.
// The non-throwing allocations, through which the records make their
// copies, fail on demand (AllocationHook.h).
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationHook.h"
#include "DbFixture.h"
#include "Ids.h"
#include "quellor_dal.h"

namespace {

using qdal_test::JobIds;

class JobDetailMemoryTest : public qdal_test::DbTest {
protected:
    void SetUp() override
    {
        Reset({"publish_job", "basic_job", "users"});
        main().Exec("INSERT INTO users(user_id, login_name) VALUES (1, 'alice');"
                    "INSERT INTO basic_job(basic_job_id, job_name, job_id, publisher_name) VALUES "
                    "(1, 'one', 'J1', 'pub');"
                    "INSERT INTO publish_job(publish_job_id, basic_job_id, publisher_id, publish_status, "
                    "  published_time) VALUES "
                    "(1, 1, 1, 6, '2024-01-01 10:00'), (2, 1, 1, 6, '2024-01-01 10:01'), "
                    "(3, 1, 1, 6, '2024-01-01 10:02');");
    }

    // Fails the allocations of `fill` at every point in turn: each failure
    // must give DAL_ERR_MEMORY and leave the caller's list as it was.
    template <class Fill> void FailEverywhere(Fill fill, std::vector<int> const& appended)
    {
        CQlrListJob list;
        CQlrJob earlier;
        earlier.GetPublishJob().publish_job_id = 100;
        ASSERT_TRUE(list.Add(earlier));

        int failures = 0;
        for (int allowed = 0; allowed < 1000; ++allowed) {
            int result;
            {
                qdal_test::FailingAllocations failing(allowed);
                result = fill(list);
            }
            if (result == DAL_OK)
                break;
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            ++failures;
            ASSERT_EQ(DAL_ERR_MEMORY, result);
            ASSERT_EQ(std::vector<int>{100}, JobIds(list));
        }
        // Several rows, several copies each: many points of failure.
        EXPECT_GT(failures, 3 * 2);
        std::vector<int> expected{100};
        expected.insert(expected.end(), appended.begin(), appended.end());
        EXPECT_EQ(expected, JobIds(list));
        EXPECT_STREQ("one", list.Get(1)->GetBasicJob().job_name);
    }
};

TEST_F(JobDetailMemoryTest, DetailListAppendsNothingWhenACopyFails)
{
    if (!qdal_test::AllocationHooksWork())
        GTEST_SKIP() << "allocation failures cannot be injected here";
    FailEverywhere([](CQlrListJob& list) { return DB_Job::GetDetailList(list, DAL_JOB_CON_ALL); }, {1, 2, 3});
}

TEST_F(JobDetailMemoryTest, LogListAppendsNothingWhenACopyFails)
{
    if (!qdal_test::AllocationHooksWork())
        GTEST_SKIP() << "allocation failures cannot be injected here";
    FailEverywhere([](CQlrListJob& list) { return DB_Job::GetDetailListForLog(list); }, {3, 2, 1});
}

TEST_F(JobDetailMemoryTest, AddLeavesTheListUnchangedWhenACopyFails)
{
    if (!qdal_test::AllocationHooksWork())
        GTEST_SKIP() << "allocation failures cannot be injected here";
    CQlrJob job;
    char name[] = "name";
    job.GetPublishJob().publish_job_id = 7;
    ST_BASIC_JOB_INFO basic;
    CQlrJob::InitBasicJobInfo(&basic);
    basic.job_name = name;
    ASSERT_TRUE(job.SetBasicJob(basic));

    CQlrListJob list;
    for (int allowed : {0, 1}) { // the element itself, then the copy of its name
        qdal_test::FailingAllocations failing(allowed);
        EXPECT_FALSE(list.Add(job));
        EXPECT_TRUE(list.IsEmpty());
    }
    EXPECT_TRUE(list.Add(job));
    EXPECT_EQ(std::vector<int>{7}, JobIds(list));
}

} // namespace
