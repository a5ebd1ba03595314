// Discarding a job's files and removing jobs, alone and concurrently.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;
using qdal_test::ScopedEnv;

namespace {

// Tests DB_Job::SetDeleteFlag and DB_Job::Delete against a live PostgreSQL database. A test seeds
// publish_job, basic_job and the two file tables through Description and PublishJob, makes its
// call, and then reads the tables back through main(), mostly with Files, HasDescription and
// HasJob. Several jobs may share one description, so much of the checking is about what happens to
// shared rows. The concurrent tests open a further connection whose row locks hold the calls back
// until both are waiting. The last tests make a statement or the connection fail and check the
// error codes and, for the failed statement, the rollback.
class JobRemovalTest : public DbTest {
protected:
    // Also called by hand inside the loops below, because each round inserts the same ids again
    // and must not meet the rows of the round before.
    void SetUp() override { Reset({"publish_job", "basic_job", "disk_image_files", "label_files", "disk"}); }

    // A description with two disc images and one label file.
    void Description(int basic_job_id)
    {
        std::string const id = std::to_string(basic_job_id);
        // The spool size is beyond the range of a 32-bit int, so it also checks that the column
        // holds large values. flg_delete is left out and takes the column default, which a later
        // test expects to be 0.
        main().Exec("INSERT INTO basic_job(basic_job_id, job_name, spool_size, disc_data_size) VALUES (" + id +
            ", 'job " + id +
            "', 6000000000, 7);"
            "INSERT INTO disk_image_files(basic_job_id, seq_no, disk_image_file_path) VALUES (" +
            id + ", 1, '/spool/a.iso'), (" + id +
            ", 2, '/spool/b.iso');"
            "INSERT INTO label_files(basic_job_id, seq_no, label_file_path) VALUES (" +
            id + ", 1, '/spool/a.lbl');");
    }

    // A finished publish job; basic_job_id 0 stores NULL (no description).
    void PublishJob(int publish_job_id, int basic_job_id)
    {
        main().Exec(
            "INSERT INTO publish_job(publish_job_id, basic_job_id, publisher_id, publish_status, publish_result, "
            "flg_publish_ready, publish_success_count) VALUES (" +
            std::to_string(publish_job_id) + ", " + (basic_job_id ? std::to_string(basic_job_id) : "NULL") +
            ", 3, 7, 2, 1, 5);");
    }

