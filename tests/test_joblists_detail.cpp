// The job list record and the detail lists read from the two views.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "Ids.h"
#include "quellor_dal.h"

using qdal_test::DbTest;
using qdal_test::ScopedEnv;

namespace {

using qdal_test::JobIds;

// --- CQlrListJob -----------------------------------------------------------

TEST(QlrListJob, AddCopiesTheTwoRecordsOnly)
{
    // These texts sit in local arrays, so comparing pointers later can tell a copied text from one
    // that is merely shared.
    char name[] = "first name";
    char created[] = "2024-01-01 10:00:00";
    ST_BASIC_JOB_INFO basic;
    ST_PUBLISH_JOB_INFO publish;
    CQlrJob::InitBasicJobInfo(&basic);
    CQlrJob::InitPublishJobInfo(&publish);
    basic.job_name = name;
    // This value needs more than 32 bits. Cut down to 32 bits it would come back as 1705032704, so
    // a narrow field on the way would show.
    basic.spool_size = 6000000000LL;
    publish.publish_job_id = 4;
    publish.create_time = created;

    // The list outlives the job in the block below, so an element that still pointed into that job
    // would be caught by the checks after the block.
    CQlrListJob list;
    {
        CQlrJob job;
        ASSERT_TRUE(job.SetBasicJob(basic));
        ASSERT_TRUE(job.SetPublishJob(publish));
        // The job gets one file of each kind, so the empty file lists checked on the element show
        // that Add leaves them behind.
        ASSERT_TRUE(job.AddDiskImageFile("/spool/a.iso", 1));
        ASSERT_TRUE(job.AddLabelDataFile("/spool/a.lbl", 1));
        ASSERT_TRUE(list.Add(job));
        // Changing the given job afterwards leaves the element as it was.
        job.GetBasicJob().job_name[0] = 'X';
        job.GetPublishJob().publish_job_id = 5;
    } // ... and so does destroying it.
    ASSERT_EQ(1, list.GetCount());
    CQlrJob* element = list.Get(0);
    EXPECT_STREQ("first name", element->GetBasicJob().job_name);
    // This compares addresses, not characters: the element must hold its own storage, not the
    // array passed to SetBasicJob.
    EXPECT_NE(name, element->GetBasicJob().job_name);
    EXPECT_EQ(6000000000LL, element->GetBasicJob().spool_size);
    EXPECT_EQ(4, element->GetPublishJob().publish_job_id);
    EXPECT_STREQ("2024-01-01 10:00:00", element->GetPublishJob().create_time);
    // A text that was never set stays null through both copies and does not become an empty
    // string.
    EXPECT_EQ(nullptr, element->GetBasicJob().title);
    EXPECT_TRUE(element->GetDiskImageFileList().IsEmpty());
    EXPECT_TRUE(element->GetLabelDataFileList().IsEmpty());
}

TEST(QlrListJob, RemoveHeadHandsOverAndRemoveAllEmpties)
{
    CQlrListJob list;
    list.RemoveAll(); // on an empty list: nothing
    EXPECT_TRUE(list.IsEmpty());
    CQlrJob job;
    // One job object serves for all three elements. This works because Add copies the record: each
    // later change of the id leaves the earlier elements alone, giving 1, 2, 3.
    for (int id : {1, 2, 3}) {
        job.GetPublishJob().publish_job_id = id;
        ASSERT_TRUE(list.Add(job));
    }
    // RemoveHead unlinks the first element without destroying it, so ownership passes to the
    // caller and the list goes on with 2 and 3.
    CQlrJob* head = list.RemoveHead();
    ASSERT_NE(nullptr, head);
    EXPECT_EQ(1, head->GetPublishJob().publish_job_id);
    delete head; // now the caller's
    EXPECT_EQ((std::vector<int>{2, 3}), JobIds(list));
    // Through the template's interface the list's own RemoveAll runs.
    CTmpList<CQlrJob*>& base = list;
    base.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
}

// --- Detail lists ----------------------------------------------------------

class JobDetailListTest : public DbTest {
protected:
    void SetUp() override
    {
        // The tests compare whole id lists, so rows left over from another test would break them.
        // Both users are needed because the lists take the publisher's login name from this table.
        Reset({"publish_job", "basic_job", "users"});
        main().Exec("INSERT INTO users(user_id, login_name, ad_login_name) VALUES "
                    "(1, 'alice', 'ad.alice'), (2, 'bob', 'ad.bob');");
    }

