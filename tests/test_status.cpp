// Device status values and hindrance factors, against the private cluster.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;
using qdal_test::ScopedEnv;

namespace {

// Row 5 holds 101 + k in the column of selector k (the dump columns excepted);
// row 1, the fixed row, holds 77 as its maintenance state.
class StatusTest : public DbTest {
protected:
    // Builds the insert for row 5 from szStatusColName, so the numbers follow the selectors:
    // selector 0 gets 101, selector 16 gets 117 and selector 21 gets 122. As no two columns share
    // a number, a read of the wrong column shows up in the tests.
    void SetUp() override
    {
        Reset({"device_status", "hindrance_factor"});
        std::string columns, values;
        for (int k = 0; k <= DAL_DEV_STATUS_CON_WEBAPP_REF; ++k) {
            // The dump columns hold text rather than a number and stay out of the insert.
            if (k == DAL_DEV_STATUS_CON_ASB_DUMP || k == DAL_DEV_STATUS_CON_PRN_DUMP)
                continue;
            columns += std::string(",") + szStatusColName[k];
            values += "," + std::to_string(101 + k);
        }
        // Row 1 and the two factor rows name only what the tests need; their other columns take
        // the table's defaults.
        main().Exec("INSERT INTO device_status (device_status_id" + columns + ") VALUES (5" + values +
            ");"
            "INSERT INTO device_status (device_status_id, status_of_maintenance) VALUES (1, 77);"
            "INSERT INTO hindrance_factor (hindrance_factor_id) VALUES (1), (3);");
    }

