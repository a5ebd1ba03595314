// Letting old jobs go (DB_Job::PurgeHistory) and the history counts that
// the schema keeps.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;

namespace {

class PurgeTest : public DbTest {
protected:
    void SetUp() override
    {
        Reset({"publish_job", "basic_job", "disk_image_files", "label_files", "disk", "settings"});
        qdal_test::SeedPublishMode(main());
    }

    // A job with a description of its own, in `status`, published at `time`
    // (null: never), with one disc and one file of each kind.
    int Job(int status, char const* time, int basic_job_id = 0)
    {
        if (basic_job_id == 0) {
            basic_job_id = qdal_test::SeedDescription(main(), "job", "J");
            qdal_test::SeedFiles(main(), basic_job_id, {"/a.iso"}, {"/a.png"});
        }
        int const id = static_cast<int>(main().Int("INSERT INTO publish_job (basic_job_id, publish_status, "
                                                   "published_time) VALUES ($1, $2, $3) RETURNING publish_job_id;",
            {basic_job_id, status, time}));
        main().Exec("INSERT INTO disk (publish_job_id, seq_no) VALUES ($1, 1);", {id});
        return id;
    }
    int Description(int publish_job_id)
    {
        return static_cast<int>(
            main().Int("SELECT basic_job_id FROM publish_job WHERE publish_job_id = $1;", {publish_job_id}));
    }
    bool JobExists(int id) { return main().Count("SELECT 1 FROM publish_job WHERE publish_job_id = $1;", {id}) == 1; }
    // Rows that belong to no job or description any more.
    int Orphans()
    {
        return main().Count(
            "SELECT 1 FROM disk d WHERE NOT EXISTS (SELECT 1 FROM publish_job p WHERE p.publish_job_id = "
            "d.publish_job_id) UNION ALL SELECT 1 FROM basic_job b WHERE NOT EXISTS (SELECT 1 FROM publish_job p "
            "WHERE p.basic_job_id = b.basic_job_id) UNION ALL SELECT 1 FROM disk_image_files f WHERE NOT EXISTS "
            "(SELECT 1 FROM basic_job b WHERE b.basic_job_id = f.basic_job_id) UNION ALL SELECT 1 FROM label_files "
            "f WHERE NOT EXISTS (SELECT 1 FROM basic_job b WHERE b.basic_job_id = f.basic_job_id);");
    }
    // The kept counts against the tables.
    void ExpectCountsMatch()
    {
        unsigned long finished = 0, not_republishable = 0;
        ASSERT_EQ(DAL_OK, DB_Job::GetJobHistoryCount(finished, DAL_JOB_HISTORY_CON_FINISHED));
        ASSERT_EQ(DAL_OK, DB_Job::GetJobHistoryCount(not_republishable, DAL_JOB_HISTORY_CON_NOT_REPUBLISHABLE));
        EXPECT_EQ(main().Int("SELECT count(*) FROM publish_job WHERE publish_status = 7 AND flg_delete = 0;"),
            static_cast<long long>(finished));
        EXPECT_EQ(main().Int("SELECT count(*) FROM basic_job WHERE flg_republishable_job = 0 AND flg_delete = 0;"),
            static_cast<long long>(not_republishable));
    }
};

TEST_F(PurgeTest, DeletesOnlyFinishedJobsBeforeTheTimeWithWhatIsTheirs)
{
    std::vector<int> old_finished;
    for (int i = 0; i < 5; ++i)
        old_finished.push_back(Job(7, "2020-01-01 00:00:00"));
    int const discarded = Job(7, "2020-06-01"); // files already discarded, publish job flagged
    main().Exec("UPDATE publish_job SET flg_delete = 1 WHERE publish_job_id = $1;", {discarded});
    old_finished.push_back(discarded);
    int const at_the_time = Job(7, "2021-01-01 00:00:00"); // not before it
    int const recent = Job(7, "2026-01-01");
    int const unpublished = Job(7, nullptr);
    std::vector<int> old_other; // old, but not in the history
    for (int status : {4, 5, 6, 8, 12})
        old_other.push_back(Job(status, "2020-01-01"));
    // A description shared by an old finished job and a waiting one stays,
    // with its files; one shared by two old finished jobs goes.
    int const shared_kept = Job(7, "2020-02-01");
    int const sharer = Job(6, nullptr, Description(shared_kept));
    int const shared_gone = Job(7, "2020-03-01");
    old_finished.push_back(Job(7, "2020-03-02", Description(shared_gone)));
    old_finished.push_back(shared_kept);
    old_finished.push_back(shared_gone);
    int const kept_description = Description(shared_kept);
    int const gone_description = Description(shared_gone);

    unsigned long count = 0;
    ASSERT_EQ(DAL_OK, DB_Job::GetPurgeCount("2021-01-01", count));
    EXPECT_EQ(old_finished.size(), count);
    EXPECT_EQ(old_finished.size() + 9, static_cast<size_t>(main().Int("SELECT count(*) FROM publish_job;")))
        << "the count changes nothing";

    unsigned long purged = 99;
    ASSERT_EQ(DAL_OK, DB_Job::PurgeHistory("2021-01-01", 2, purged)); // batches of 2
    EXPECT_EQ(old_finished.size(), purged);
    for (int id : old_finished)
        EXPECT_FALSE(JobExists(id)) << id;
    for (int id : old_other)
        EXPECT_TRUE(JobExists(id)) << id;
    for (int id : {at_the_time, recent, unpublished, sharer})
        EXPECT_TRUE(JobExists(id)) << id;
    EXPECT_EQ(1, main().Count("SELECT 1 FROM basic_job WHERE basic_job_id = $1;", {kept_description}));
    EXPECT_EQ(1, main().Count("SELECT 1 FROM disk_image_files WHERE basic_job_id = $1;", {kept_description}));
    EXPECT_EQ(0, main().Count("SELECT 1 FROM basic_job WHERE basic_job_id = $1;", {gone_description}));
    EXPECT_EQ(0, Orphans());
    EXPECT_EQ(9, main().Count("SELECT 1 FROM disk;")) << "one disc for each job that stays";
    ExpectCountsMatch();

    // Nothing more to do.
    ASSERT_EQ(DAL_OK, DB_Job::PurgeHistory("2021-01-01", 1000, purged));
    EXPECT_EQ(0u, purged);
    ASSERT_EQ(DAL_OK, DB_Job::GetPurgeCount("2021-01-01", count));
    EXPECT_EQ(0u, count);
}

TEST_F(PurgeTest, RefusesWhatIsNoPurge)
{
    Job(7, "2020-01-01");
    unsigned long purged = 5;
    EXPECT_EQ(DAL_ERR_PARAM, DB_Job::PurgeHistory(nullptr, 10, purged));
    EXPECT_EQ(0u, purged);
    EXPECT_EQ(DAL_ERR_PARAM, DB_Job::PurgeHistory("2021-01-01", 0, purged));
    EXPECT_EQ(DAL_ERR_PARAM, DB_Job::PurgeHistory("2021-01-01", DAL_PURGE_BATCH_MAX + 1, purged));
    EXPECT_EQ(DAL_ERR_SQL, DB_Job::PurgeHistory("not a time", 10, purged));
    // A time that tries to be a statement is only a value.
    EXPECT_EQ(DAL_ERR_SQL, DB_Job::PurgeHistory("2021-01-01'; DELETE FROM publish_job; --", 10, purged));
    unsigned long count = 7;
    EXPECT_EQ(DAL_ERR_PARAM, DB_Job::GetPurgeCount(nullptr, count));
    EXPECT_EQ(DAL_ERR_SQL, DB_Job::GetPurgeCount("yesterday-ish", count));
    EXPECT_EQ(7u, count);
    EXPECT_EQ(1, main().Count("SELECT 1 FROM publish_job;"));
}

// A failing batch is rolled back whole; the batches before it stay.
TEST_F(PurgeTest, AFailedBatchIsRolledBackAndEarlierBatchesStay)
{
    for (int i = 0; i < 4; ++i)
        Job(7, "2020-01-01");
    int const last = Job(7, "2020-12-01");
    main().Exec("CREATE FUNCTION t_refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                "IF OLD.publish_job_id = " +
        std::to_string(last) +
        " THEN RAISE EXCEPTION 'refused'; END IF; RETURN OLD; END $$;"
        "CREATE TRIGGER t_refuse BEFORE DELETE ON disk FOR EACH ROW EXECUTE FUNCTION t_refuse();");
    unsigned long purged = 0;
    EXPECT_EQ(DAL_ERR_SQL, DB_Job::PurgeHistory("2021-01-01", 2, purged));
    main().Exec("DROP TRIGGER t_refuse ON disk; DROP FUNCTION t_refuse();");
    EXPECT_EQ(4u, purged);
    EXPECT_TRUE(JobExists(last));
    EXPECT_EQ(1, main().Count("SELECT 1 FROM disk;"));
    EXPECT_EQ(0, Orphans());
    ExpectCountsMatch();
}

// The purge's deletes fire both the kept counts' triggers and the change
// notifications: a watch on jobs and discs hears of it, and the counts stay
// true; a purge that finds nothing changes nothing and notifies nothing.
TEST_F(PurgeTest, APurgeNotifiesAWatchAndKeepsTheCounts)
{
    for (int i = 0; i < 3; ++i)
        Job(7, "2020-01-01");
    int const recent = Job(7, "2026-01-01");
    DAL_WATCH* watch = nullptr;
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_JOBS | DAL_WATCH_DISCS | DAL_WATCH_USERS, &watch));
    unsigned int changed = 0;
    while (DALWatchWait(watch, 200, &changed) == DAL_OK) { } // what came before the watch
    unsigned long purged = 0;
    EXPECT_EQ(DAL_OK, DB_Job::PurgeHistory("2021-01-01", 2, purged));
    EXPECT_EQ(3u, purged);
    unsigned int heard = 0;
    while (DALWatchWait(watch, 500, &changed) == DAL_OK)
        heard |= changed;
    EXPECT_EQ(static_cast<unsigned int>(DAL_WATCH_JOBS | DAL_WATCH_DISCS), heard);
    EXPECT_TRUE(JobExists(recent));
    ExpectCountsMatch();
    EXPECT_EQ(DAL_OK, DB_Job::PurgeHistory("2021-01-01", 2, purged));
    EXPECT_EQ(0u, purged);
    EXPECT_EQ(DAL_NO_DATA, DALWatchWait(watch, 500, &changed));
    DALWatchClose(watch);
}

