// Registration of a job's description and files, and reading a job whole.
#include <string>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "JobDescription.h"
#include "quellor_dal.h"

using qdal_test::DbTest;
using qdal_test::ScopedEnv;

namespace {

// A job description whose texts live as long as the object.
using Description = qdal_test::JobDescription;

// The tables are prepared anew for each test. The helpers bring a job to one of two stages: a bare
// publish record (NewJob) or one with a description (DescribedJob).
class JobRegistrationTest : public DbTest {
protected:
    void SetUp() override
    {
        Reset({"publish_job", "basic_job", "disk_image_files", "label_files", "settings"});
        qdal_test::SeedPublishMode(main());
    }

    // Uses EXPECT because ASSERT cannot stand in a function that returns a value; if Create fails,
    // the id may still be 0.
    int NewJob()
    {
        int id = 0;
        EXPECT_EQ(DAL_OK, DB_Job::Create(5, id));
        return id;
    }

    // A job with a description; returns its id.
    int DescribedJob()
    {
        // The description and its texts end with this function, so later tests read what SetInfo
        // stored and not the caller's memory.
        int id = NewJob();
        Description d;
        EXPECT_EQ(DAL_OK, DB_Job::SetInfo(id, d.info));
        return id;
    }

    // UNION ALL matters: a plain UNION would fold the identical rows of 1 into one, and the count
    // could never exceed 1.
    int FileRows() { return main().Count("SELECT 1 FROM disk_image_files UNION ALL SELECT 1 FROM label_files;"); }

    // Gives the ready flag and the spool size as "flag/size", for example "1/77". The LEFT JOIN
    // keeps a job without a description in the result, which then reads "0/-".
    std::string ReadyAndSpool(int id)
    {
        return main().Text(
            "SELECT p.flg_publish_ready || '/' || COALESCE(b.spool_size::text, '-') FROM publish_job p LEFT "
            "JOIN basic_job b USING (basic_job_id) WHERE p.publish_job_id=$1;",
            {id});
    }
};

// Asks for a rise, not for consecutive numbers, as other sessions may take ids in between.
TEST_F(JobRegistrationTest, PublicationIdsIncrease)
{
    int first = 0, second = 0;
    ASSERT_EQ(DAL_OK, DB_Job::GetPublicationId(first));
    ASSERT_EQ(DAL_OK, DB_Job::GetPublicationId(second));
    EXPECT_LT(first, second);
}

// The table and column names stand in the statement as given: only plain
// identifiers are taken, anything else is refused before a statement runs.
TEST_F(JobRegistrationTest, AddFileTakesOnlyPlainNames)
{
    // PostgreSQL identifiers hold up to 63 bytes in a standard build. The 63-letter name passes
    // the check, reaches the server and fails there with DAL_ERR_SQL; the 64-letter one is refused
    // beforehand with DAL_ERR_PARAM. The two codes tell which side refused.
    std::string const longest(63, 'n');
    std::string const too_long(64, 'n');
    struct Case {
        char const* table;
        char const* column;
        int result;
    } const cases[] = {
        {"disk_image_files", "disk_image_file_path", DAL_OK},
        {"DISK_IMAGE_FILES", "Disk_Image_File_Path", DAL_OK},
        // Plain, but no such table: the statement runs and fails.
        {longest.c_str(), "disk_image_file_path", DAL_ERR_SQL},
        {"_x9", "disk_image_file_path", DAL_ERR_SQL},
        {too_long.c_str(), "disk_image_file_path", DAL_ERR_PARAM},
        {"disk_image_files", too_long.c_str(), DAL_ERR_PARAM},
        {nullptr, "disk_image_file_path", DAL_ERR_PARAM},
        {"disk_image_files", nullptr, DAL_ERR_PARAM},
        {"", "disk_image_file_path", DAL_ERR_PARAM},
        {"disk_image_files", "", DAL_ERR_PARAM},
        {"9files", "disk_image_file_path", DAL_ERR_PARAM},
        {"public.disk_image_files", "disk_image_file_path", DAL_ERR_PARAM},
        {"\"disk_image_files\"", "disk_image_file_path", DAL_ERR_PARAM},
        {"disk image files", "disk_image_file_path", DAL_ERR_PARAM},
        {"disk_image_files", "disk_image_file_path ", DAL_ERR_PARAM},
        {"d\xc3\xafsk_image_files", "disk_image_file_path", DAL_ERR_PARAM},
        // A second row slipped in through the column name.
        {"disk_image_files",
            "disk_image_file_path) VALUES (7, 9, 'slipped'); INSERT INTO label_files(basic_job_id, seq_no, "
            "label_file_path",
            DAL_ERR_PARAM},
        {"label_files(basic_job_id, seq_no, label_file_path) VALUES (7, 9, 'slipped'); --", "x", DAL_ERR_PARAM},
    };
    // A single file, so an accepted case stores exactly one row.
    CQlrListFile files;
    files.Add("/a.iso", 1);
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.table ? c.table : "<null>") + " / " + (c.column ? c.column : "<null>"));
        // Emptied for each case, so that rows from an accepted case do not count in the next.
        Reset({"disk_image_files", "label_files"});
        CDALSession session;
        ASSERT_TRUE(session.Open(qdal_test::MainConnInfo().c_str()));
        EXPECT_EQ(c.result, DALJobAddFile(session, nullptr, c.table, c.column, files, 7));
        // Counts label_files as well, where the slipped-in statements of the last cases would
        // leave their row.
        EXPECT_EQ(c.result == DAL_OK ? 1 : 0, FileRows());
    }
}