    // Jobs in the states that the selectors tell apart.
    void FillStates()
    {
        // The ready times run against the ids: job 3 at 10:10, job 4 at 10:20, job 2 at 10:30. A
        // list sorted by id instead of time therefore fails. No job has a description, so a
        // selector that required one would come back empty.
        main().Exec("INSERT INTO publish_job(publish_job_id, publisher_id, publish_status, flg_publish_ready, "
                    "  publish_ready_time, flg_delete, published_time) VALUES "
                    "(1, 1, 4, 0, NULL, 0, NULL),"               // still being received
                    "(2, 1, 4, 1, '2024-01-01 10:30', 0, NULL)," // queued
                    "(3, 2, 5, 1, '2024-01-01 10:10', 0, NULL)," // in progress
                    "(4, 2, 9, 1, '2024-01-01 10:20', 0, NULL),"
                    "(5, 1, 6, 1, NULL, 0, '2024-01-02 10:01')," // waiting for take-out
                    "(6, 1, 6, 1, NULL, 0, '2024-01-02 10:05'),"
                    "(7, 1, 7, 1, NULL, 0, '2024-01-03 11:01')," // history
                    "(8, 1, 7, 1, NULL, 1, '2024-01-03 11:09')," // deleted from it
                    "(9, 1, 7, 1, NULL, 0, '2024-01-03 11:05');");
    }