    // Adds up both file tables, so a description seeded above gives 2 + 1 = 3 and a result of 0
    // means that neither table has a row left. It looks only at the id in the file rows and so
    // still works once the basic_job row is gone.
    int Files(int basic_job_id)
    {
        std::string const id = std::to_string(basic_job_id);
        return static_cast<int>(main().Int("SELECT (SELECT count(*) FROM disk_image_files WHERE basic_job_id=" + id +
            ") + (SELECT count(*) FROM label_files WHERE basic_job_id=" + id + ");"));
    }
    bool HasDescription(int basic_job_id)
    {
        return main().Count("SELECT 1 FROM basic_job WHERE basic_job_id=$1", {basic_job_id}) == 1;
    }
    bool HasJob(int publish_job_id)
    {
        return main().Count("SELECT 1 FROM publish_job WHERE publish_job_id=$1", {publish_job_id}) == 1;
    }
};

// A table renamed away for the life of the object, so that statements on it fail.
class TableAway {
public:
    // The destructor renames the table back even when a failed ASSERT leaves the scope early. The
    // object keeps only a reference to the connection, which must outlive it. The name is pasted
    // into the SQL text unquoted, so it has to be a plain identifier.
    TableAway(qdal_test::Db& db, std::string table)
        : db_(db)
        , table_(std::move(table))
    {
        db_.Exec("ALTER TABLE " + table_ + " RENAME TO " + table_ + "_away;");
    }
    ~TableAway() { db_.Exec("ALTER TABLE " + table_ + "_away RENAME TO " + table_ + ";"); }

private:
    qdal_test::Db& db_;
    std::string table_;
};

// --- SetDeleteFlag ---------------------------------------------------------

TEST_F(JobRemovalTest, SetDeleteFlagDiscardsTheFilesAndKeepsTheJob)
{
    Description(1);
    PublishJob(10, 1);
    // The whole row is kept, so that a change to any column of publish_job shows, not just to the
    // ones read through GetDetail.
    auto const row_before = main().Rows("SELECT * FROM publish_job WHERE publish_job_id=10;");

    ASSERT_EQ(DAL_OK, DB_Job::SetDeleteFlag(10));
    EXPECT_EQ(0, Files(1));
    EXPECT_EQ(row_before, main().Rows("SELECT * FROM publish_job WHERE publish_job_id=10;"));

    CQlrJob job;
    // The discarded job must still load. Its spool size drops from 6000000000 to 0 and its flag
    // goes to 1, while disc_data_size keeps the seeded 7 because only the files are given up.
    ASSERT_EQ(DAL_OK, DB_Job::GetDetail(10, job));
    EXPECT_EQ(1, job.GetBasicJob().basic_job_id);
    EXPECT_EQ(1, job.GetBasicJob().flg_delete);
    EXPECT_EQ(0, job.GetBasicJob().spool_size);
    EXPECT_EQ(7, job.GetBasicJob().disc_data_size);
    EXPECT_EQ(7, job.GetPublishJob().publish_status);
    EXPECT_TRUE(job.GetDiskImageFileList().IsEmpty());
    EXPECT_TRUE(job.GetLabelDataFileList().IsEmpty());

    // Again: nothing further changes.
    auto const basic_after = main().Rows("SELECT * FROM basic_job;");
    EXPECT_EQ(DAL_OK, DB_Job::SetDeleteFlag(10));
    EXPECT_EQ(basic_after, main().Rows("SELECT * FROM basic_job;"));
}

TEST_F(JobRemovalTest, SetDeleteFlagActsOnTheSharedDescription)
{
    Description(1);
    Description(2);
    PublishJob(10, 1);
    PublishJob(11, 1);
    PublishJob(12, 2);
    // Called for job 11, yet the effect reaches job 10 as well: the flag and the files belong to
    // description 1, which both jobs point to.
    ASSERT_EQ(DAL_OK, DB_Job::SetDeleteFlag(11));
    EXPECT_EQ(1, main().Int("SELECT flg_delete FROM basic_job WHERE basic_job_id=1;"));
    EXPECT_EQ(0, Files(1));
    // The other description is untouched.
    EXPECT_EQ(0, main().Int("SELECT flg_delete FROM basic_job WHERE basic_job_id=2;"));
    EXPECT_EQ(6000000000LL, main().Int("SELECT spool_size FROM basic_job WHERE basic_job_id=2;"));
    EXPECT_EQ(3, Files(2));
    EXPECT_TRUE(HasJob(10) && HasJob(11) && HasJob(12));
}

TEST_F(JobRemovalTest, SetDeleteFlagWithoutDescriptionOrJob)
{
    PublishJob(10, 0);
    auto const before = main().Rows("SELECT * FROM publish_job;");
    // A job without a description has nothing to discard, and that counts as success. Only a job
    // id that is not in publish_job gives DAL_NO_DATA.
    EXPECT_EQ(DAL_OK, DB_Job::SetDeleteFlag(10));
    EXPECT_EQ(before, main().Rows("SELECT * FROM publish_job;"));
    EXPECT_EQ(DAL_NO_DATA, DB_Job::SetDeleteFlag(99));
}

TEST_F(JobRemovalTest, SetDeleteFlagRemovesFilesOfAVanishedDescription)
{
    Description(1);
    PublishJob(10, 1);
    // Leaves job 10 pointing to description 1 and three file rows without their parent. The call
    // can then reach the files only through the id stored in publish_job.
    main().Exec("DELETE FROM basic_job;");
    EXPECT_EQ(DAL_OK, DB_Job::SetDeleteFlag(10));
    EXPECT_EQ(0, Files(1));
}

// --- Delete ----------------------------------------------------------------

TEST_F(JobRemovalTest, DeleteOfTheOnlyJobRemovesTheDescription)
{
    Description(1);
    Description(2);
    PublishJob(10, 1);
    PublishJob(11, 2);
    // Seeded only to show that Delete leaves the disk table alone.
    main().Exec("INSERT INTO disk(publish_job_id, seq_no) VALUES (10, 1);");
    ASSERT_EQ(DAL_OK, DB_Job::Delete(10));
    EXPECT_FALSE(HasJob(10));
    EXPECT_FALSE(HasDescription(1));
    EXPECT_EQ(0, Files(1));
    // Other jobs, their files, and the disc rows of the removed job stay.
    EXPECT_TRUE(HasJob(11));
    EXPECT_TRUE(HasDescription(2));
    EXPECT_EQ(3, Files(2));
    EXPECT_EQ(1, main().Count("SELECT 1 FROM disk WHERE publish_job_id=10;"));

    EXPECT_EQ(DAL_NO_DATA, DB_Job::Delete(10));
}

TEST_F(JobRemovalTest, SharedDescriptionGoesWithItsLastJobInEitherOrder)
{
    // Runs 10 then 11, and afterwards 11 then 10, so the result cannot depend on which job has the
    // lower id. After the first delete the other job still needs the description and its three
    // files; after the second nobody does.
    for (auto order : {std::pair<int, int>{10, 11}, std::pair<int, int>{11, 10}}) {
        SCOPED_TRACE("first " + std::to_string(order.first));
        SetUp();
        Description(1);
        PublishJob(10, 1);
        PublishJob(11, 1);

        ASSERT_EQ(DAL_OK, DB_Job::Delete(order.first));
        EXPECT_FALSE(HasJob(order.first));
        EXPECT_TRUE(HasJob(order.second));
        EXPECT_TRUE(HasDescription(1));
        EXPECT_EQ(3, Files(1));

        ASSERT_EQ(DAL_OK, DB_Job::Delete(order.second));
        EXPECT_FALSE(HasJob(order.second));
        EXPECT_FALSE(HasDescription(1));
        EXPECT_EQ(0, Files(1));
    }
}

TEST_F(JobRemovalTest, DeleteWithoutDescriptionOrFiles)
{
    PublishJob(10, 0);
    EXPECT_EQ(DAL_OK, DB_Job::Delete(10));
    EXPECT_FALSE(HasJob(10));
    // A description without file rows.
    main().Exec("INSERT INTO basic_job(basic_job_id) VALUES (1);");
    PublishJob(11, 1);
    EXPECT_EQ(DAL_OK, DB_Job::Delete(11));
    EXPECT_FALSE(HasDescription(1));
    EXPECT_EQ(DAL_NO_DATA, DB_Job::Delete(99));
}

TEST_F(JobRemovalTest, ConcurrentDeletesOfJobsSharingADescriptionRemoveIt)
{
    // Both deletes are held at their first statement by row locks of
    // another connection and released together, so that both are inside
    // their transactions at the same time.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SetUp();
        Description(1);
        PublishJob(10, 1);
        PublishJob(11, 1);

        // Row locks belong to a session, so they need a connection apart from main(), which has to
        // stay free for the polling below.
        qdal_test::Db holder(qdal_test::MainConnInfo());
        holder.Exec("BEGIN; SELECT 1 FROM publish_job WHERE publish_job_id IN (10, 11) FOR UPDATE;");

        int first = -1, second = -1;
        // Each thread writes its own variable, and the test reads them only after the joins, so no
        // further locking is needed.
        std::thread a([&] { first = DB_Job::Delete(10); });
        std::thread b([&] { second = DB_Job::Delete(11); });

        // Counts the sessions of this database that wait for a lock held by another; two means
        // that both deletes are stuck. The outcome is stored and checked after the joins, because
        // leaving the test with running threads would end the program in std::terminate.
        bool const both_waiting = qdal_test::Eventually([&] {
            return main().Int("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                              "AND cardinality(pg_blocking_pids(pid)) > 0;") >= 2;
        });
        // Must come before the joins: the deletes wait for these locks, so joining first would
        // hang.
        holder.Exec("COMMIT;");
        a.join();
        b.join();
        EXPECT_TRUE(both_waiting);

        EXPECT_EQ(DAL_OK, first);
        EXPECT_EQ(DAL_OK, second);
        EXPECT_FALSE(HasJob(10));
        EXPECT_FALSE(HasJob(11));
        // The point of the test. If each delete still saw the other's job and left the description
        // for it, both would succeed and the description would stay behind with no job.
        EXPECT_FALSE(HasDescription(1));
        EXPECT_EQ(0, Files(1));
    }
}

// A discard that comes while a commit of the same job holds its row runs
// wholly after it: the files that the commit added go too. Another
// connection holds the job's and the description's rows until the commit and
// then the discard wait, so both are inside their transactions together.
TEST_F(JobRemovalTest, SetDeleteFlagWaitingForACommitDiscardsItsFiles)
{
    Description(1);
    PublishJob(10, 1);
    qdal_test::Db holder(qdal_test::MainConnInfo());
    holder.Exec("BEGIN; SELECT 1 FROM publish_job WHERE publish_job_id=10 FOR UPDATE;"
                "SELECT 1 FROM basic_job WHERE basic_job_id=1 FOR UPDATE;");
    auto waiting = [&](int count) {
        return qdal_test::Eventually([&] {
            return main().Int("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                              "AND cardinality(pg_blocking_pids(pid)) > 0;") >= count;
        });
    };

    CQlrListFile images, labels;
    images.Add("/spool/c.iso", 3);
    int committed = -1, discarded = -1;
    std::thread commit([&] { committed = DB_Job::Commit(10, images, labels, 123, nullptr); });
    // The discard starts only once the commit is seen waiting, which puts the commit first in the
    // queue for the job's row.
    bool const commit_waits = waiting(1);
    std::thread discard([&] { discarded = DB_Job::SetDeleteFlag(10); });
    bool const both_wait = waiting(2);
    holder.Exec("COMMIT;");
    commit.join();
    discard.join();
    EXPECT_TRUE(commit_waits);
    EXPECT_TRUE(both_wait);

    EXPECT_EQ(DAL_OK, committed);
    EXPECT_EQ(DAL_OK, discarded);
    // Zero covers the three seeded rows and c.iso, which the commit brought in.
    EXPECT_EQ(0, Files(1));
    EXPECT_EQ("1/0", main().Text("SELECT flg_delete || '/' || spool_size FROM basic_job WHERE basic_job_id=1;"));
    EXPECT_EQ(1, main().Int("SELECT flg_publish_ready FROM publish_job WHERE publish_job_id=10;"));
}

// --- Failures --------------------------------------------------------------

TEST_F(JobRemovalTest, AFailedStatementRollsEverythingBack)
{
    Description(1);
    PublishJob(10, 1);
    auto const jobs = main().Rows("SELECT * FROM publish_job ORDER BY 1;");
    auto const descriptions = main().Rows("SELECT * FROM basic_job ORDER BY 1;");
    auto const images = main().Rows("SELECT * FROM disk_image_files ORDER BY 1;");
    {
        // The disc image rows are deleted before the label statement fails.
        TableAway away(main(), "label_files");
        // Job 10 has a description, so both calls get as far as the label statement and must undo
        // what they did before it.
        EXPECT_EQ(DAL_ERR_SQL, DB_Job::SetDeleteFlag(10));
        EXPECT_EQ(DAL_ERR_SQL, DB_Job::Delete(10));
    }
    // Compared after the block, when label_files has its name back, since Files reads that table
    // too.
    EXPECT_EQ(jobs, main().Rows("SELECT * FROM publish_job ORDER BY 1;"));
    EXPECT_EQ(descriptions, main().Rows("SELECT * FROM basic_job ORDER BY 1;"));
    EXPECT_EQ(images, main().Rows("SELECT * FROM disk_image_files ORDER BY 1;"));
    EXPECT_EQ(3, Files(1));
}

TEST_F(JobRemovalTest, UnreachableDatabase)
{
    Description(1);
    PublishJob(10, 1);
    // Set after the seeding, so the job does exist and a connection failure cannot pass for
    // missing data.
    ScopedEnv env("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::SetDeleteFlag(10));
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::Delete(10));
}

} // namespace