    // Reads one column over the test's own connection, past the library, so that a write is not
    // judged by the library's own read. The column name is pasted into the statement as it stands.
    long long StatusColumn(int id, char const* column)
    {
        return main().Int(
            std::string("SELECT ") + column + " FROM device_status WHERE device_status_id=" + std::to_string(id));
    }
    long long FactorColumn(int id, char const* column)
    {
        return main().Int(
            std::string("SELECT ") + column + " FROM hindrance_factor WHERE hindrance_factor_id=" + std::to_string(id));
    }
    // Flattens a whole table into one text for comparison before and after a call. The sort by key
    // is needed because a plain SELECT promises no row order, and the comma after each value keeps
    // 1,23 apart from 12,3.
    std::string Table(char const* table, char const* key)
    {
        std::string text;
        for (auto const& row : main().Rows(std::string("SELECT * FROM ") + table + " ORDER BY " + key))
            for (auto const& v : row)
                text += v + ",";
        return text;
    }
};

// The flags of ST_HIND_FACTOR in the order of their selectors 1 to 30.
bool ST_HIND_FACTOR::*const kFlags[] = {
    &ST_HIND_FACTOR::stk1_empty,
    &ST_HIND_FACTOR::stk2_empty,
    &ST_HIND_FACTOR::stk2_full,
    &ST_HIND_FACTOR::stk3_full,
    &ST_HIND_FACTOR::stk4_full,
    &ST_HIND_FACTOR::stk1_overflow,
    &ST_HIND_FACTOR::stk2_overflow,
    &ST_HIND_FACTOR::stk3_overflow,
    &ST_HIND_FACTOR::stk3_exist,
    &ST_HIND_FACTOR::stk1_removed,
    &ST_HIND_FACTOR::stk2_removed,
    &ST_HIND_FACTOR::stk3_removed,
    &ST_HIND_FACTOR::batch_start,
    &ST_HIND_FACTOR::batch_condition_failure,
    &ST_HIND_FACTOR::stacker_disc_pick,
    &ST_HIND_FACTOR::disc_cover_open,
    &ST_HIND_FACTOR::drv_failure,
    &ST_HIND_FACTOR::disc_invalid,
    &ST_HIND_FACTOR::multifeed_drv,
    &ST_HIND_FACTOR::ink_cover_open,
    &ST_HIND_FACTOR::ink_empty,
    &ST_HIND_FACTOR::ink_cartridge_removed,
    &ST_HIND_FACTOR::ink_cartridge_invalid,
    &ST_HIND_FACTOR::multifeed_prn,
    &ST_HIND_FACTOR::offline_error,
    &ST_HIND_FACTOR::disc_kind_injustice,
    &ST_HIND_FACTOR::not_blank_disc,
    &ST_HIND_FACTOR::non_standard_ink,
    &ST_HIND_FACTOR::batch_remain_disc,
    &ST_HIND_FACTOR::takeout_processing,
};
// The loops over the flags run j from 1 to 30 and index kFlags[j - 1], so a missing entry would
// make them read past the end.
static_assert(sizeof kFlags / sizeof kFlags[0] == 30, "thirty flags");

// The whole-row reads go by position and the writes by name: slot k of each
// column table must name the column at position k+1 of its table.
TEST_F(StatusTest, ColumnTablesMatchTheRowPositions)
{
    // Takes a position counted from 0, where 0 is the key column, while ordinal_position counts
    // from 1. Slot 0 thus asks for position 1, which is the table's second column.
    auto column_at = [&](char const* table, int position) {
        return main().Text(std::string("SELECT column_name FROM information_schema.columns WHERE table_name='") +
            table + "' AND ordinal_position=" + std::to_string(position + 1));
    };
    // Slots 0 to 16 are the columns of the whole-row read and must match by position. Slots 17 to
    // 21 are used by name, so for them it is enough that the column exists.
    for (int k = 0; k < 17; ++k)
        EXPECT_EQ(szStatusColName[k], column_at("device_status", k + 1)) << "slot " << k;
    for (int k = 17; k < 22; ++k)
        EXPECT_EQ(1,
            main().Count(std::string("SELECT 1 FROM information_schema.columns WHERE "
                                     "table_name='device_status' AND column_name='") +
                szStatusColName[k] + "'"))
            << szStatusColName[k];
    // Slot 0 is the operation state and slots 1 to 30 are the flags.
    for (int k = 0; k < 31; ++k)
        EXPECT_EQ(szHindFactorColName[k], column_at("hindrance_factor", k + 1)) << "slot " << k;
}

TEST_F(StatusTest, GetStatusSelectors)
{
    // Selectors 0 to 16 are the ones this read accepts; 101UL + k is what SetUp stored.
    for (int k = 0; k <= DAL_DEV_STATUS_CON_PRN_CIRCULATION; ++k) {
        unsigned long value = 0;
        EXPECT_EQ(DAL_OK, DB_Status::GetStatus(5, static_cast<DAL_DEV_STATUS_CON>(k), value)) << k;
        EXPECT_EQ(101UL + k, value) << szStatusColName[k];
    }
    // Selectors 17 to 21 name columns too, but this read refuses them just as it refuses -1. The
    // 12345 shows that a refused call leaves the output alone.
    for (int k : {17, 18, 19, 20, 21, -1}) {
        unsigned long value = 12345;
        EXPECT_EQ(DAL_ERR_PARAM, DB_Status::GetStatus(5, static_cast<DAL_DEV_STATUS_CON>(k), value)) << k;
        EXPECT_EQ(12345UL, value) << k;
    }
    // A missing row is reported before the selector is looked at.
    for (int k : {0, 16, 19, 22, -1}) {
        // Selectors 0 and 16 are valid and 19, 22 and -1 are not, yet without a row 99 all five
        // give the same result.
        unsigned long value = 12345;
        EXPECT_EQ(DAL_NO_DATA, DB_Status::GetStatus(99, static_cast<DAL_DEV_STATUS_CON>(k), value)) << k;
        EXPECT_EQ(12345UL, value) << k;
    }
}

TEST_F(StatusTest, WholeRowInkAndDriveReads)
{
    ST_DEV_STATUS all;
    ASSERT_EQ(DAL_OK, DB_Status::GetAllStatus(5, &all));
    // The expected values are 101 plus the selector: 101 + 1 for the first stacker, 101 + 7 for
    // the printer and 101 + 16 for the last field.
    EXPECT_EQ(101, all.status_of_ald);
    EXPECT_EQ(102u, all.status_of_stk1);
    EXPECT_EQ(108, all.status_of_prn);
    EXPECT_EQ(117u, all.status_of_prn_circulation);

    ST_INK_STATUS ink;
    ASSERT_EQ(DAL_OK, DB_Status::GetInkStatus(5, &ink));
    std::vector<std::uint32_t> const inks = {ink.status_of_ink_bk, ink.status_of_ink_c, ink.status_of_ink_lc,
        ink.status_of_ink_m, ink.status_of_ink_lm, ink.status_of_ink_y};
    std::vector<std::uint32_t> const expected_inks = {all.status_of_ink_bk, all.status_of_ink_c, all.status_of_ink_lc,
        all.status_of_ink_m, all.status_of_ink_lm, all.status_of_ink_y};
    // The inks are selectors 8 to 13, hence 109 to 114. The fixed numbers catch two swapped
    // fields, which the comparison with the whole-row read alone would miss if both reads swapped
    // them alike.
    EXPECT_EQ((std::vector<std::uint32_t>{109, 110, 111, 112, 113, 114}), inks);
    EXPECT_EQ(expected_inks, inks);

    ST_DRV_STATUS drv;
    ASSERT_EQ(DAL_OK, DB_Status::GetDrvStatus(5, &drv));
    EXPECT_EQ(106u, drv.status_of_drv1);
    EXPECT_EQ(107u, drv.status_of_drv2);
}

TEST_F(StatusTest, FailedReadsLeaveTheCallersRecords)
{
    ST_DEV_STATUS all, all_before;
    // Fills the record with a pattern, so that even a partly written result would differ from the
    // copy.
    std::memset(&all, 0x5a, sizeof all);
    all_before = all;
    EXPECT_EQ(DAL_NO_DATA, DB_Status::GetAllStatus(99, &all));
    EXPECT_EQ(0, std::memcmp(&all, &all_before, sizeof all));

    ST_INK_STATUS ink = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(DAL_NO_DATA, DB_Status::GetInkStatus(99, &ink));
    EXPECT_EQ(6u, ink.status_of_ink_y);
    ST_DRV_STATUS drv = {1, 2};
    EXPECT_EQ(DAL_NO_DATA, DB_Status::GetDrvStatus(99, &drv));
    EXPECT_EQ(2u, drv.status_of_drv2);

    // From here on the library cannot connect, the second way for a read to fail. The record still
    // holds the pattern after the first failure, so the same copy serves again.
    ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Status::GetAllStatus(5, &all));
    EXPECT_EQ(0, std::memcmp(&all, &all_before, sizeof all));
    int maintenance = 3;
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Status::GetMaintenanceStatus(maintenance));
    EXPECT_EQ(3, maintenance);
}

