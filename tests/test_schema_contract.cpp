// The schema as loaded has, at every position the library reads by position,
// the column that the reader expects, with a type it reads correctly; and
// the comparison notices a schema that moved a column.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "DbFixture.h"
#include "internal/ColumnCheck.h"

namespace {

namespace cols = qdal::columns;
using qdal_test::Db;
using qdal_test::DbTest;

// The comparison's findings for "SELECT * FROM <relation> LIMIT 0" read
// with the columns of `contract`.
std::vector<std::string> Compare(Db& db, std::string const& relation, cols::Table const& contract)
{
    PGresult* result = PQexec(db.conn(), ("SELECT * FROM " + relation + " LIMIT 0").c_str());
    std::vector<std::string> problems;
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        ADD_FAILURE() << relation << ": " << PQerrorMessage(db.conn());
    else
        problems = cols::CompareColumns(contract, result);
    PQclear(result);
    return problems;
}

std::string Joined(std::vector<std::string> const& texts)
{
    std::string out;
    for (auto const& t : texts)
        out += t + "\n";
    return out;
}

class SchemaContract : public DbTest { };

TEST_F(SchemaContract, EveryPositionReadHoldsItsColumn)
{
    for (cols::Table const& table : cols::kMainTables)
        EXPECT_EQ(Joined(Compare(main(), table.name, table)), "") << table.name;
    for (cols::Table const& table : cols::kPanelTables)
        EXPECT_EQ(Joined(Compare(panel(), table.name, table)), "") << table.name;
}

// Copies of tables with one change each, made in this program's own
// database, against the original's contract.
TEST_F(SchemaContract, AMovedMissingOrRetypedColumnIsReported)
{
    struct Case {
        Db* db;
        char const* create; // makes qctl_contract_copy
        cols::Table contract;
        std::string first; // the first finding
        std::size_t count; // how many findings
    };
    cols::Table const publish_job = cols::kMainTables[0];
    cols::Table const disk = {"disk", cols::kDisk, std::size(cols::kDisk)};
    cols::Table const basic_job = {"basic_job", cols::kBasicJob, std::size(cols::kBasicJob)};
    cols::Table const maintenance = {"maintenance", cols::kMaintenance, std::size(cols::kMaintenance)};
    cols::Table const screen_info = cols::kPanelTables[0];
    std::vector<Case> const cases = {
        // A column put before every read position shifts all of them.
        {&main(), "CREATE TABLE qctl_contract_copy (extra integer, LIKE publish_job)", publish_job,
            "position 0: the library reads publish_job_id (integer), the table has extra (integer)", 31},
        {&main(),
            "CREATE TABLE qctl_contract_copy (publish_job_id integer, seq_no integer, extra text, "
            "disk_status integer, pos_1 integer, pos_2 integer)",
            disk, "position 2: the library reads disk_status (integer), the table has extra (text)", 3},
        // The last read position gone.
        {&main(),
            "CREATE TABLE qctl_contract_copy (LIKE maintenance); "
            "ALTER TABLE qctl_contract_copy DROP COLUMN count_of_print",
            maintenance, "position 14: the library reads count_of_print (integer), the table has only 14 columns", 1},
        // The right name with a type the reader misreads.
        {&main(),
            "CREATE TABLE qctl_contract_copy (publish_job_id integer, seq_no text, disk_status integer, "
            "pos_1 integer, pos_2 integer)",
            disk, "position 1: the library reads seq_no (integer), the table has seq_no (text)", 1},
        {&main(),
            "CREATE TABLE qctl_contract_copy (LIKE basic_job); "
            "ALTER TABLE qctl_contract_copy ALTER COLUMN spool_size TYPE text",
            basic_job, "position 23: the library reads spool_size (bigint), the table has spool_size (text)", 1},
        // A renamed column at its position.
        {&main(),
            "CREATE TABLE qctl_contract_copy (LIKE disk); "
            "ALTER TABLE qctl_contract_copy RENAME COLUMN pos_2 TO slot",
            disk, "position 4: the library reads pos_2 (integer), the table has slot (integer)", 1},
        // The panel's tables are read by name: a column is missing, never moved.
        {&panel(),
            "CREATE TABLE qctl_contract_copy (LIKE screen_info); "
            "ALTER TABLE qctl_contract_copy DROP COLUMN line2",
            screen_info, "no column line2 (text)", 1},
        {&panel(), "CREATE TABLE qctl_contract_copy (extra text, LIKE screen_info)", screen_info, "", 0},
    };
    for (auto const& c : cases) {
        c.db->Exec("DROP TABLE IF EXISTS qctl_contract_copy");
        ASSERT_TRUE(c.db->Exec(c.create)) << c.create;
        std::vector<std::string> const problems = Compare(*c.db, "qctl_contract_copy", c.contract);
        EXPECT_EQ(problems.size(), c.count) << c.create << "\n" << Joined(problems);
        if (c.count > 0 && !problems.empty()) {
            EXPECT_EQ(problems[0], c.first) << c.create;
        }
        c.db->Exec("DROP TABLE qctl_contract_copy");
    }
}

} // namespace
