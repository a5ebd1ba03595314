// Schema versions and quellorctl migrate: release 1.1.0's schema with rows,
// upgraded (rows kept, version current, the same objects as a fresh load),
// a second run that does nothing, two runs at once, and check on an old
// schema.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "fixture/Shell.h"
#include "quellor_dal.h"

using qdal_test::Db;
using qdal_test::DbTest;
using qdal_test::ScopedEnv;

namespace {

#if defined(QUELLORCTL_PATH) && defined(QDAL_SOURCE_DIR)

// The search goes on one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
size_t Occurrences(std::string const& text, std::string const& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A schema file as one text for PQexec (psql's meta-commands left out).
std::string SchemaText(std::string const& path)
{
    // A file that cannot be opened gives an empty text and no error here.
    std::ifstream in(path);
    std::string text, line;
    // Drops the lines whose first character after blanks is a backslash. The test for npos comes
    // first because a blank line has no such character to index; blank lines are kept.
    while (std::getline(in, line))
        if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] != '\\')
            text += line + "\n";
    return text;
}

// The objects of a database that a schema makes: columns, triggers, functions.
std::vector<std::vector<std::string>> Objects(Db& db)
{
    // Sorted by name and then by column position, so a column that an upgrade adds at another
    // place than the fresh schema counts as a difference.
    auto rows = db.Rows("SELECT table_name, column_name, data_type, column_default FROM information_schema.columns "
                        "WHERE table_schema = 'public' ORDER BY 1, ordinal_position;");
    // Internal triggers, such as those for foreign keys, are left out: PostgreSQL puts object
    // numbers in their names, which differ between databases.
    for (auto& r : db.Rows("SELECT tgrelid::regclass::text, tgname, tgtype::text, pg_get_triggerdef(oid) "
                           "FROM pg_trigger WHERE NOT tgisinternal ORDER BY 1, 2;"))
        rows.push_back(r);
    // The body is compared by its md5, so even a changed space counts. The empty fourth column
    // gives these rows the width of the others.
    for (auto& r : db.Rows("SELECT proname, pg_get_function_identity_arguments(oid), md5(prosrc), '' FROM pg_proc "
                           "WHERE pronamespace = 'public'::regnamespace ORDER BY 1, 2;"))
        rows.push_back(r);
    return rows;
}

// Two databases loaded with release 1.1.0's schema, with rows, named by the
// library's variables for the life of the test.
class MigrateTest : public DbTest {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that share the cluster from using each other's
        // databases.
        std::string const suffix = "_m" + std::to_string(getpid());
        main_name_ = "old_main" + suffix;
        panel_name_ = "old_panel" + suffix;
        // A database cannot be dropped over a connection to itself, so this work is done from
        // postgres.
        Db admin(qdal_test::ConnInfoFor("postgres"));
        for (auto const& name : {main_name_, panel_name_}) {
            admin.Exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE);");
            // Sent apart from the DROP, since PostgreSQL runs several statements sent as one text
            // in one transaction, where neither DROP DATABASE nor CREATE DATABASE is allowed.
            admin.Exec("CREATE DATABASE " + name + ";");
        }
        std::string const fixture = std::string(QDAL_SOURCE_DIR) + "/tests/fixture/schema-1.1.0/";
        old_main_.reset(new Db(qdal_test::ConnInfoFor(main_name_)));
        old_panel_.reset(new Db(qdal_test::ConnInfoFor(panel_name_)));
        // A fatal failure here keeps the test body from running on a half-loaded schema; TearDown
        // still runs and drops both databases.
        ASSERT_TRUE(old_main_->Exec(SchemaText(fixture + "main.sql")));
        ASSERT_TRUE(old_panel_->Exec(SchemaText(fixture + "panel.sql")));
        // The job, the user and the log row are what the upgrade has to keep. The job is found
        // again by publish_status 7.
        job_ = qdal_test::SeedJob(*old_main_, 1, 7);
        qdal_test::SeedUser(*old_main_, "kept");
        old_main_->Exec("INSERT INTO logs (log_type, ext_info) VALUES (1, 'kept');");
        // The variables point the library in this process at the old databases, and the quellorctl
        // runs started from it inherit them.
        main_env_.reset(new ScopedEnv("QUELLOR_DAL_MAIN", qdal_test::ConnInfoFor(main_name_).c_str()));
        panel_env_.reset(new ScopedEnv("QUELLOR_DAL_PANEL", qdal_test::ConnInfoFor(panel_name_).c_str()));
    }
    void TearDown() override
    {
        // The test's own connections are closed before the drop; FORCE ends others that may
        // remain.
        main_env_.reset();
        panel_env_.reset();
        old_main_.reset();
        old_panel_.reset();
        Db admin(qdal_test::ConnInfoFor("postgres"));
        for (auto const& name : {main_name_, panel_name_})
            admin.Exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE);");
    }
    std::string Quellorctl(std::string const& args) { return std::string(QUELLORCTL_PATH) + " " + args; }

    std::string main_name_, panel_name_;
    std::unique_ptr<Db> old_main_, old_panel_;
    std::unique_ptr<ScopedEnv> main_env_, panel_env_;
    int job_ = 0;
};

