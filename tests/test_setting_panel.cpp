// The operator panel's section values.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;

namespace {

using Rows = std::vector<std::pair<char const*, char const*>>; // key, value (null for SQL NULL)

// The record as a list in field order, so that whole records compare.
std::vector<int> Fields(ST_PANEL_SECTION_VALUES const& v)
{
    return {v.led_power, v.led_error, v.led_busy, v.led_inner_light, v.lcd_screen_id, v.buzzer, v.priority,
        v.menu_force_finish, v.cover_open_only_menu};
}

ST_PANEL_SECTION_VALUES Filled(int n) { return ST_PANEL_SECTION_VALUES{n, n, n, n, n, n, n, n, n}; }

char const* const kKeys[] = {"LED_POWER", "LED_ERROR", "LED_BUSY", "LED_INNER_LIGHT", "LCD_SCREEN_ID", "BUZZER",
    "PRIORITY", "MENU_FORCE_FINISH", "COVER_OPEN_ONLY_MENU"};

class PanelTest : public DbTest {
protected:
    void SetUp() override
    {
        Reset({"settings"});
        qdal_test::SeedPublishMode(main());
    }

    // Inserts the rows of a section, one statement each, in the order given.
    void Section(std::string const& section, Rows const& rows)
    {
        for (auto const& row : rows)
            qdal_test::SeedSetting(main(), section, row.first, row.second);
    }
};

TEST_F(PanelTest, FillsTheFieldsOfTheKeysTheSectionHolds)
{
    struct Case {
        char const* name;
        Rows rows;
        std::vector<int> expected;
    } const cases[] = {
        {"only the buzzer", {{"BUZZER", "1"}}, {0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"all nine, mixed order",
            {{"PRIORITY", "7"}, {"LED_BUSY", "3"}, {"COVER_OPEN_ONLY_MENU", "9"}, {"LED_POWER", "1"},
                {"LCD_SCREEN_ID", "5"}, {"MENU_FORCE_FINISH", "8"}, {"LED_ERROR", "2"}, {"BUZZER", "6"},
                {"LED_INNER_LIGHT", "4"}},
            {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"letters, leading digits, signs, NULL",
            {{"LED_POWER", "on"}, {"LED_ERROR", "12ab"}, {"LED_BUSY", "-3"}, {"BUZZER", " 2"}, {"PRIORITY", nullptr}},
            {0, 12, -3, 0, 0, 2, 0, 0, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        main().Exec("DELETE FROM settings WHERE section_name='PANEL';");
        Section("PANEL", c.rows);
        // Another section's keys are not read.
        main().Exec("DELETE FROM settings WHERE section_name='OTHER';");
        Section("OTHER", {{"LED_POWER", "100"}, {"LCD_SCREEN_ID", "100"}});
        ST_PANEL_SECTION_VALUES values = Filled(55);
        EXPECT_EQ(DAL_OK, DB_Setting::GetPanelSectionValues("PANEL", &values));
        EXPECT_EQ(c.expected, Fields(values));
    }
}

TEST_F(PanelTest, AnUnknownKeyEndsTheWalk)
{
    // "LED_Busy" is no key of the panel (keys match exactly). It comes
    // second both in the order of insertion and in the order of the
    // section's index (under C and the usual locales' collations), so that
    // known keys come after it whether the database scans the table or the
    // index.
    Section("PANEL", {{"LED_POWER", "1"}, {"LED_Busy", "3"}, {"BUZZER", "6"}, {"PRIORITY", "7"}});
    // The statement has no ordering: find the order in which the database
    // returns the section, and expect every known key before the unknown
    // one read and every key after it left at 0.
    auto const order = main().Rows("SELECT key_name, value FROM settings WHERE section_name='PANEL';");
    std::vector<int> expected(9, 0);
    bool ended = false, known_after_end = false;
    for (auto const& row : order) {
        if (row[0] == "LED_Busy") {
            ended = true;
            continue;
        }
        for (int i = 0; i < 9; ++i)
            if (row[0] == kKeys[i]) {
                if (ended)
                    known_after_end = true;
                else
                    expected[static_cast<size_t>(i)] = std::stoi(row[1]);
            }
    }
    ASSERT_TRUE(known_after_end) << "the database returned the unknown key last";

    ST_PANEL_SECTION_VALUES values = Filled(55);
    EXPECT_EQ(DAL_OK, DB_Setting::GetPanelSectionValues("PANEL", &values));
    EXPECT_EQ(expected, Fields(values));
    EXPECT_EQ(0, values.led_busy);
}

TEST_F(PanelTest, SectionWithoutRowsGivesNoDataAndZeros)
{
    Section("PANEL", {{"BUZZER", "1"}});
    ST_PANEL_SECTION_VALUES values = Filled(55);
    EXPECT_EQ(DAL_NO_DATA, DB_Setting::GetPanelSectionValues("EMPTY", &values));
    EXPECT_EQ(std::vector<int>(9, 0), Fields(values));
    // The section name is compared exactly.
    values = Filled(55);
    EXPECT_EQ(DAL_NO_DATA, DB_Setting::GetPanelSectionValues("panel", &values));
    EXPECT_EQ(std::vector<int>(9, 0), Fields(values));
}

TEST_F(PanelTest, SectionNamesWithQuotesAndOfAnyLengthMatchLiterally)
{
    std::string const long_name = std::string(500, 'p') + "'";
    for (std::string const& name : {std::string("op'panel"), std::string("a\\'b"), long_name}) {
        SCOPED_TRACE(name.substr(0, 20));
        main().Exec("DELETE FROM settings WHERE section_name <> 'PUBLISH_MODE';");
        Section(name, {{"BUZZER", "4"}});
        Section(name + "x", {{"BUZZER", "8"}});
        ST_PANEL_SECTION_VALUES values = Filled(55);
        EXPECT_EQ(DAL_OK, DB_Setting::GetPanelSectionValues(name.c_str(), &values));
        EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 4, 0, 0, 0}), Fields(values));
    }
}

TEST_F(PanelTest, FailuresLeaveNineZerosAndNullArgumentsLeaveTheRecord)
{
    Section("PANEL", {{"BUZZER", "1"}});
    ST_PANEL_SECTION_VALUES values = Filled(55);
    EXPECT_EQ(DAL_ERR_SQL, DB_Setting::GetPanelSectionValues("\xff", &values));
    EXPECT_EQ(std::vector<int>(9, 0), Fields(values));

    qdal_test::ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    values = Filled(55);
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Setting::GetPanelSectionValues("PANEL", &values));
    EXPECT_EQ(std::vector<int>(9, 0), Fields(values));

    values = Filled(55);
    EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::GetPanelSectionValues(nullptr, &values));
    EXPECT_EQ(std::vector<int>(9, 55), Fields(values));
    EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::GetPanelSectionValues("PANEL", nullptr));
}

} // namespace