// A null out-pointer is refused before anything is opened, on a row that
// exists and with no server to reach alike; what the caller did pass stays.
TEST_F(StatusTest, NullOutPointersAreRefused)
{
    main().Exec("UPDATE device_status SET status_of_asb_dump='001002' WHERE device_status_id=5;");
    // The nines and the 7 are marks: a refused call that wrote to either argument would change
    // them.
    unsigned char buffer[4] = {9, 9, 9, 9};
    unsigned long length = 7;
    ST_PANEL_SECTION_VALUES* no_values = nullptr;
    // Fixes the row and the selector, so that the cases differ only in their pointers and size.
    auto dump = [&](unsigned char* out, unsigned long size, unsigned long* out_length) {
        return DB_Status::GetStatusDump(5, DAL_DEV_STATUS_DUMP_CON_ASB, out, size, out_length);
    };
    struct Case {
        char const* what;
        std::function<int()> call;
    } const cases[] = {
        {"GetAllStatus", [] { return DB_Status::GetAllStatus(5, nullptr); }},
        {"GetInkStatus", [] { return DB_Status::GetInkStatus(5, nullptr); }},
        {"GetDrvStatus", [] { return DB_Status::GetDrvStatus(5, nullptr); }},
        {"GetHindFactor", [] { return DB_Status::GetHindFactor(1, nullptr); }},
        {"GetStatusDump, null buffer with a size", [&] { return dump(nullptr, 4, &length); }},
        {"GetStatusDump, null length", [&] { return dump(buffer, 4, nullptr); }},
        {"GetStatusDump, both null", [&] { return dump(nullptr, 0, nullptr); }},
        {"DALRestoreNulStrCode, null buffer with a size",
            [&] { return DALRestoreNulStrCode("001002", nullptr, 4, &length); }},
        {"DALRestoreNulStrCode, null length", [&] { return DALRestoreNulStrCode("001002", buffer, 4, nullptr); }},
        {"GetPanelSectionValues", [&] { return DB_Setting::GetPanelSectionValues("OPERATOR_PANEL", no_values); }},
    };
    for (bool reachable : {true, false}) {
        // Held by pointer so that the override exists in the second round only and ends with that
        // round, which lets the call after the loop reach the server again.
        std::unique_ptr<ScopedEnv> dead;
        if (!reachable)
            dead.reset(new ScopedEnv("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo()));
        for (auto const& c : cases)
            EXPECT_EQ(DAL_ERR_PARAM, c.call()) << c.what << (reachable ? "" : ", no server");
        EXPECT_EQ(7UL, length);
        EXPECT_EQ((std::vector<unsigned char>{9, 9, 9, 9}), std::vector<unsigned char>(buffer, buffer + 4));
    }
    // Only the length wanted: a null buffer of size 0 is no fault.
    EXPECT_EQ(DAL_OK, dump(nullptr, 0, &length));
    // The six characters stored at the start stand for two bytes, so the 7 gives way to 2.
    EXPECT_EQ(2UL, length);
}

TEST_F(StatusTest, UnsignedFormWritesThe32BitPattern)
{
    // The suffix picks the overload: UL takes the unsigned form and LL the long long form. A plain
    // 7 would convert to either equally well and not compile.
    EXPECT_EQ(DAL_OK, DB_Status::SetStatus(5, DAL_DEV_STATUS_CON_STK3, 7UL));
    EXPECT_EQ(7, StatusColumn(5, "status_of_stk3"));
    unsigned long value = 0;
    EXPECT_EQ(DAL_OK, DB_Status::GetStatus(5, DAL_DEV_STATUS_CON_STK3, value));
    EXPECT_EQ(7UL, value);
    EXPECT_EQ(103, StatusColumn(5, "status_of_stk2")); // the neighbours keep theirs

    // 4294967295 has all 32 bits set, which a signed 32-bit column holds as -1; the read turns the
    // same bits back into the unsigned number.
    EXPECT_EQ(DAL_OK, DB_Status::SetStatus(5, DAL_DEV_STATUS_CON_FATAL_ERROR_CODE, 4294967295UL));
    EXPECT_EQ(-1, StatusColumn(5, "fatal_error_code"));
    EXPECT_EQ(DAL_OK, DB_Status::GetStatus(5, DAL_DEV_STATUS_CON_FATAL_ERROR_CODE, value));
    EXPECT_EQ(4294967295UL, value);

    // Into a 64-bit column the 32-bit pattern is stored as its signed value.
    EXPECT_EQ(DAL_OK, DB_Status::SetStatus(5, DAL_DEV_STATUS_CON_ALD, 4294967295UL));
    EXPECT_EQ(-1, StatusColumn(5, "status_of_ald"));
    // The read returns the low 32 bits of the stored -1, which are again 4294967295.
    EXPECT_EQ(DAL_OK, DB_Status::GetStatus(5, DAL_DEV_STATUS_CON_ALD, value));
    EXPECT_EQ(4294967295UL, value);

    // The columns after the row's values are written by name.
    EXPECT_EQ(DAL_OK, DB_Status::SetStatus(1, DAL_DEV_STATUS_CON_MAINTENANCE, 9UL));
    int maintenance = 0;
    // This read takes no id and uses row 1, which is why the write above went to row 1 and not to
    // row 5.
    EXPECT_EQ(DAL_OK, DB_Status::GetMaintenanceStatus(maintenance));
    EXPECT_EQ(9, maintenance);
}

TEST_F(StatusTest, LongLongFormReadsBackWhole)
{
    // Ties each selector to its member of the whole-row record, so that one loop can check the
    // column, the record and the single read.
    struct Case {
        DAL_DEV_STATUS_CON selector;
        long long value;
        long long ST_DEV_STATUS::*field;
    } const cases[] = {
        {DAL_DEV_STATUS_CON_ALD, -5, &ST_DEV_STATUS::status_of_ald},
        {DAL_DEV_STATUS_CON_ALD, 5000000000LL, &ST_DEV_STATUS::status_of_ald},
        {DAL_DEV_STATUS_CON_PRN, -6000000001LL, &ST_DEV_STATUS::status_of_prn},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(DAL_OK, DB_Status::SetStatus(5, c.selector, c.value)) << c.value;
        EXPECT_EQ(c.value, StatusColumn(5, szStatusColName[c.selector]));
        ST_DEV_STATUS all;
        ASSERT_EQ(DAL_OK, DB_Status::GetAllStatus(5, &all));
        EXPECT_EQ(c.value, all.*c.field);
        unsigned long low = 0;
        EXPECT_EQ(DAL_OK, DB_Status::GetStatus(5, c.selector, low));
        // The single read keeps only the low 32 bits: 5000000000 comes back as 5000000000 -
        // 4294967296 = 705032704, and -5 as 4294967291. The cast goes through 32 bits first
        // because unsigned long may be 64 bits wide and would then keep the sign bits.
        EXPECT_EQ(static_cast<unsigned long>(static_cast<std::uint32_t>(c.value)), low) << c.value;
    }
    // A 32-bit column refuses a value it cannot hold.
    EXPECT_EQ(DAL_ERR_SQL, DB_Status::SetStatus(5, DAL_DEV_STATUS_CON_STK1, 5000000000LL));
    // The failed update must leave the 101 + 1 from SetUp.
    EXPECT_EQ(102, StatusColumn(5, "status_of_stk1"));
}

TEST_F(StatusTest, WritesToAMissingRowChangeNothing)
{
    // Both tables are compared whole, so a write that inserted the missing row 99 or touched
    // another row would be noticed.
    std::string const before = Table("device_status", "device_status_id");
    std::string const factors_before = Table("hindrance_factor", "hindrance_factor_id");
    EXPECT_EQ(DAL_NO_DATA, DB_Status::SetStatus(99, DAL_DEV_STATUS_CON_STK1, 1UL));
    EXPECT_EQ(DAL_NO_DATA, DB_Status::SetStatus(99, DAL_DEV_STATUS_CON_ALD, 1LL));
    EXPECT_EQ(DAL_NO_DATA, DB_Status::SetHindFactor(99, DAL_HIND_FACTOR_CON_INK_EMPTY, true));
    EXPECT_EQ(DAL_NO_DATA, DB_Status::SetOperationState(99, 4UL));
    EXPECT_EQ(DAL_NO_DATA, DB_Status::ResetHindFactor(99));
    EXPECT_EQ(before, Table("device_status", "device_status_id"));
    EXPECT_EQ(factors_before, Table("hindrance_factor", "hindrance_factor_id"));
}

// Selectors without a column are refused before any session is opened: with
// no server to reach, they still give DAL_ERR_PARAM.
TEST_F(StatusTest, WritesRefuseSelectorsWithoutAColumnWithoutConnecting)
{
    ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    // The code returned tells how far a call got: DAL_ERR_PARAM means the selector was refused
    // first, DAL_ERR_CONNECT that it passed and the connection was tried. The cases lie on either
    // side of the limits: status selector 21 and factor 30 are the last valid ones, 22 and 31 the
    // first refused.
    struct Case {
        char const* what;
        std::function<int()> call;
        int expected;
    } const cases[] = {
        {"unsigned 22", [] { return DB_Status::SetStatus(1, static_cast<DAL_DEV_STATUS_CON>(22), 1UL); },
            DAL_ERR_PARAM},
        {"unsigned -1", [] { return DB_Status::SetStatus(1, static_cast<DAL_DEV_STATUS_CON>(-1), 1UL); },
            DAL_ERR_PARAM},
        {"long long 22", [] { return DB_Status::SetStatus(1, static_cast<DAL_DEV_STATUS_CON>(22), 1LL); },
            DAL_ERR_PARAM},
        {"long long -1", [] { return DB_Status::SetStatus(1, static_cast<DAL_DEV_STATUS_CON>(-1), 1LL); },
            DAL_ERR_PARAM},
        {"factor 31", [] { return DB_Status::SetHindFactor(1, static_cast<DAL_HIND_FACTOR_CON>(31), true); },
            DAL_ERR_PARAM},
        {"factor -1", [] { return DB_Status::SetHindFactor(1, static_cast<DAL_HIND_FACTOR_CON>(-1), true); },
            DAL_ERR_PARAM},
        // Valid selectors do try to connect.
        {"unsigned 21", [] { return DB_Status::SetStatus(1, DAL_DEV_STATUS_CON_WEBAPP_REF, 1UL); }, DAL_ERR_CONNECT},
        {"long long 0", [] { return DB_Status::SetStatus(1, DAL_DEV_STATUS_CON_ALD, 1LL); }, DAL_ERR_CONNECT},
        {"factor 30", [] { return DB_Status::SetHindFactor(1, DAL_HIND_FACTOR_CON_TAKEOUT_PROCESSING, true); },
            DAL_ERR_CONNECT},
        {"operation state", [] { return DB_Status::SetOperationState(1, 1UL); }, DAL_ERR_CONNECT},
        {"reset", [] { return DB_Status::ResetHindFactor(1); }, DAL_ERR_CONNECT},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.expected, c.call()) << c.what;
}

TEST_F(StatusTest, MaintenanceStateComesFromRowOne)
{
    int value = 0;
    EXPECT_EQ(DAL_OK, DB_Status::GetMaintenanceStatus(value));
    // Row 5 holds a number above 100 in the same column, so 77 can only come from row 1.
    EXPECT_EQ(77, value);
    main().Exec("DELETE FROM device_status WHERE device_status_id=1;");
    value = 3;
    EXPECT_EQ(DAL_NO_DATA, DB_Status::GetMaintenanceStatus(value));
    EXPECT_EQ(3, value);
}

// Each selector sets its own column, and the whole-row read finds it in its
// own field and nowhere else.
TEST_F(StatusTest, EachFactorSetsItsColumnAndField)
{
    // Starts at 1 because selector 0 is the operation state, which is a number and has no entry in
    // kFlags.
    for (int k = 1; k <= DAL_HIND_FACTOR_CON_TAKEOUT_PROCESSING; ++k) {
        auto const selector = static_cast<DAL_HIND_FACTOR_CON>(k);
        ASSERT_EQ(DAL_OK, DB_Status::SetHindFactor(3, selector, true)) << k;
        EXPECT_EQ(1, FactorColumn(3, szHindFactorColName[k]));
        ST_HIND_FACTOR factor;
        ASSERT_EQ(DAL_OK, DB_Status::GetHindFactor(3, &factor));
        EXPECT_EQ(0u, factor.dev_operation_state);
        // Looks at all thirty fields after each write, so a flag that lands in a second field is
        // caught too. Selector 1 belongs to kFlags[0], hence the j - 1.
        for (int j = 1; j <= 30; ++j)
            EXPECT_EQ(j == k, factor.*kFlags[j - 1]) << "set " << szHindFactorColName[k] << ", field " << j;
        // Clears the flag again so that one flag at most is set in each round; left set, it would
        // fail the next round's check of the other fields.
        ASSERT_EQ(DAL_OK, DB_Status::SetHindFactor(3, selector, false));
        EXPECT_EQ(0, FactorColumn(3, szHindFactorColName[k]));
    }
}

TEST_F(StatusTest, OperationStateAndFlagValues)
{
    // Selector 0 writes 1 into the operation state.
    EXPECT_EQ(DAL_OK, DB_Status::SetHindFactor(3, DAL_HIND_FACTOR_CON_DEV_OPERATION_STATE, true));
    EXPECT_EQ(1, FactorColumn(3, "dev_operation_state"));

    // Replaces the 1 from above; the column shows -1 and the whole-row read below gives the
    // unsigned number back.
    EXPECT_EQ(DAL_OK, DB_Status::SetOperationState(3, 4294967295UL));
    EXPECT_EQ(-1, FactorColumn(3, "dev_operation_state"));
    // Written by plain SQL because SetHindFactor takes a bool and so cannot store a 2 or a NULL.
    main().Exec("UPDATE hindrance_factor SET ink_empty=2, disc_invalid=NULL WHERE hindrance_factor_id=3;");
    ST_HIND_FACTOR factor;
    ASSERT_EQ(DAL_OK, DB_Status::GetHindFactor(3, &factor));
    EXPECT_EQ(4294967295u, factor.dev_operation_state);
    EXPECT_TRUE(factor.ink_empty);     // any value but 0 is set
    EXPECT_FALSE(factor.disc_invalid); // NULL is clear

    // The bytes are set to 1 rather than to an arbitrary pattern because the record has bool
    // members, for which 1 is a valid value.
    std::memset(&factor, 0x01, sizeof factor);
    ST_HIND_FACTOR const before = factor;
    EXPECT_EQ(DAL_NO_DATA, DB_Status::GetHindFactor(99, &factor));
    EXPECT_EQ(0, std::memcmp(&factor, &before, sizeof factor));
}

TEST_F(StatusTest, ResetKeepsStacker3FullAndDiscPick)
{
    // The operation state gets 9 and the flags 1, so the two cannot be confused. The statement has
    // no WHERE, so row 1 is filled as well and can show that the reset keeps to row 3.
    std::string set_all = "UPDATE hindrance_factor SET dev_operation_state=9";
    for (int k = 1; k < 31; ++k)
        set_all += std::string(",") + szHindFactorColName[k] + "=1";
    main().Exec(set_all + ";");

    EXPECT_EQ(DAL_OK, DB_Status::ResetHindFactor(3));
    for (int k = 0; k < 31; ++k) {
        // Only these two flags survive; the operation state is cleared with the others and goes
        // from 9 to 0.
        bool const kept = k == DAL_HIND_FACTOR_CON_STK3_FULL || k == DAL_HIND_FACTOR_CON_STACKER_DISC_PICK;
        EXPECT_EQ(kept ? 1 : 0, FactorColumn(3, szHindFactorColName[k])) << szHindFactorColName[k];
        EXPECT_EQ(k == 0 ? 9 : 1, FactorColumn(1, szHindFactorColName[k])) << "row 1 is untouched";
    }
    ST_HIND_FACTOR factor;
    // Reads the row once more through the library, to show that the kept flags also arrive in
    // their fields.
    ASSERT_EQ(DAL_OK, DB_Status::GetHindFactor(3, &factor));
    EXPECT_EQ(0u, factor.dev_operation_state);
    EXPECT_TRUE(factor.stk3_full);
    EXPECT_TRUE(factor.stacker_disc_pick);
    EXPECT_FALSE(factor.takeout_processing);
}

} // namespace