    // One job with a description whose 19 listed values all differ.
    void FullJob()
    {
        // The listed numbers 21 to 33 occur once each, so a column read into the wrong field shows
        // up as a wrong value. Columns that are not listed, such as title and spool_size, are
        // filled as well; otherwise their 0 or null in the element would prove nothing. The
        // doubled quote is SQL's way of writing one quote.
        main().Exec(
            "INSERT INTO basic_job(basic_job_id, publisher_name, job_type, load_stacker, eject_stacker, job_name, "
            "  print_mode, job_id, publish_mode, title, disk_type, spool_size, publication_id) VALUES "
            "(3, 'Pub O''Name', 24, 25, 26, 'Name A', 31, 'JOB-A', 32, 'a title', 9, 100, 'P-1');"
            "INSERT INTO publish_job(publish_job_id, basic_job_id, publisher_id, publish_status, status_factor, "
            "  publish_count, publish_success_count, process_time, publish_error_count, publish_result, "
            "  ext_result, publish_out_count, published_time) VALUES "
            "(5, 3, 1, 7, 21, 22, 23, 27, 28, 29, 30, 33, '2024-01-03 10:00');"
            // No description and a publisher who is not a user.
            "INSERT INTO publish_job(publish_job_id, publisher_id, publish_status) VALUES (6, 77, 4);");
    }
};

// Two jobs cover both ends: job 5 has a value in every listed column, and job 6 has neither a
// description nor a known publisher.
TEST_F(JobDetailListTest, ElementsCarryTheListedColumnsOnly)
{
    FullJob();
    CQlrListJob list;
    ASSERT_EQ(DAL_OK, DB_Job::GetDetailList(list, DAL_JOB_CON_ALL));
    ASSERT_EQ((std::vector<int>{5, 6}), JobIds(list));

    CQlrJob* full = list.Get(0);
    // Both references point into the element, which the list still owns, so they are good only
    // while the list keeps it.
    ST_PUBLISH_JOB_INFO const& p = full->GetPublishJob();
    ST_BASIC_JOB_INFO const& b = full->GetBasicJob();
    EXPECT_EQ(7, p.publish_status);
    EXPECT_EQ(21, p.status_factor);
    EXPECT_EQ(22, p.publish_count);
    EXPECT_EQ(23, p.publish_success_count);
    EXPECT_STREQ("Pub O'Name", b.publisher_name);
    // The login name comes from users by way of publisher_id 1. It is login_name, not the
    // ad_login_name 'ad.alice'.
    EXPECT_STREQ("alice", p.publisher_login_name);
    EXPECT_EQ(24, b.job_type);
    EXPECT_EQ(25, b.load_stacker);
    EXPECT_EQ(26, b.eject_stacker);
    EXPECT_EQ(27, p.process_time);
    EXPECT_EQ(28, p.publish_error_count);
    EXPECT_STREQ("Name A", b.job_name);
    EXPECT_EQ(29, p.publish_result);
    EXPECT_EQ(30, p.ext_result);
    EXPECT_EQ(31, b.print_mode);
    EXPECT_STREQ("JOB-A", b.job_id);
    EXPECT_EQ(32, b.publish_mode);
    EXPECT_EQ(33, p.publish_out_count);
    // Not in the select list: 0 or null, whatever the rows hold.
    EXPECT_EQ(0, b.basic_job_id);
    // The row holds 3 here and 1 in publisher_id. Code that works on a detail list cannot use
    // these fields to get back to the description or the user.
    EXPECT_EQ(0, p.basic_job_id);
    EXPECT_EQ(0, p.publisher_id);
    // Null marks a text that was not read at all, while a text that was read as SQL NULL becomes
    // an empty string, as the second element shows.
    EXPECT_EQ(nullptr, b.title);
    EXPECT_EQ(nullptr, b.publication_id);
    EXPECT_EQ(0, b.disk_type);
    EXPECT_EQ(0, b.spool_size);
    EXPECT_EQ(nullptr, p.create_time);
    EXPECT_EQ(nullptr, p.published_time);
    EXPECT_TRUE(full->GetDiskImageFileList().IsEmpty());
    EXPECT_TRUE(full->GetLabelDataFileList().IsEmpty());

    // NULL from the view: empty texts and 0.
    CQlrJob* bare = list.Get(1);
    EXPECT_STREQ("", bare->GetBasicJob().job_name);
    EXPECT_STREQ("", bare->GetBasicJob().job_id);
    EXPECT_STREQ("", bare->GetBasicJob().publisher_name);
    // Publisher 77 has no row in users. The job is still listed, with an empty login name, instead
    // of dropping out of the list.
    EXPECT_STREQ("", bare->GetPublishJob().publisher_login_name);
    EXPECT_EQ(0, bare->GetBasicJob().job_type);
    // A value that is not zero shows that the row was read and that the empty fields are not just
    // an untouched record.
    EXPECT_EQ(4, bare->GetPublishJob().publish_status);
}

TEST_F(JobDetailListTest, EachSelectorListsItsJobsInItsOrder)
{
    FillStates();
    // The id order matters in each case. History runs from the newest published time to the
    // oldest, so job 9 (11:05) comes before job 7 (11:01), and it omits the deleted job 8, which
    // the list of all jobs keeps. The two take-out selectors give the same jobs in opposite
    // orders.
    struct {
        DAL_JOB_CON condition;
        std::vector<int> ids;
    } const cases[] = {
        {DAL_JOB_CON_ALL, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {DAL_JOB_CON_WAIT_FOR_TAKEOUT, {5, 6}},
        {DAL_JOB_CON_HISTORY, {9, 7}}, {DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST, {6, 5}},
        {DAL_JOB_CON_BUSY, {3, 4, 2}}, // by ready time; job 1 is not ready
    };
    for (auto const& c : cases) {
        SCOPED_TRACE("selector " + std::to_string(c.condition));
        // A new list is needed for each selector, because GetDetailList adds to what is already
        // there.
        CQlrListJob list;
        ASSERT_EQ(DAL_OK, DB_Job::GetDetailList(list, c.condition));
        EXPECT_EQ(c.ids, JobIds(list));
    }
    // Job 1 joins the busy list once it is ready.
    main().Exec("UPDATE publish_job SET flg_publish_ready=1, publish_ready_time='2024-01-01 10:00' "
                "WHERE publish_job_id=1;");
    CQlrListJob list;
    ASSERT_EQ(DAL_OK, DB_Job::GetDetailList(list, DAL_JOB_CON_BUSY));
    // Job 1 became ready at 10:00, before job 3 at 10:10, so it goes to the front and not to the
    // end.
    EXPECT_EQ((std::vector<int>{1, 3, 4, 2}), JobIds(list));
}

TEST_F(JobDetailListTest, CallsAppendToWhatTheListHeld)
{
    FillStates();
    CQlrListJob list;
    CQlrJob earlier;
    earlier.GetPublishJob().publish_job_id = 100;
    ASSERT_TRUE(list.Add(earlier));
    ASSERT_EQ(DAL_OK, DB_Job::GetDetailList(list, DAL_JOB_CON_WAIT_FOR_TAKEOUT));
    // The second identical call adds jobs 5 and 6 again: nothing is cleared and duplicates are not
    // filtered. A caller that wants a fresh list must empty it first.
    ASSERT_EQ(DAL_OK, DB_Job::GetDetailList(list, DAL_JOB_CON_WAIT_FOR_TAKEOUT));
    EXPECT_EQ((std::vector<int>{100, 5, 6, 5, 6}), JobIds(list));
}

TEST_F(JobDetailListTest, FailuresAppendNothing)
{
    FillStates();
    CQlrListJob list;
    CQlrJob earlier;
    earlier.GetPublishJob().publish_job_id = 100;
    ASSERT_TRUE(list.Add(earlier));
    // This is the content expected after every failing call below. The earlier element shows that
    // a failure neither adds to the list nor clears it.
    std::vector<int> const held{100};

    // Selectors the id lists take but the detail list does not.
    for (int condition : {13, 1, 7, 17, 21, -1}) {
        SCOPED_TRACE("selector " + std::to_string(condition));
        // The cast allows the loop to pass plain numbers, including -1, to a parameter of enum
        // type.
        EXPECT_EQ(DAL_ERR_PARAM, DB_Job::GetDetailList(list, static_cast<DAL_JOB_CON>(condition)));
        EXPECT_EQ(held, JobIds(list));
    }

    // Jobs 5 and 6 were the only ones with status 6. Without them both the take-out list and the
    // log list have nothing to read.
    main().Exec("DELETE FROM publish_job WHERE publish_status=6;");
    EXPECT_EQ(DAL_NO_DATA, DB_Job::GetDetailList(list, DAL_JOB_CON_WAIT_FOR_TAKEOUT));
    EXPECT_EQ(DAL_NO_DATA, DB_Job::GetDetailListForLog(list));
    EXPECT_EQ(held, JobIds(list));

    main().Exec("ALTER VIEW view_job_detail RENAME TO view_job_detail_away;"
                "ALTER VIEW view_log_info RENAME TO view_log_info_away;");
    // Both results are stored first and checked only after the views have their names back, since
    // later tests read the same views.
    int const detail = DB_Job::GetDetailList(list, DAL_JOB_CON_ALL);
    int const log = DB_Job::GetDetailListForLog(list);
    main().Exec("ALTER VIEW view_job_detail_away RENAME TO view_job_detail;"
                "ALTER VIEW view_log_info_away RENAME TO view_log_info;");
    EXPECT_EQ(DAL_ERR_SQL, detail);
    EXPECT_EQ(DAL_ERR_SQL, log);
    EXPECT_EQ(held, JobIds(list));

    // The changed setting lasts until the end of the test, so everything that needs the database
    // has to come before this line.
    ScopedEnv env("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::GetDetailList(list, DAL_JOB_CON_ALL));
    // Selector 13 gave DAL_ERR_PARAM above while the database was reachable. Here the connection
    // error wins, so the connection is tried before the selector is judged.
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::GetDetailList(list, static_cast<DAL_JOB_CON>(13)));
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::GetDetailListForLog(list));
    EXPECT_EQ(held, JobIds(list));
}

TEST_F(JobDetailListTest, LogListReadsTheFirstSevenColumnsNewestFirst)
{
    main().Exec(
        "INSERT INTO basic_job(basic_job_id, job_name, job_id, title) VALUES (1, 'Backup ''March''', 'J1', 'T');"
        "INSERT INTO publish_job(publish_job_id, basic_job_id, publisher_id, publish_status, publish_start_time, "
        "  job_operation, published_time, publish_count) VALUES "
        "(1, 1, 2, 6, '2024-01-01 08:00:00', 3, '2024-01-02 10:01', 9),"
        "(2, NULL, 1, 6, NULL, 0, '2024-01-02 10:05', 9),"
        "(3, 1, 1, 7, NULL, 0, '2024-01-02 10:09', 9);");
    CQlrListJob list;
    ASSERT_EQ(DAL_OK, DB_Job::GetDetailListForLog(list));
    // Job 2 (10:05) comes before job 1 (10:01). Job 3 is the newest at 10:09 but has status 7 and
    // is left out.
    ASSERT_EQ((std::vector<int>{2, 1}), JobIds(list));

    ST_PUBLISH_JOB_INFO const& p = list.Get(1)->GetPublishJob();
    ST_BASIC_JOB_INFO const& b = list.Get(1)->GetBasicJob();
    // The expected text is read from the database too, so the check does not depend on how the
    // server writes a timestamp.
    EXPECT_EQ(main().Text("SELECT publish_start_time FROM publish_job WHERE publish_job_id=1;"), p.column_17);
    EXPECT_EQ(6, p.publish_status);
    // This field receives job_operation, which is 3 in the row of job 1.
    EXPECT_EQ(3, p.column_24);
    EXPECT_EQ(2, p.publisher_id);
    EXPECT_STREQ("Backup 'March'", b.job_name);
    EXPECT_STREQ("bob", p.publisher_login_name);
    // Not read: 0 or null.
    EXPECT_EQ(0, p.publish_count);
    // Unlike the detail list, the log list does fill publisher_id, but the link to the description
    // stays 0 although the row holds 1.
    EXPECT_EQ(0, p.basic_job_id);
    EXPECT_EQ(nullptr, p.published_time);
    EXPECT_EQ(nullptr, b.job_id);
    EXPECT_EQ(nullptr, b.title);

    ST_PUBLISH_JOB_INFO const& bare = list.Get(0)->GetPublishJob();
    // Job 2 has no start time and no description. Both columns are read, so they give empty texts
    // and not null.
    EXPECT_STREQ("", bare.column_17);
    EXPECT_STREQ("", list.Get(0)->GetBasicJob().job_name);
    EXPECT_STREQ("alice", bare.publisher_login_name);
}

} // namespace