// A text with a schema version in it.
std::string Versions(std::string const& before, int version, std::string const& after)
{
    return before + std::to_string(version) + after;
}

TEST_F(MigrateTest, AnOldSchemaReportsItsVersionAndCheckSaysToMigrate)
{
    // Neither -1 is a possible answer, so a number the call failed to fill in would show.
    int installed = -1, expected = -1;
    EXPECT_EQ(DAL_OK, DALGetSchemaVersion(0, &installed, &expected));
    EXPECT_EQ(1, installed);
    EXPECT_EQ(DAL_SCHEMA_VERSION_MAIN, expected);
    EXPECT_EQ(DAL_OK, DALGetSchemaVersion(1, &installed, &expected));
    EXPECT_EQ(1, installed);
    // The operations still run on it.
    DAL_JOB_STATUS status;
    EXPECT_EQ(DAL_OK, DB_Job::GetStatus(job_, status));
    EXPECT_EQ(DAL_OK, DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED));

    auto const check = qdal_test::RunShell(Quellorctl("check"));
    EXPECT_EQ(1, check.first) << check.second;
    // Each database must give one such line. If the two library versions differ, each text is
    // found once: 1 + 1 - 0 = 2. If they are equal, both texts are the same and each search finds
    // both lines: 2 + 2 - 2 = 2.
    EXPECT_EQ(2u,
        Occurrences(check.second,
            Versions("schema version 1, the library's is ", DAL_SCHEMA_VERSION_MAIN, ": run quellorctl migrate")) +
            Occurrences(check.second,
                Versions("schema version 1, the library's is ", DAL_SCHEMA_VERSION_PANEL, ": run quellorctl migrate")) -
            (DAL_SCHEMA_VERSION_MAIN == DAL_SCHEMA_VERSION_PANEL ? 2u : 0u))
        << check.second;
    // The exported check reports it the same way, as a problem.
    DAL_SCHEMA_REPORT report;
    ASSERT_EQ(DAL_OK, DALCheckSchema(0, report));
    EXPECT_EQ(1, report.schema_version);
    EXPECT_EQ(DAL_SCHEMA_VERSION_MAIN, report.schema_version_expected);
    ASSERT_FALSE(report.problems.empty());
    // The version entry is expected last, so DALCheckSchema has to add it after any other problem.
    EXPECT_EQ("schema version", report.problems.back().object);
    EXPECT_NE(std::string::npos, report.problems.back().problem.find("run quellorctl migrate"));

    auto const dry = qdal_test::RunShell(Quellorctl("migrate --dry-run"));
    EXPECT_EQ(0, dry.first) << dry.second;
    // There is one script for each step up from version 1, so a library at version N needs N - 1
    // of them: versions 3 and 2 would make 2 + 1 = 3 lines.
    EXPECT_EQ(static_cast<size_t>(DAL_SCHEMA_VERSION_MAIN - 1 + DAL_SCHEMA_VERSION_PANEL - 1),
        Occurrences(dry.second, "would apply "))
        << dry.second;
    EXPECT_NE(std::string::npos, dry.second.find("upgrade/panel-2.sql")) << dry.second;
    EXPECT_EQ(DAL_OK, DALGetSchemaVersion(0, &installed, &expected));
    EXPECT_EQ(1, installed); // the dry run changed nothing

    // A watch of the tool opens on it but would never be woken: it says so
    // and looks every second (Ctrl-C after 3 s ends it with 0).
    auto const watch = qdal_test::RunShell("timeout --preserve-status -s INT 3 " + Quellorctl("jobs --watch"));
    // With --preserve-status, timeout passes on the tool's own exit status instead of its 124, so
    // 0 means that the tool ended normally on the interrupt.
    EXPECT_EQ(0, watch.first) << watch.second;
    // Exactly once: the notice must not come again with each look.
    EXPECT_EQ(1u,
        Occurrences(watch.second,
            Versions("no change notifications: the main database's schema is version 1, which sends none (quellorctl "
                     "migrate brings it to version ",
                DAL_SCHEMA_VERSION_MAIN, "); looking again every second")))
        << watch.second;
}

