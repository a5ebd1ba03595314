// Finding a publish job by its job_id text, and a job's name in the log.
#include <string>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;
using qdal_test::ScopedEnv;

namespace {

class JobLookupTest : public DbTest {
protected:
    void SetUp() override { Reset({"publish_job", "basic_job", "users"}); }

    // The two texts go into the statement as they are, so the caller writes the SQL quotes. That
    // keeps NULL, an empty text '' and a quoted name apart.
    void Description(int basic_job_id, std::string const& job_id_literal, std::string const& job_name_literal)
    {
        main().Exec("INSERT INTO basic_job(basic_job_id, job_id, job_name) VALUES (" + std::to_string(basic_job_id) +
            ", " + job_id_literal + ", " + job_name_literal + ");");
    }
    // The description id is passed as text so that a test can give "NULL" for a job without one.
    // The published time likewise carries its own quotes or is NULL.
    void PublishJob(int publish_job_id, std::string const& basic_job_id, int publisher_id,
        std::string const& published_time)
    {
        main().Exec("INSERT INTO publish_job(publish_job_id, basic_job_id, publisher_id, published_time) VALUES (" +
            std::to_string(publish_job_id) + ", " + basic_job_id + ", " + std::to_string(publisher_id) + ", " +
            published_time + ");");
    }
};

// --- ConvertJobId ----------------------------------------------------------

TEST_F(JobLookupTest, ConvertJobIdMatchesTheWholeTextLiterally)
{
    // Job ids 3 and 4 share their first 600 characters and differ only in the ending. If the text
    // were cut short, the two could not be told apart.
    std::string const prefix(600, 'x');
    Description(1, "'plain'", "NULL");
    Description(2, "'it''s'", "NULL");
    Description(3, "'" + prefix + "-one'", "NULL");
    Description(4, "'" + prefix + "-two'", "NULL");
    PublishJob(10, "1", 1, "NULL");
    PublishJob(11, "2", 1, "NULL");
    PublishJob(12, "3", 1, "NULL");
    PublishJob(13, "4", 1, "NULL");

    // A text with a quote and OR in it finds nothing because it is compared as data and does not
    // become part of the condition. Upper case does not match either. The byte 0xff cannot occur
    // in valid UTF-8, so that text ends in an SQL error and not in "no data".
    struct {
        std::string job_id;
        int result;
        int publish_job_id;
    } const cases[] = {
        {"plain", DAL_OK, 10}, {"it's", DAL_OK, 11},
        {prefix + "-two", DAL_OK, 13}, // past any fixed buffer, matched whole
        {prefix + "-one", DAL_OK, 12}, {prefix, DAL_NO_DATA, 0}, {"plain' OR '1'='1", DAL_NO_DATA, 0},
        {"PLAIN", DAL_NO_DATA, 0}, {"", DAL_NO_DATA, 0}, {"bad \xff byte", DAL_ERR_SQL, 0}, // refused by the server
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.job_id.substr(0, 40));
        // ConvertJobId takes a writable char pointer, so each case hands over a copy. For the
        // empty text, &text[0] points at the terminating zero.
        std::string text = c.job_id;
        // No job has id 99, so a result of 0 shows that the id is reset on failure and not just
        // left alone.
        int id = 99;
        EXPECT_EQ(c.result, DB_Job::ConvertJobId(&text[0], id));
        EXPECT_EQ(c.publish_job_id, id);
    }
}

TEST_F(JobLookupTest, ConvertJobIdRefusals)
{
    // Two descriptions with one job_id: the database refuses the sub-select.
    Description(1, "'twin'", "NULL");
    // A sub-select used as a single value may give one row at most. With two matching rows the
    // statement fails, even though only one of the descriptions has a job.
    Description(2, "'twin'", "NULL");
    PublishJob(10, "1", 1, "NULL");
    char twin[] = "twin";
    int id = 99;
    EXPECT_EQ(DAL_ERR_SQL, DB_Job::ConvertJobId(twin, id));
    EXPECT_EQ(0, id);

    id = 99;
    // A null job_id is reported as an SQL error, not as a parameter error, and it also sets the id
    // to 0.
    EXPECT_EQ(DAL_ERR_SQL, DB_Job::ConvertJobId(nullptr, id));
    EXPECT_EQ(0, id);

    ScopedEnv env("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    id = 99;
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::ConvertJobId(twin, id));
    EXPECT_EQ(0, id);
}

