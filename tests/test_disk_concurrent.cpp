// Concurrent numbering of one job's discs: the unique key on
// (publish_job_id, seq_no) lets a colliding Create fail, never duplicate.
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;

namespace {

class DiskConcurrentTest : public DbTest {
protected:
    void SetUp() override { Reset({"disk"}); }
};

TEST_F(DiskConcurrentTest, ConcurrentCreatesNeverShareANumber)
{
    int const kThreads = 8;
    int const kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int const job = 40 + round;
        std::vector<int> results(kThreads, -1);
        std::vector<ST_DISK_INFO> discs(kThreads, ST_DISK_INFO{0, 0, DAL_DISK_STATUS_NONE, DAL_DISK_POS1_NONE, 0});
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Start together so that the inserts overlap.
                ready.fetch_add(1);
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                results[t] = DB_Disk::Create(job, discs[t]);
            });
        }
        for (std::thread& t : threads)
            t.join();

        std::set<int> numbers;
        for (int t = 0; t < kThreads; ++t) {
            if (results[t] == DAL_OK) {
                EXPECT_EQ(job, discs[t].publish_job_id);
                EXPECT_TRUE(numbers.insert(discs[t].seq_no).second) << "seq_no " << discs[t].seq_no << " given twice";
            } else {
                EXPECT_EQ(DAL_ERR_SQL, results[t]);
                EXPECT_EQ(0, discs[t].seq_no); // untouched
            }
        }
        EXPECT_FALSE(numbers.empty());
        // The table holds exactly the numbers reported.
        std::string stored;
        for (int n : numbers)
            stored += (stored.empty() ? "" : ",") + std::to_string(n);
        EXPECT_EQ(stored,
            main().Text("SELECT string_agg(seq_no::text, ',' ORDER BY seq_no) FROM disk "
                        "WHERE publish_job_id=$1;",
                {job}));
    }
}

// The collision made certain: another transaction holds seq_no 1 of the job
// uncommitted, so Create computes 1 as well and waits on the key; once that
// transaction commits, Create fails and records nothing.
TEST_F(DiskConcurrentTest, CollidingCreateFailsWithSqlError)
{
    qdal_test::Db holder(qdal_test::MainConnInfo());
    ASSERT_TRUE(holder.Exec("BEGIN; INSERT INTO disk(publish_job_id, seq_no) VALUES(7, 1);"));

    ST_DISK_INFO disc = {-1, -1, DAL_DISK_STATUS_NONE, DAL_DISK_POS1_NONE, -1};
    std::atomic<int> result{-1};
    std::thread creator([&] { result = DB_Disk::Create(7, disc); });

    // Wait (bounded) until the insert is blocked on the held row.
    bool const waiting = qdal_test::Eventually(
        [&] {
            return main().Int("SELECT count(*) FROM pg_stat_activity WHERE datname=current_database() "
                              "AND wait_event_type='Lock' AND query LIKE 'INSERT INTO disk%';") > 0;
        },
        3000);
    EXPECT_TRUE(waiting);
    holder.Exec("COMMIT;");
    creator.join();

    EXPECT_EQ(DAL_ERR_SQL, result.load());
    EXPECT_EQ(-1, disc.publish_job_id);
    EXPECT_EQ(-1, disc.seq_no);
    EXPECT_EQ(1, main().Count("SELECT * FROM disk WHERE publish_job_id=7;"));

    // With the holder gone the next disc is numbered normally.
    ASSERT_EQ(DAL_OK, DB_Disk::Create(7, disc));
    EXPECT_EQ(2, disc.seq_no);
}

} // namespace