TEST_F(MigrateTest, TwoMigrationsAtOnceUpgradeOnceAndKeepTheRows)
{
    // The parentheses run one migration in the background and one in front and wait for both; the
    // third starts after that. The exit status is the third one's, so the first two are judged by
    // the output they share.
    auto const both = qdal_test::RunShell(
        "(" + Quellorctl("migrate") + " & " + Quellorctl("migrate") + "; wait) ; " + Quellorctl("migrate"));
    EXPECT_EQ(0, both.first) << both.second;
    // One applies each script; the other waits on the lock and finds nothing to do.
    EXPECT_EQ(1u, Occurrences(both.second, "upgrade/main-2.sql: the main database is at schema version 2"))
        << both.second;
    EXPECT_EQ(1u, Occurrences(both.second, "upgrade/main-3.sql: the main database is at schema version 3"))
        << both.second;
    EXPECT_EQ(1u, Occurrences(both.second, "upgrade/panel-2.sql: the panel database is at schema version 2"))
        << both.second;
    // One of the two lines comes from the run that had to wait, the other from the third run.
    EXPECT_EQ(2u,
        Occurrences(both.second,
            Versions("main database: schema version ", DAL_SCHEMA_VERSION_MAIN, " is current; nothing to do")))
        << both.second;

    int installed = 0, expected = 0;
    EXPECT_EQ(DAL_OK, DALGetSchemaVersion(0, &installed, &expected));
    EXPECT_EQ(expected, installed);
    EXPECT_EQ(DAL_OK, DALGetSchemaVersion(1, &installed, &expected));
    EXPECT_EQ(expected, installed);
    EXPECT_EQ(1, old_main_->Count("SELECT 1 FROM publish_job WHERE publish_status = 7;"));
    EXPECT_EQ(1, old_main_->Count("SELECT 1 FROM users WHERE login_name = 'kept';"));
    EXPECT_EQ(1, old_main_->Count("SELECT 1 FROM logs WHERE ext_info = 'kept';"));
    // The kept history count starts from the rows already there.
    unsigned long finished = 0;
    EXPECT_EQ(DAL_OK, DB_Job::GetJobHistoryCount(finished, DAL_JOB_HISTORY_CON_FINISHED));
    EXPECT_EQ(1u, finished);
    // This compares rows, not objects: the upgraded panel database must have as many screens as
    // the fixture's own.
    EXPECT_EQ(panel().Int("SELECT count(*) FROM screen_info;"), old_panel_->Int("SELECT count(*) FROM screen_info;"));

    // The same objects as a fresh load of the current schema.
    EXPECT_EQ(Objects(main()), Objects(*old_main_));
    // Because bodies and trigger definitions are compared as well, a change to a function or
    // trigger has to be made alike in the schema file and in the upgrade script.
    EXPECT_EQ(Objects(panel()), Objects(*old_panel_));

    // A second run does nothing; check is content.
    auto const again = qdal_test::RunShell(Quellorctl("migrate"));
    EXPECT_EQ(0, again.first);
    EXPECT_EQ(0u, Occurrences(again.second, "applied")) << again.second;
    // The table has one row for each version, the first included, so version 3 means three rows. A
    // repeated run that recorded a version again would raise the count.
    EXPECT_EQ(DAL_SCHEMA_VERSION_MAIN, old_main_->Int("SELECT count(*) FROM schema_version;"));
    auto const check = qdal_test::RunShell(Quellorctl("check"));
    EXPECT_EQ(0, check.first) << check.second;
    EXPECT_NE(std::string::npos, check.second.find(Versions("schema version ", DAL_SCHEMA_VERSION_MAIN, "")))
        << check.second;
    EXPECT_NE(std::string::npos, check.second.find(Versions("schema version ", DAL_SCHEMA_VERSION_PANEL, "")))
        << check.second;

    // The upgraded database notifies.
    DAL_WATCH* watch = nullptr;
    // Opened before the status changes, because PostgreSQL delivers a notification just to
    // sessions that are already listening.
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_JOBS, &watch));
    EXPECT_EQ(DAL_OK, DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED));
    unsigned int changed = 0;
    EXPECT_EQ(DAL_OK, DALWatchWait(watch, 10000, &changed));
    // Compared as a whole, so no other kind of change may be reported along with the jobs.
    EXPECT_EQ(DAL_WATCH_JOBS, changed);
    DALWatchClose(watch);
}