TEST_F(JobLookupTest, ConvertJobIdOfASharedDescriptionGivesOneOfItsJobs)
{
    Description(1, "'shared'", "NULL");
    PublishJob(10, "1", 1, "NULL");
    PublishJob(11, "1", 1, "NULL");
    char shared[] = "shared";
    int id = 0;
    EXPECT_EQ(DAL_OK, DB_Job::ConvertJobId(shared, id));
    // Both jobs use description 1 and nothing fixes which is found first, so either id is
    // accepted. Callers must not count on the lower one.
    EXPECT_TRUE(id == 10 || id == 11) << id;
}

// --- GetJobNameForLog ------------------------------------------------------

TEST_F(JobLookupTest, LogNameIsTheJobNameOrTheLoginAndTime)
{
    main().Exec("INSERT INTO users(user_id, login_name, ad_login_name, flg_delete) VALUES "
                "(1, 'alice', 'ad.alice', 0), (2, 'bob', 'ad.bob', 1), (3, 'carol', NULL, 0);");
    Description(1, "'J1'", "'Backup ''March'''");
    Description(2, "'J2'", "''");
    Description(3, "'J3'", "NULL");
    PublishJob(10, "1", 1, "'2024-03-01 10:00'");
    PublishJob(11, "1", 2, "NULL"); // shares the named description
    PublishJob(12, "2", 1, "'2024-03-02 11:30:15.25'");
    PublishJob(13, "3", 2, "'2024-03-03 12:00'");    // a deleted user is still named
    PublishJob(14, "NULL", 1, "'2024-03-04 13:00'"); // no description
    PublishJob(15, "2", 1, "NULL");                  // not published yet
    PublishJob(16, "2", 3, "'2024-03-05 14:00'");    // no directory login name
    PublishJob(17, "2", 9, "'2024-03-06 15:00'");    // publisher is not a user

    // The server turns the time into text here, so the expected names follow its format instead of
    // repeating it by hand.
    auto time_of = [&](int id) {
        return main().Text("SELECT published_time FROM publish_job WHERE publish_job_id=$1", {id});
    };
    // A job name that is not empty wins, even for job 11 without a published time. An empty or
    // missing name gives the directory login, an underscore and the time; a part that is NULL is
    // left empty, as in "ad.alice_" for job 15. Job 17 has no user row to build the name from and
    // gives DAL_NO_DATA.
    struct {
        int publish_job_id;
        int result;
        std::string name;
    } const cases[] = {
        {10, DAL_OK, "Backup 'March'"},
        {11, DAL_OK, "Backup 'March'"},
        {12, DAL_OK, "ad.alice_" + time_of(12)},
        {13, DAL_OK, "ad.bob_" + time_of(13)},
        {14, DAL_OK, "ad.alice_" + time_of(14)},
        {15, DAL_OK, "ad.alice_"},
        {16, DAL_OK, "_" + time_of(16)},
        {17, DAL_NO_DATA, ""},
        {99, DAL_NO_DATA, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE("job " + std::to_string(c.publish_job_id));
        std::string name;
        EXPECT_EQ(c.result, DB_Job::GetJobNameForLog(c.publish_job_id, name));
        EXPECT_EQ(c.name, name);
    }
    // The cases above take their times from time_of, so this one fixed text pins the format: the
    // fraction .25 is kept and no zeros are added.
    EXPECT_EQ("2024-03-02 11:30:15.25", time_of(12));
}

TEST_F(JobLookupTest, LogNameIsOnlyOverwrittenByASuccessfulRead)
{
    main().Exec("INSERT INTO users(user_id, login_name, ad_login_name) VALUES (1, 'alice', 'ad.alice');");
    Description(1, "'J1'", "'named'");
    Description(2, "'J2'", "''");
    PublishJob(10, "1", 1, "NULL");
    PublishJob(11, "2", 1, "NULL");

    // An unknown job: the caller's text stays, and no fall-back runs.
    std::string name = "kept";
    EXPECT_EQ(DAL_NO_DATA, DB_Job::GetJobNameForLog(99, name));
    EXPECT_EQ("kept", name);
    // A job whose name is empty replaces the caller's text by the fall-back.
    EXPECT_EQ(DAL_OK, DB_Job::GetJobNameForLog(11, name));
    // The old text "kept" is gone completely; the fall-back is not appended to it.
    EXPECT_EQ("ad.alice_", name);
    EXPECT_EQ(DAL_OK, DB_Job::GetJobNameForLog(10, name));
    EXPECT_EQ("named", name);

    ScopedEnv env("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::GetJobNameForLog(10, name));
    // The name is still the one from the previous successful call, so a caller has to look at the
    // result to know whether the text is fresh.
    EXPECT_EQ("named", name);
}

} // namespace