// One job goes through Create, SetInfo and Commit with a GetDetail after each. The same CQlrJob is
// filled every time, so a later read must also replace what an earlier one left.
TEST_F(JobRegistrationTest, AJobFromCreationToDetail)
{
    int const id = NewJob();

    // Right after creation: the publish record only.
    CQlrJob job;
    ASSERT_EQ(DAL_OK, DB_Job::GetDetail(id, job));
    {
        ST_PUBLISH_JOB_INFO& p = job.GetPublishJob();
        EXPECT_EQ(id, p.publish_job_id);
        // No description is linked yet: the missing id reads as 0.
        EXPECT_EQ(0, p.basic_job_id);
        EXPECT_EQ(5, p.publisher_id);
        EXPECT_EQ(DAL_JOB_STATUS_WAITING, p.publish_status);
        ASSERT_NE(nullptr, p.create_time);
        EXPECT_NE('\0', p.create_time[0]);
        ASSERT_NE(nullptr, p.published_time);
        // Missing texts come in two forms here: published_time is an empty string, while
        // publisher_login_name below is a null pointer. Callers have to be ready for both.
        EXPECT_STREQ("", p.published_time);
        EXPECT_EQ(nullptr, p.publisher_login_name);
        EXPECT_EQ(0, job.GetBasicJob().basic_job_id);
        EXPECT_EQ(nullptr, job.GetBasicJob().job_name);
        EXPECT_TRUE(job.GetDiskImageFileList().IsEmpty());
        EXPECT_TRUE(job.GetLabelDataFileList().IsEmpty());
    }

    // The description: every field lands in its column and reads back by position.
    Description d;
    ASSERT_EQ(DAL_OK, DB_Job::SetInfo(id, d.info));
    ASSERT_EQ(DAL_OK, DB_Job::GetDetail(id, job));
    {
        ST_BASIC_JOB_INFO& b = job.GetBasicJob();
        EXPECT_NE(0, b.basic_job_id);
        EXPECT_EQ(b.basic_job_id, job.GetPublishJob().basic_job_id);
        EXPECT_STREQ(d.job_name.c_str(), b.job_name);
        EXPECT_STREQ(d.job_id.c_str(), b.job_id);
        EXPECT_STREQ(d.title.c_str(), b.title);
        EXPECT_STREQ("", b.write_data_size);
        EXPECT_STREQ(d.file_list_file_path.c_str(), b.file_list_file_path);
        EXPECT_STREQ(d.publication_id.c_str(), b.publication_id);
        EXPECT_STREQ(d.publisher_name.c_str(), b.publisher_name);
        // The description numbers these fields 1 to 14 in this order, so two swapped columns fail
        // at their own index.
        int const ints[] = {b.load_stacker, b.eject_stacker, b.job_create_time, b.disk_type, b.write_type,
            b.file_system, b.job_type, b.write_confirmation, b.write_speed, b.specific_data_size, b.finalize,
            b.ink_dry_time, b.print_mode, b.flg_delete_data};
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(i + 1, ints[i]) << "integer field " << i;
        EXPECT_EQ(1, b.flg_republishable_job);
        // Above the 32-bit range, as is spool_size below, so a narrower column or conversion would
        // show.
        EXPECT_EQ(8500000000LL, b.disc_data_size);
        EXPECT_EQ(6000000000LL, b.spool_size);
        EXPECT_EQ(0, b.flg_delete);
        EXPECT_EQ(16, b.publish_mode);
        EXPECT_EQ(-17, b.print_quality);
        EXPECT_TRUE(job.GetDiskImageFileList().IsEmpty());
        EXPECT_TRUE(job.GetLabelDataFileList().IsEmpty());
    }
    // These parts of the description are stored with the publish record and not in basic_job. The
    // ready flag is still 0: SetInfo alone does not make a job ready, Commit does.
    EXPECT_EQ("15/3/18/0",
        main().Text("SELECT publish_type || '/' || publish_count || '/' || priority || '/' || "
                    "flg_publish_ready FROM publish_job;"));
    EXPECT_EQ("", main().Text("SELECT write_data_size FROM basic_job;")); // empty, not <null>

    // The files: paths with quotes, one longer than the old 384-byte statement.
    std::string const long_path = "/spool/" + std::string(2000, 'd') + "/image.iso";
    CQlrListFile images, labels;
    // Number 2 is added before number 1, so the order of adding and the sequence numbers differ.
    ASSERT_TRUE(images.Add("/spool/it's/one.iso", 2));
    ASSERT_TRUE(images.Add(long_path.c_str(), 1));
    ASSERT_TRUE(labels.Add("/spool/label ''x''.png", 7));
    char list_path[] = "/spool/new 'list'.txt";
    // 1LL << 40 is 1099511627776; its low 32 bits are all zero, so a truncated size would read
    // back as 0.
    ASSERT_EQ(DAL_OK, DB_Job::Commit(id, images, labels, 1LL << 40, list_path));
    EXPECT_EQ(2, images.GetCount()) << "the caller's lists are not consumed";

    ASSERT_EQ(DAL_OK, DB_Job::GetDetail(id, job));
    CQlrListFile& read_images = job.GetDiskImageFileList();
    ASSERT_EQ(2, read_images.GetCount());
    std::string paths[2];
    for (int i = 0; i < 2; ++i) {
        ST_FILE_INFO* f = read_images.Get(i);
        ASSERT_NE(nullptr, f->file_path);
        // Sorted by sequence number, since no order of the returned files is relied on: number 1,
        // the long path, goes to paths[0]. This needs the numbers to be 1 and 2, as they were
        // added.
        paths[f->seq_no - 1] = f->file_path;
    }
    EXPECT_EQ(long_path, paths[0]);
    EXPECT_EQ("/spool/it's/one.iso", paths[1]);
    ASSERT_EQ(1, job.GetLabelDataFileList().GetCount());
    EXPECT_EQ(7, job.GetLabelDataFileList().Get(0)->seq_no);
    EXPECT_STREQ("/spool/label ''x''.png", job.GetLabelDataFileList().Get(0)->file_path);
    EXPECT_EQ(1LL << 40, job.GetBasicJob().spool_size);
    // Commit has replaced the spool size given by SetInfo, but the disc data size must stay as
    // described.
    EXPECT_EQ(8500000000LL, job.GetBasicJob().disc_data_size);
    EXPECT_STREQ(list_path, job.GetBasicJob().file_list_file_path);
    // flg_publish_ready and publish_ready_time, at their positions of the schema.
    EXPECT_EQ(1, job.GetPublishJob().column_21);
    ASSERT_NE(nullptr, job.GetPublishJob().column_16);
    EXPECT_NE('\0', job.GetPublishJob().column_16[0]);
}