TEST_F(MigrateTest, AFailingScriptIsRolledBackWhole)
{
    // A table the upgrade creates already exists: the upgrade fails and
    // leaves nothing of itself.
    old_main_->Exec("CREATE FUNCTION quellor_notify_change() RETURNS trigger LANGUAGE plpgsql AS "
                    "$$ BEGIN RETURN NULL; END $$;");
    // The function made above already has the name of one that the upgrade brings, which stops
    // main-2.sql partway.
    auto const run = qdal_test::RunShell(Quellorctl("migrate"));
    EXPECT_EQ(3, run.first) << run.second;
    EXPECT_NE(std::string::npos, run.second.find("main-2.sql")) << run.second;
    // to_regclass gives NULL for a missing table instead of an error, and Text shows NULL as
    // "<null>": the version table was not left behind.
    EXPECT_EQ("<null>", old_main_->Text("SELECT to_regclass('schema_version')::text;"));
    EXPECT_EQ(0, old_main_->Count("SELECT 1 FROM pg_trigger WHERE tgname = 'publish_job_notify';"));
}

TEST(SchemaVersion, ADatabaseWithoutTheSchemaIsVersionZeroAndArgumentsAreChecked)
{
    Db admin(qdal_test::ConnInfoFor("postgres"));
    std::string const name = "empty_v" + std::to_string(getpid());
    admin.Exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE); ");
    admin.Exec("CREATE DATABASE " + name + ";");
    {
        ScopedEnv empty("QUELLOR_DAL_MAIN", qdal_test::ConnInfoFor(name).c_str());
        int installed = -1, expected = -1;
        EXPECT_EQ(DAL_OK, DALGetSchemaVersion(0, &installed, &expected));
        EXPECT_EQ(0, installed);
        auto const run = qdal_test::RunShell(std::string(QUELLORCTL_PATH) + " migrate");
        // A database without the schema is turned away with status 2 and a pointer to init; a
        // script that fails gives 3.
        EXPECT_EQ(2, run.first);
        EXPECT_NE(std::string::npos, run.second.find("quellorctl init")) << run.second;
    }
    admin.Exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE);");
    int installed = 0, expected = 0;
    // 0 is the main and 1 the panel database, so 2 is the first number refused. Both result
    // pointers are required.
    EXPECT_EQ(DAL_ERR_PARAM, DALGetSchemaVersion(2, &installed, &expected));
    EXPECT_EQ(DAL_ERR_PARAM, DALGetSchemaVersion(0, nullptr, &expected));
    EXPECT_EQ(DAL_ERR_PARAM, DALGetSchemaVersion(0, &installed, nullptr));
    ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    EXPECT_EQ(DAL_ERR_CONNECT, DALGetSchemaVersion(0, &installed, &expected));
    // The expected version is the library's own number, so the caller gets it even when the server
    // cannot be reached.
    EXPECT_EQ(DAL_SCHEMA_VERSION_MAIN, expected);
}

#else
// Takes the place of the tests above when the tool's path or the source directory is not defined,
// so that the run shows a skip instead of silently having fewer tests.
TEST(Migrate, NotBuilt) { GTEST_SKIP() << "quellorctl is not built (CLI11 or nlohmann_json missing)"; }
#endif

} // namespace