// Beside the purge: writers registering and finishing jobs of their own,
// and a writer taking old finished jobs out of the history (republishing
// them). None of their jobs goes, and the counts stay true.
TEST_F(PurgeTest, APurgeBesideWritersLosesNothingOfTheirs)
{
    main().Exec("INSERT INTO basic_job (basic_job_id) SELECT g FROM generate_series(1, 3000) g;"
                "SELECT setval(pg_get_serial_sequence('basic_job', 'basic_job_id'), 3000);"
                "INSERT INTO publish_job (basic_job_id, publish_status, published_time) "
                "SELECT g, 7, timestamp '2020-01-01' + g * interval '1 minute' FROM generate_series(1, 3000) g;"
                "INSERT INTO disk (publish_job_id, seq_no) SELECT g, 1 FROM generate_series(1, 3000) g;");
    std::atomic<bool> stop{false};
    std::vector<std::vector<int>> created(4);
    std::vector<int> taken_out;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            while (!stop) {
                int id = 0;
                if (DB_Job::Create(1, id) != DAL_OK)
                    continue;
                created[t].push_back(id);
                ST_DISK_INFO disc{};
                DB_Disk::Create(id, disc);
                // Finished, but published now: not before the purge's time.
                DB_Job::SetResult(id, 0, 0);
                DB_Job::SetTakeOutResult(id, DAL_JOB_STATUS_FINISHED, 0);
            }
        });
    writers.emplace_back([&] {
        // Old jobs from the end of the purge's order, moved back to the queue.
        for (int id = 3000; id > 2500 && !stop; id -= 5)
            if (DB_Job::SetStatus(id, DAL_JOB_STATUS_WAITING) == DAL_OK)
                taken_out.push_back(id);
    });
    unsigned long purged = 0;
    int const result = DB_Job::PurgeHistory("2021-01-01", 50, purged);
    stop = true;
    for (auto& writer : writers)
        writer.join();
    ASSERT_EQ(DAL_OK, result);

    for (auto const& ids : created)
        for (int id : ids)
            EXPECT_TRUE(JobExists(id)) << id;
    for (int id : taken_out)
        EXPECT_TRUE(JobExists(id)) << id;
    long long const left_old =
        main().Int("SELECT count(*) FROM publish_job WHERE publish_job_id <= 3000 AND publish_status = 7;");
    EXPECT_EQ(0, left_old) << "an old finished job was left";
    EXPECT_EQ(3000u - taken_out.size(), purged);
    EXPECT_EQ(0, Orphans());
    ExpectCountsMatch();
}