TEST_F(JobRegistrationTest, CommitWithNothingStoresOnlySpoolSizeAndReadiness)
{
    int const id = DescribedJob();
    CQlrListFile none;
    // A null list path means keep the stored one, as the last check shows; empty lists add no
    // rows. The size and the ready flag are still written.
    EXPECT_EQ(DAL_OK, DB_Job::Commit(id, none, none, 77, nullptr));
    EXPECT_EQ("1/77", ReadyAndSpool(id));
    EXPECT_EQ(0, FileRows());
    EXPECT_EQ("/spool/list of 'files'.txt", main().Text("SELECT file_list_file_path FROM basic_job;"));
}

// In each case at least the first image is fine, so there is work to roll back when a later file
// fails. Afterwards no file, size, flag or list path of the Commit may remain.
TEST_F(JobRegistrationTest, AFailedCommitLeavesNothingOfItself)
{
    struct Case {
        char const* name;
        char const* image_path; // of the second disc image
        char const* label_path; // of the only label
        int result;
    } const cases[] = {
        {"null disc image path", nullptr, "/l.png", DAL_ERR_SQL},
        {"null label path after the images", "/b.iso", nullptr, DAL_ERR_SQL},
        {"label refused by the database", "/b.iso", "/refused.png", DAL_ERR_SQL},
    };
    // Lets the server refuse one particular label, so the failure comes from a statement with
    // valid parameters after both images are in.
    main().Exec("ALTER TABLE label_files ADD CONSTRAINT test_refuse CHECK (label_file_path <> '/refused.png');");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh job for each case; those of earlier cases stay in the tables, and so the file
        // and path counts cover them as well.
        int const id = DescribedJob();
        CQlrListFile images, labels;
        images.Add("/a.iso", 1);
        images.Add(c.image_path, 2);
        labels.Add(c.label_path, 1);
        char path[] = "/changed.txt";
        EXPECT_EQ(c.result, DB_Job::Commit(id, images, labels, 99, path));
        EXPECT_EQ(0, FileRows());
        // Not ready, and with the spool size the description gave rather than the 99 passed to
        // Commit.
        EXPECT_EQ("0/6000000000", ReadyAndSpool(id));
        EXPECT_EQ(0, main().Count("SELECT 1 FROM basic_job WHERE file_list_file_path='/changed.txt';"));
    }
    // The constraint belongs to the table and would outlast this test. The loop uses EXPECT, so a
    // failed check does not skip this line.
    main().Exec("ALTER TABLE label_files DROP CONSTRAINT test_refuse;");
}

