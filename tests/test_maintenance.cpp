// Maintenance counters, against the private cluster.
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;
using qdal_test::ScopedEnv;

namespace {

// The counters by selector, with the names the server keeps (folded to
// lower case from the unquoted mixed-case names).
struct Counter {
    // The entries stand in the order of the selector values 0 to 13, because the tests use the
    // selector as the index.
    char const* column;
    // A pointer to member, so that a loop can read the matching field as values.*field.
    int ST_MAINTENANCE_VALUES::*field;
} const kCounters[] = {
    {"count_of_tray_drv1", &ST_MAINTENANCE_VALUES::count_of_tray_drv1},
    {"count_of_writing_drv1", &ST_MAINTENANCE_VALUES::count_of_writing_drv1},
    {"time_of_writing_cd_drv1", &ST_MAINTENANCE_VALUES::time_of_writing_cd_drv1},
    {"time_of_writing_dvd_drv1", &ST_MAINTENANCE_VALUES::time_of_writing_dvd_drv1},
    {"count_of_tray_drv2", &ST_MAINTENANCE_VALUES::count_of_tray_drv2},
    {"count_of_writing_drv2", &ST_MAINTENANCE_VALUES::count_of_writing_drv2},
    {"time_of_writing_cd_drv2", &ST_MAINTENANCE_VALUES::time_of_writing_cd_drv2},
    {"time_of_writing_dvd_drv2", &ST_MAINTENANCE_VALUES::time_of_writing_dvd_drv2},
    {"published_cdminusr", &ST_MAINTENANCE_VALUES::published_CDMinusR},
    {"published_dvdminusr", &ST_MAINTENANCE_VALUES::published_DVDMinusR},
    {"published_dvdplusr", &ST_MAINTENANCE_VALUES::published_DVDPlusR},
    {"published_dvdminusrdl", &ST_MAINTENANCE_VALUES::published_DVDMinusRDL},
    {"published_dvdplusrdl", &ST_MAINTENANCE_VALUES::published_DVDPlusRDL},
    {"count_of_print", &ST_MAINTENANCE_VALUES::count_of_print},
};

class MaintenanceTest : public DbTest {
protected:
    void SetUp() override
    {
        Reset({"maintenance"});
        // Only the ids are given; the counters take their defaults, and the tests count on those
        // being 0. Row 1 is there to show that a write to row 2 stays in row 2.
        main().Exec("INSERT INTO maintenance (maintenance_id) VALUES (1), (2);");
    }
    long long Column(char const* column, int id = 2)
    {
        // A column name cannot be a bound parameter, so it is put into the statement as text.
        return main().Int(
            std::string("SELECT ") + column + " FROM maintenance WHERE maintenance_id=" + std::to_string(id));
    }
    std::string Table()
    {
        // The whole table as one text in id order, so comparing two of them shows a change in any
        // column or row.
        return main().Text("SELECT string_agg(m::text, ';' ORDER BY maintenance_id) FROM maintenance m");
    }
};

// Each selector writes its own column, which the whole-row read finds in its
// own field at position selector + 1.
TEST_F(MaintenanceTest, EachSelectorWritesItsColumnAndField)
{
    for (int k = 0; k < 14; ++k) {
        // A different value for each selector, so one that lands in the wrong column shows:
        // selector 13 must put 513 into count_of_print.
        ASSERT_EQ(DAL_OK, DB_Maintenance::Set(2, static_cast<DAL_MAINTENANCE_CON>(k), 500 + k)) << k;
        EXPECT_EQ(500 + k, Column(kCounters[k].column));
        // ordinal_position counts from 1 and the id column comes first, so selector 0 is at
        // position 2 and selector 13 at 15.
        EXPECT_EQ(kCounters[k].column,
            main().Text("SELECT column_name FROM information_schema.columns WHERE table_name='maintenance' AND "
                        "ordinal_position=$1",
                {k + 2}));
    }
    ST_MAINTENANCE_VALUES values;
    // Read after all the writes, so a later write that spoiled an earlier counter is noticed too.
    ASSERT_EQ(DAL_OK, DB_Maintenance::Get(2, values));
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(500 + k, values.*kCounters[k].field) << kCounters[k].column;
    EXPECT_EQ(0, Column("count_of_print", 1)); // the other row is untouched
}

TEST_F(MaintenanceTest, OneCounterChangesAlone)
{
    // The 3 and the 4 must survive the write of 12 to another counter.
    main().Exec("UPDATE maintenance SET count_of_print=3, published_DVDMinusR=4 WHERE maintenance_id=2;");
    EXPECT_EQ(DAL_OK, DB_Maintenance::Set(2, DAL_MAINTENANCE_CON_PUBLISHED_DVDPLUSR, 12));
    ST_MAINTENANCE_VALUES values;
    ASSERT_EQ(DAL_OK, DB_Maintenance::Get(2, values));
    EXPECT_EQ(12, values.published_DVDPlusR);
    EXPECT_EQ(3, values.count_of_print);
    EXPECT_EQ(4, values.published_DVDMinusR);
    EXPECT_EQ(0, values.published_DVDPlusRDL);
}

TEST_F(MaintenanceTest, NegativeValuesAreStoredAsTheLargestCounter)
{
    struct Case {
        int value;
        long long stored;
    } const cases[] = {{-1, 2147483647}, {INT_MIN, 2147483647}, {0, 0}, {INT_MAX, 2147483647}, {42, 42}};
    // The values go into the same column one after another, so the 0 must also replace the
    // 2147483647 stored just before it.
    for (auto const& c : cases) {
        EXPECT_EQ(DAL_OK, DB_Maintenance::Set(2, DAL_MAINTENANCE_CON_COUNT_OF_TRAY_DRV1, c.value)) << c.value;
        EXPECT_EQ(c.stored, Column("count_of_tray_drv1")) << c.value;
    }
}

TEST_F(MaintenanceTest, MissingRowAndNull)
{
    std::string const before = Table();
    // Setting a counter of a missing row reports no data and does not create the row.
    EXPECT_EQ(DAL_NO_DATA, DB_Maintenance::Set(99, DAL_MAINTENANCE_CON_COUNT_OF_PRINT, 5));
    EXPECT_EQ(before, Table());

    ST_MAINTENANCE_VALUES values;
    // Marks that show whether Get touches the caller's struct when it finds no row.
    values.count_of_print = 31;
    values.count_of_tray_drv1 = 32;
    EXPECT_EQ(DAL_NO_DATA, DB_Maintenance::Get(99, values));
    EXPECT_EQ(31, values.count_of_print);
    EXPECT_EQ(32, values.count_of_tray_drv1);

    main().Exec("UPDATE maintenance SET count_of_print=NULL WHERE maintenance_id=2;");
    ASSERT_EQ(DAL_OK, DB_Maintenance::Get(2, values));
    // A NULL counter reads as 0 and replaces the 31 still in the struct.
    EXPECT_EQ(0, values.count_of_print);
}

TEST(MaintenanceParams, SelectorsOutsideTheTableAreRefusedWithoutConnecting)
{
    // With no server to reach, the results show the order of the steps: 14 and -1, just outside 0
    // to 13, are refused as parameters, while a valid selector gets as far as the failing
    // connection.
    ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    EXPECT_EQ(DAL_ERR_PARAM, DB_Maintenance::Set(1, static_cast<DAL_MAINTENANCE_CON>(14), 1));
    EXPECT_EQ(DAL_ERR_PARAM, DB_Maintenance::Set(1, static_cast<DAL_MAINTENANCE_CON>(-1), 1));
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Maintenance::Set(1, DAL_MAINTENANCE_CON_COUNT_OF_PRINT, 1));
    ST_MAINTENANCE_VALUES values;
    values.count_of_print = 8;
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Maintenance::Get(1, values));
    // A failed connection leaves the caller's values alone as well.
    EXPECT_EQ(8, values.count_of_print);
}

} // namespace