// The kept counts follow every kind of change, also from many writers.
TEST_F(PurgeTest, KeptCountsFollowInsertsUpdatesDeletesAndTruncation)
{
    ExpectCountsMatch();
    int const a = Job(7, "2020-01-01");
    int const b = Job(4, nullptr);
    ExpectCountsMatch();
    ASSERT_EQ(DAL_OK, DB_Job::SetStatus(b, DAL_JOB_STATUS_FINISHED));
    ASSERT_EQ(DAL_OK, DB_Job::SetRepublishableStatus(a, 1));
    ExpectCountsMatch();
    ASSERT_EQ(DAL_OK, DB_Job::SetDeleteFlag(b));
    main().Exec("UPDATE publish_job SET flg_delete = 1 WHERE publish_job_id = $1;", {a});
    ExpectCountsMatch();
    ASSERT_EQ(DAL_OK, DB_Job::Delete(a));
    main().Exec("INSERT INTO basic_job (flg_delete) SELECT 0 FROM generate_series(1, 50);"
                "INSERT INTO publish_job (publish_status) SELECT 7 FROM generate_series(1, 50);");
    ExpectCountsMatch();

    // Sixteen writers moving their own jobs in and out of the history.
    std::vector<int> ids;
    for (int i = 0; i < 16; ++i)
        ids.push_back(Job(4, nullptr));
    std::vector<std::thread> writers;
    for (int t = 0; t < 16; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i)
                DB_Job::SetStatus(ids[t], i % 2 == 0 ? DAL_JOB_STATUS_FINISHED : DAL_JOB_STATUS_WAITING);
        });
    for (auto& writer : writers)
        writer.join();
    ExpectCountsMatch();

    Reset({"publish_job", "basic_job"});
    unsigned long count = 1;
    ASSERT_EQ(DAL_OK, DB_Job::GetJobHistoryCount(count, DAL_JOB_HISTORY_CON_FINISHED));
    EXPECT_EQ(0u, count);
    ExpectCountsMatch();
}

} // namespace
