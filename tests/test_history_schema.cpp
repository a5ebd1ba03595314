// The indexes, kept counts and kept republishable jobs of a long history:
// the same after a fresh load of schema/main.sql as after the upgrade
// scripts from release 1.1.0.
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"

using qdal_test::Db;
using qdal_test::DbTest;

namespace {

using qdal_test::ReadFile;

// A schema file as the server takes it: without psql's own commands.
std::string WithoutPsqlCommands(std::string const& text)
{
    // Only the text of a line that starts with a backslash goes; its newline stays, so line
    // numbers in the server's errors still fit the file. Without multiline, the anchor need not
    // match at each line.
    return std::regex_replace(text, std::regex("^\\\\[^\n]*", std::regex::multiline), "");
}

// The indexes and triggers of the tables of the lists, and the counting
// function, as the catalogue describes them.
std::vector<std::vector<std::string>> Objects(Db& db)
{
    // Indexes come first, then triggers, each sorted by name, so two databases with the same
    // objects give equal vectors.
    auto rows =
        db.Rows("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = 'public' AND tablename IN "
                "('publish_job', 'basic_job', 'disk', 'users', 'logs', 'job_history_count', 'job_republishable') "
                "ORDER BY 1;");
    // Internal triggers are left out because PostgreSQL puts object ids in the names of those it
    // makes for constraints, and these differ from one database to the next.
    for (auto const& row :
        db.Rows("SELECT tgname, pg_get_triggerdef(oid) FROM pg_trigger WHERE NOT tgisinternal AND tgrelid IN "
                "('publish_job'::regclass, 'basic_job'::regclass) ORDER BY 1;"))
        rows.push_back(row);
    return rows;
}

class HistorySchemaTest : public DbTest {
protected:
    void TearDown() override
    {
        if (!migrated_.empty()) {
            // Connected to postgres because a session cannot drop the database it is in. FORCE
            // ends sessions still open there, which would otherwise make the drop fail.
            Db admin(qdal_test::ConnInfoFor("postgres"));
            admin.Exec("DROP DATABASE IF EXISTS " + migrated_ + " WITH (FORCE);");
        }
    }
    // Empty unless a test makes a second database. It is set before the creation, so TearDown also
    // runs after a creation that failed, where IF EXISTS makes the drop harmless.
    std::string migrated_;
};

TEST_F(HistorySchemaTest, FreshLoadHasTheIndexesOfTheLists)
{
    auto const objects = Objects(main());
    std::vector<std::string> names;
    for (auto const& row : objects)
        names.push_back(row[0]);
    // Index and trigger names are looked up in one list. Only their presence is checked, so
    // further objects do not fail the test.
    for (char const* name :
        {"publish_job_status_idx", "publish_job_receiving_id_idx", "publish_job_queue_idx", "publish_job_history_idx",
            "publish_job_republished_idx", "basic_job_republishable_idx", "basic_job_republish_pending_idx",
            "users_authority1_idx", "publish_job_count_insert", "publish_job_count_update", "publish_job_count_delete",
            "publish_job_count_truncate", "basic_job_count_insert", "basic_job_count_update", "basic_job_count_delete",
            "basic_job_count_truncate", "job_republishable_pkey", "job_republishable_order_idx",
            "publish_job_republishable_insert", "publish_job_republishable_update", "publish_job_republishable_delete",
            "publish_job_republishable_truncate", "basic_job_republishable_insert", "basic_job_republishable_update",
            "basic_job_republishable_delete", "basic_job_republishable_truncate"})
        EXPECT_NE(names.end(), std::find(names.begin(), names.end(), name)) << name;
    EXPECT_EQ(32, main().Int("SELECT count(*) FROM job_history_count;"));
}

TEST_F(HistorySchemaTest, UpgradeFromTheFirstReleaseGivesTheSameIndexesAndTrueCounts)
{
    // The name goes unquoted into the statements but as it is into the connection, so it has to be
    // a plain lower-case identifier.
    migrated_ = main().Text("SELECT current_database();") + "_upgraded";
    {
        // Drop and create are sent separately: statements sent together form one transaction, and
        // neither may run inside one. The drop clears what an interrupted run left.
        Db admin(qdal_test::ConnInfoFor("postgres"));
        admin.Exec("DROP DATABASE IF EXISTS " + migrated_ + " WITH (FORCE);");
        ASSERT_TRUE(admin.Exec("CREATE DATABASE " + migrated_ + ";"));
    }
    Db db(qdal_test::ConnInfoFor(migrated_));
    ASSERT_TRUE(
        db.Exec(WithoutPsqlCommands(ReadFile(std::string(QDAL_SOURCE_DIR) + "/tests/fixture/schema-1.1.0/main.sql"))));
    // A history to count: 30 finished (3 flagged deleted), 5 waiting; 25
    // descriptions not republishable (5 republishable, 5 discarded).
    // Republishable: jobs 4 and 5 by their description, 12 republished.
    ASSERT_TRUE(db.Exec("INSERT INTO basic_job (flg_republishable_job, flg_delete) "
                        "SELECT CASE WHEN g <= 5 THEN 1 ELSE 0 END, CASE WHEN g > 30 THEN 1 ELSE 0 END "
                        "FROM generate_series(1, 35) g;"
                        "INSERT INTO publish_job (basic_job_id, publish_status, flg_delete) "
                        "SELECT g, CASE WHEN g <= 30 THEN 7 ELSE 6 END, CASE WHEN g <= 3 THEN 1 ELSE 0 END "
                        "FROM generate_series(1, 35) g;"
                        "UPDATE publish_job SET flg_republished = 1, published_time = '2024-01-01' "
                        "WHERE publish_job_id IN (12, 33);"));
    // The upgrade scripts in order, each in a transaction, as quellorctl
    // migrate applies them.
    for (int version = 2;; ++version) {
        // An empty text ends the loop, so a gap in the numbers would stop the upgrade early; the
        // comparison of versions below is there to notice.
        std::string const script =
            ReadFile(std::string(QDAL_SOURCE_DIR) + "/schema/upgrade/main-" + std::to_string(version) + ".sql");
        if (script.empty())
            break;
        SCOPED_TRACE("main-" + std::to_string(version) + ".sql");
        ASSERT_TRUE(db.Exec("BEGIN;" + script + "COMMIT;"));
    }
    EXPECT_EQ(main().Text("SELECT max(version) FROM schema_version;"),
        db.Text("SELECT max(version) FROM schema_version;"));
    EXPECT_EQ(Objects(main()), Objects(db));
    // Ids start at 1 in the new database, so job g has description g. Jobs 1 to 30 are finished
    // and 1 to 3 flagged deleted: 30 - 3 = 27.
    EXPECT_EQ(27, db.Int("SELECT sum(n) FROM job_history_count WHERE count_group = 0;"));
    // Descriptions 6 to 30: 1 to 5 have the flag and 31 to 35 are deleted.
    EXPECT_EQ(25, db.Int("SELECT sum(n) FROM job_history_count WHERE count_group = 1;"));
    // Jobs 1 to 3 also have a republishable description but are flagged deleted; 33 is republished
    // but still has status 6.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"4", "<null>"}, {"5", "<null>"}, {"12", "2024-01-01 00:00:00"}}),
        db.Rows("SELECT publish_job_id, published_time FROM job_republishable ORDER BY 1;"));
    // And kept from then on.
    ASSERT_TRUE(db.Exec("UPDATE publish_job SET publish_status = 7 WHERE publish_status = 6;"
                        "DELETE FROM basic_job WHERE basic_job_id <= 10;"));
    // Jobs 31 to 35 finish, 27 + 5 = 32; jobs that lose their description still count.
    EXPECT_EQ(32, db.Int("SELECT sum(n) FROM job_history_count WHERE count_group = 0;"));
    // Of the ten deleted descriptions only 6 to 10 were counted, 25 - 5 = 20.
    EXPECT_EQ(20, db.Int("SELECT sum(n) FROM job_history_count WHERE count_group = 1;"));
    // Jobs 4 and 5 leave with their descriptions, 12 stays by its own flag, and 33 enters on
    // finishing.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"12"}, {"33"}}),
        db.Rows("SELECT publish_job_id FROM job_republishable ORDER BY 1;"));
}

} // namespace