TEST_F(JobRegistrationTest, CommitNeedsAJobWithADescription)
{
    CQlrListFile images, none;
    images.Add("/a.iso", 1);
    // Two ways to have nothing to commit to: no such job here, and below a job without a
    // description. Both give DAL_NO_DATA, and the image must not be stored either.
    EXPECT_EQ(DAL_NO_DATA, DB_Job::Commit(12345, images, none, 1, nullptr));
    int const bare = NewJob();
    EXPECT_EQ(DAL_NO_DATA, DB_Job::Commit(bare, images, none, 1, nullptr));
    EXPECT_EQ(0, FileRows());
    EXPECT_EQ("0/-", ReadyAndSpool(bare));
}

TEST_F(JobRegistrationTest, AFailedSetInfoChangesNothing)
{
    int const id = NewJob();
    {
        Description d;
        // A null text is refused by the database. The job exists, so this failure comes from the
        // description; the next block has a good description and no job.
        d.info.publisher_name = nullptr;
        EXPECT_EQ(DAL_ERR_SQL, DB_Job::SetInfo(id, d.info));
    }
    {
        Description d;
        // The tables hold one job, so the next id does not exist.
        EXPECT_EQ(DAL_NO_DATA, DB_Job::SetInfo(id + 1, d.info));
    }
    EXPECT_EQ(0, main().Count("SELECT 1 FROM basic_job;"));
    // The publish record keeps its state from creation: no linked description and a count of 0,
    // not the 3 a successful SetInfo stores.
    EXPECT_EQ("<null>/0",
        main().Text("SELECT COALESCE(basic_job_id::text, '<null>') || '/' || publish_count "
                    "FROM publish_job;"));
}

TEST_F(JobRegistrationTest, AFailedDetailLeavesTheJobEmpty)
{
    int const id = DescribedJob();
    CQlrListFile images, labels;
    images.Add("/a.iso", 1);
    labels.Add("/l.png", 1);
    ASSERT_EQ(DAL_OK, DB_Job::Commit(id, images, labels, 1, nullptr));

    // Looks at an integer and a text of each record and at both lists, so a part left filled shows
    // up.
    auto expect_empty = [](CQlrJob& job) {
        EXPECT_EQ(0, job.GetPublishJob().publish_job_id);
        EXPECT_EQ(nullptr, job.GetPublishJob().create_time);
        EXPECT_EQ(0, job.GetBasicJob().basic_job_id);
        EXPECT_EQ(nullptr, job.GetBasicJob().job_name);
        EXPECT_TRUE(job.GetDiskImageFileList().IsEmpty());
        EXPECT_TRUE(job.GetLabelDataFileList().IsEmpty());
    };

    CQlrJob job;
    // The job is filled before each failing call. Otherwise it would be empty anyway and the check
    // would prove nothing.
    ASSERT_EQ(DAL_OK, DB_Job::GetDetail(id, job));
    EXPECT_EQ(DAL_NO_DATA, DB_Job::GetDetail(id + 1, job));
    expect_empty(job);

    ASSERT_EQ(DAL_OK, DB_Job::GetDetail(id, job));
    {
        // In a block of its own so that the working connection settings are back before the next
        // GetDetail.
        ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
        EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::GetDetail(id, job));
    }
    expect_empty(job);

    // The last statement fails after the records and the images were read.
    ASSERT_EQ(DAL_OK, DB_Job::GetDetail(id, job));
    // Renaming the column breaks the read of the labels alone, while the statements before it
    // still succeed. The name is put back before the checks so that the schema is whole again
    // whatever they find.
    main().Exec("ALTER TABLE label_files RENAME COLUMN label_file_path TO renamed_path;");
    EXPECT_EQ(DAL_ERR_SQL, DB_Job::GetDetail(id, job));
    main().Exec("ALTER TABLE label_files RENAME COLUMN renamed_path TO label_file_path;");
    expect_empty(job);
}

// Job 1 need not exist: the connection fails before any statement could look for it, so
// DAL_ERR_CONNECT must come back and not DAL_NO_DATA.
TEST_F(JobRegistrationTest, RegistrationReportsAConnectionFailure)
{
    ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    int value = 0;
    Description d;
    CQlrListFile none;
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::GetPublicationId(value));
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::SetInfo(1, d.info));
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::Commit(1, none, none, 1, nullptr));
}

} // namespace
