// Loading panel screens with their events and action results from the panel
// database.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;
using qdal_test::ScopedEnv;

namespace {

// Tests both forms of DB_LCD::GetScreenInfo against the panel database. The short form loads one
// screen_info row by screen and language; the long form also takes a mode mask and fills a
// CLcdEvent with the matching events and the results of the actions they name. Tests insert their
// rows through Sql, load into objects that often hold stale data from Prefill, and compare what
// arrived. After a failed load or one without data, ExpectEmpty checks that neither object kept
// anything. Tests that alter the tables themselves put them back in their last statement.
class LcdTest : public DbTest {
protected:
    void SetUp() override { ResetPanel({"screen_info", "event_info", "action_info"}); }

    void Sql(std::string const& sql) { panel().Exec(sql); }

    // Fills both objects with data of their own, so that a load that leaves
    // anything behind shows.
    static void Prefill(CLcdScreen& screen, CLcdEvent& events)
    {
        // Needed because a test may prefill the same object twice: event 99 would still be there,
        // and AddEventInfo refuses an id it already has.
        events.Reset();
        ASSERT_TRUE(screen.SetData("stale", "stale", 7, 7, 7));
        ASSERT_TRUE(events.AddEventInfo(99, 99, 99));
        ASSERT_TRUE(events.AddActionInfo(99, 99, 99));
    }

    static void ExpectEmpty(CLcdScreen& screen, CLcdEvent& events)
    {
        // Null, not an empty text, marks a screen without data. A loaded row whose line is NULL in
        // the database gives an empty text instead.
        EXPECT_EQ(nullptr, screen.GetLine1());
        EXPECT_EQ(nullptr, screen.GetLine2());
        EXPECT_EQ(0, screen.GetCurPosX());
        EXPECT_EQ(0, screen.GetCurPosY());
        EXPECT_EQ(0, screen.GetCurStatus());
        EXPECT_TRUE(events.GetEventMap().empty());
        EXPECT_TRUE(events.GetActionMap().empty());
    }

    // A set makes the comparisons independent of the order in which the rows arrive.
    static std::set<int> EventIds(CLcdEvent const& events)
    {
        std::set<int> ids;
        for (auto const& entry : events.GetEventMap())
            ids.insert(entry.first);
        return ids;
    }
};

TEST_F(LcdTest, ScreenLoadsItsRowInTheLanguage)
{
    // The values are screen, language, two lines, cursor column, cursor row and status. The second
    // row therefore has to come back as X 3, Y 1 and status 2.
    Sql("INSERT INTO screen_info VALUES (10, 0, 'Main menu', '> Status', 2, 1, 1),"
        "                               (10, 1, 'Hauptmenue', '> Geraet', 3, 1, 2);");
    CLcdScreen screen;
    ASSERT_EQ(DAL_OK, DB_LCD::GetScreenInfo(10, 1, screen));
    EXPECT_STREQ("Hauptmenue", screen.GetLine1());
    EXPECT_STREQ("> Geraet", screen.GetLine2());
    EXPECT_EQ(3, screen.GetCurPosX());
    EXPECT_EQ(1, screen.GetCurPosY());
    EXPECT_EQ(2, screen.GetCurStatus());

    // Loads into the same object, so the German texts and the X of 3 must be replaced, not kept.
    ASSERT_EQ(DAL_OK, DB_LCD::GetScreenInfo(10, 0, screen));
    EXPECT_STREQ("Main menu", screen.GetLine1());
    EXPECT_EQ(2, screen.GetCurPosX());
}

TEST_F(LcdTest, NullLinesLoadAsEmptyTexts)
{
    // Covers one NULL line and then two. SetData would store a null pointer as null, so the load
    // has to turn a NULL column into an empty text for callers to get a usable string.
    Sql("INSERT INTO screen_info VALUES (25, 0, 'Device status', NULL, 0, 0, 0),"
        "                               (26, 0, NULL, NULL, 1, 0, 0);");
    CLcdScreen screen;
    ASSERT_EQ(DAL_OK, DB_LCD::GetScreenInfo(25, 0, screen));
    EXPECT_STREQ("Device status", screen.GetLine1());
    ASSERT_NE(nullptr, screen.GetLine2());
    EXPECT_STREQ("", screen.GetLine2());

    ASSERT_EQ(DAL_OK, DB_LCD::GetScreenInfo(26, 0, screen));
    ASSERT_NE(nullptr, screen.GetLine1());
    ASSERT_NE(nullptr, screen.GetLine2());
    EXPECT_STREQ("", screen.GetLine1());
    EXPECT_STREQ("", screen.GetLine2());
    EXPECT_EQ(1, screen.GetCurPosX());
}

TEST_F(LcdTest, MissingScreenOrLanguageIsNoDataAndEmptiesTheObjects)
{
    Sql("INSERT INTO screen_info VALUES (1, 0, 'Ready', 'OK: Menu', 0, 0, 0);"
        "INSERT INTO event_info VALUES (1, 3, 15, 0, 10);");
    struct Case {
        // The first case has the screen but not in language 1; the second has no such screen at
        // all.
        int screen_id, lang_id;
    } const cases[] = {{1, 1}, {2, 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen_id) + "/" + std::to_string(c.lang_id));
        CLcdScreen screen;
        CLcdEvent events;
        Prefill(screen, events);
        EXPECT_EQ(DAL_NO_DATA, DB_LCD::GetScreenInfo(c.screen_id, c.lang_id, screen));
        EXPECT_EQ(nullptr, screen.GetLine1());
        // Filled again because the call before has just emptied the screen. Screen 1 does have an
        // event that applies in mode 1, but without a row in the language asked for the result is
        // still no data.
        Prefill(screen, events);
        EXPECT_EQ(DAL_NO_DATA, DB_LCD::GetScreenInfo(c.screen_id, c.lang_id, 1, screen, events));
        ExpectEmpty(screen, events);
    }
}

// One object pair is reused for every mode, so events of an earlier load
// that survived would show.
TEST_F(LcdTest, ModeTakesTheRowsHavingEveryBitOfIt)
{
    // The values of event_info are screen, event, mode mask, action and next screen. A row applies
    // when its mask ANDed with the mode gives the mode again. For mode 6 the masks 6, 7 and 14
    // pass, while 2 and 4 each lack one of the two bits. Mode 0 asks for no bits, so every row of
    // the screen passes, and mode 16 finds none.
    Sql("INSERT INTO screen_info VALUES (5, 0, 'Modes', 'test', 0, 0, 0);"
        // event id = 100 + mode_id, next screen = mode_id
        "INSERT INTO event_info VALUES (5, 101, 1, 0, 1), (5, 102, 2, 0, 2), (5, 104, 4, 0, 4),"
        "                              (5, 106, 6, 0, 6), (5, 107, 7, 0, 7), (5, 114, 14, 0, 14);"
        // another screen's rows never come along
        "INSERT INTO event_info VALUES (6, 100, 15, 0, 1);");
    struct Case {
        int mode;
        int result;
        std::set<int> events;
    } const cases[] = {
        {0, DAL_OK, {101, 102, 104, 106, 107, 114}},
        {6, DAL_OK, {106, 107, 114}},
        {1, DAL_OK, {101, 107}},
        {2, DAL_OK, {102, 106, 107, 114}},
        {8, DAL_OK, {114}},
        {7, DAL_OK, {107}},
        {16, DAL_NO_DATA, {}},
    };
    CLcdScreen screen;
    CLcdEvent events;
    for (Case const& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        ASSERT_EQ(c.result, DB_LCD::GetScreenInfo(5, 0, c.mode, screen, events));
        EXPECT_EQ(c.events, EventIds(events));
        for (int id : c.events) {
            ST_LCD_EVENT_INFO* info = events.GetEventInfo(id);
            ASSERT_NE(nullptr, info);
            EXPECT_EQ(0, info->action_id);
            // The next screen equals the mask by the way the rows were built, which shows that
            // each event kept the data of its own row.
            EXPECT_EQ(id - 100, info->next_screen_id);
        }
        // Every seeded row has action 0, which stands for no action, so nothing may be looked up
        // in action_info.
        EXPECT_TRUE(events.GetActionMap().empty());
    }
}

// Every int is a bit mask, those with the sign bit set included.
TEST_F(LcdTest, ModesWithTheHighBitsSet)
{
    // As an int this is -2147483648, the form in which it is written into the SQL text and passed
    // as the mode.
    int const bit31 = static_cast<int>(0x80000000u);
    int const bit30 = 0x40000000;
    Sql("INSERT INTO screen_info VALUES (7, 0, 'High modes', 'test', 0, 0, 0);"
        "INSERT INTO event_info VALUES (7, 1, " +
        std::to_string(bit31) +
        ", 50, 1),"
        "  (7, 2, -1, 50, 2), (7, 3, " +
        std::to_string(bit31 | 1) +
        ", 0, 3),"
        "  (7, 4, " +
        std::to_string(bit30) +
        ", 0, 4), (7, 5, 1, 0, 5);"
        "INSERT INTO action_info VALUES (50, 0, 60);");
    // The mask test has to compare with the mode itself, not ask for a positive result: for bit 31
    // the AND gives a negative number, and events 1, 2 and 3 must still load. Mode -2 has every
    // bit but the lowest, so only the mask -1 contains it.
    struct Case {
        int mode;
        std::set<int> events;
    } const cases[] = {
        {bit31, {1, 2, 3}},
        {bit31 | 1, {2, 3}},
        {-1, {2}},
        {bit30, {2, 4}},
        {-2, {2}},
        {1, {2, 3, 5}},
    };
    CLcdScreen screen;
    CLcdEvent events;
    for (Case const& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        ASSERT_EQ(DAL_OK, DB_LCD::GetScreenInfo(7, 0, c.mode, screen, events));
        EXPECT_STREQ("High modes", screen.GetLine1());
        EXPECT_EQ(c.events, EventIds(events));
        // Event 2 applies in every mode and starts action 50.
        EXPECT_EQ(60, events.GetNextScreenId(50, 0));
    }
}

TEST_F(LcdTest, ActionsNamedByTheEventsInTheModeLoadWithTheirResults)
{
    // In mode 1 the rows of events 3, 4 and 5 apply and name only action 301. Actions 302 and 303
    // have results in the table as well, so they would show up if the load ignored the mode or the
    // screen.
    Sql("INSERT INTO screen_info VALUES (32, 0, 'Cancel job?', 'OK=Yes BACK=No', 0, 0, 0);"
        "INSERT INTO event_info VALUES"
        "  (32, 3, 1, 301, 0)," // two events start action 301 in mode 1
        "  (32, 5, 1, 301, 0),"
        "  (32, 4, 1, 0, 30),"
        "  (32, 6, 2, 302, 0)," // applies only in mode 2
        "  (33, 3, 1, 303, 0);" // another screen's action
        "INSERT INTO action_info VALUES (301, 0, 33), (301, 1, 34), (301, 2, 35),"
        "  (302, 0, 37), (303, 0, 40);");
    CLcdScreen screen;
    CLcdEvent events;
    ASSERT_EQ(DAL_OK, DB_LCD::GetScreenInfo(32, 0, 1, screen, events));
    EXPECT_STREQ("Cancel job?", screen.GetLine1());
    EXPECT_EQ((std::set<int>{3, 4, 5}), EventIds(events));
    ASSERT_NE(nullptr, events.GetEventInfo(3));
    EXPECT_EQ(301, events.GetEventInfo(3)->action_id);
    // The event itself leads nowhere here; the screen that follows depends on the result of action
    // 301.
    EXPECT_EQ(0, events.GetEventInfo(3)->next_screen_id);
    EXPECT_EQ(30, events.GetEventInfo(4)->next_screen_id);

    // Action 301 reached through two events loads once, with all its results.
    ASSERT_EQ(1u, events.GetActionMap().size());
    // The outer map holds pointers to the result maps, hence the dereference before comparing.
    EXPECT_EQ((std::map<int, int>{{0, 33}, {1, 34}, {2, 35}}), *events.GetActionMap().at(301));
    EXPECT_EQ(34, events.GetNextScreenId(301, 1));
    // Zero means that the pair is not loaded, although action_info has a row for it.
    EXPECT_EQ(0, events.GetNextScreenId(302, 0));
    EXPECT_EQ(0, events.GetNextScreenId(303, 0));

    // Reuses the objects: the results of action 301 must go and those of 302 take their place,
    // with result 0 leading to screen 37.
    ASSERT_EQ(DAL_OK, DB_LCD::GetScreenInfo(32, 0, 2, screen, events));
    EXPECT_EQ((std::set<int>{6}), EventIds(events));
    EXPECT_EQ(0, events.GetNextScreenId(301, 0));
    EXPECT_EQ(37, events.GetNextScreenId(302, 0));
}

TEST_F(LcdTest, EventsWhoseActionsHaveNoResultsLoadWithAnEmptyActionMap)
{
    // Event 3 has both an action and a next screen, and action_info knows only action 402. An
    // action without results is no error; the event keeps its action id and the map stays empty.
    // The mask 9 includes bit 1, so both events apply in mode 1.
    Sql("INSERT INTO screen_info VALUES (40, 0, 'Maintenance', '> Head cleaning', 0, 1, 1);"
        "INSERT INTO event_info VALUES (40, 3, 9, 401, 43), (40, 4, 9, 0, 12);"
        "INSERT INTO action_info VALUES (402, 0, 44);");
    CLcdScreen screen;
    CLcdEvent events;
    Prefill(screen, events);
    ASSERT_EQ(DAL_OK, DB_LCD::GetScreenInfo(40, 0, 1, screen, events));
    EXPECT_STREQ("> Head cleaning", screen.GetLine2());
    EXPECT_EQ((std::set<int>{3, 4}), EventIds(events));
    EXPECT_EQ(401, events.GetEventInfo(3)->action_id);
    EXPECT_EQ(43, events.GetEventInfo(3)->next_screen_id);
    EXPECT_TRUE(events.GetActionMap().empty());
}

TEST_F(LcdTest, EventApplyingTwiceInTheModeFailsAndLeavesBothEmpty)
{
    // Event 1 has two rows, with masks 1 and 3. Mode 1 is contained in both, so the event would be
    // added twice, and that is refused. In mode 2 the mask 1 drops out and only the row leading to
    // screen 11 is left.
    Sql("INSERT INTO screen_info VALUES (10, 0, 'Main menu', '> Status', 0, 1, 1);"
        "INSERT INTO event_info VALUES (10, 1, 1, 0, 12), (10, 1, 3, 0, 11), (10, 3, 3, 301, 0);"
        "INSERT INTO action_info VALUES (301, 0, 33);");
    CLcdScreen screen;
    CLcdEvent events;
    Prefill(screen, events);
    // A refused duplicate is reported with the memory error code, not with one of its own.
    EXPECT_EQ(DAL_ERR_MEMORY, DB_LCD::GetScreenInfo(10, 0, 1, screen, events));
    ExpectEmpty(screen, events);

    // In mode 2 only the row of mode 3 applies.
    ASSERT_EQ(DAL_OK, DB_LCD::GetScreenInfo(10, 0, 2, screen, events));
    EXPECT_EQ((std::set<int>{1, 3}), EventIds(events));
    EXPECT_EQ(11, events.GetEventInfo(1)->next_screen_id);
    EXPECT_EQ(33, events.GetNextScreenId(301, 0));
}

// The key of action_info rules this out; without it, one action result
// leading to two screens fails the load.
TEST_F(LcdTest, ActionResultLeadingToTwoScreensFailsAndLeavesBothEmpty)
{
    // With the key dropped, result 0 of action 302 can be stored twice, once for screen 37 and
    // once for 38.
    Sql("ALTER TABLE action_info DROP CONSTRAINT action_info_pkey;"
        "INSERT INTO screen_info VALUES (36, 0, 'Take out discs', 'then press OK', 0, 0, 0);"
        "INSERT INTO event_info VALUES (36, 3, 15, 302, 0);"
        "INSERT INTO action_info VALUES (302, 0, 37), (302, 0, 38);");
    CLcdScreen screen;
    CLcdEvent events;
    Prefill(screen, events);
    EXPECT_EQ(DAL_ERR_MEMORY, DB_LCD::GetScreenInfo(36, 0, 1, screen, events));
    ExpectEmpty(screen, events);
    // The duplicate rows have to go first, or adding the key again would fail.
    Sql("TRUNCATE action_info; ALTER TABLE action_info ADD CONSTRAINT action_info_pkey "
        "PRIMARY KEY (action_id, result_id);");
}

TEST_F(LcdTest, ScreenWithoutEventsInTheModeIsNoDataOnlyInTheSecondForm)
{
    Sql("INSERT INTO screen_info VALUES (12, 0, 'Main menu', '> Maintenance', 0, 1, 1);"
        "INSERT INTO event_info VALUES (12, 3, 9, 0, 40);"
        "INSERT INTO screen_info VALUES (25, 0, 'Device status', NULL, 0, 0, 0);");
    struct Case {
        // Screen 12 has an event, but its mask 9 lacks bit 2. Screen 25 has no events at all, so
        // even mode 0, which every mask satisfies, finds none.
        int screen_id, mode;
    } const cases[] = {{12, 2}, {25, 1}, {25, 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen_id) + " mode " + std::to_string(c.mode));
        CLcdScreen screen;
        CLcdEvent events;
        Prefill(screen, events);
        // The long form gives up the screen texts too when no event applies, although the row
        // exists; the short form below still loads it.
        EXPECT_EQ(DAL_NO_DATA, DB_LCD::GetScreenInfo(c.screen_id, 0, c.mode, screen, events));
        ExpectEmpty(screen, events);

        ASSERT_EQ(DAL_OK, DB_LCD::GetScreenInfo(c.screen_id, 0, screen));
        ASSERT_NE(nullptr, screen.GetLine1());
        EXPECT_STRNE("", screen.GetLine1());
    }
}

TEST_F(LcdTest, FailedActionStatementIsSqlErrorAndLeavesBothEmpty)
{
    // The screen and its event are present and the event names action 302, so the load needs the
    // action table, the only one missing.
    Sql("INSERT INTO screen_info VALUES (36, 0, 'Take out discs', 'then press OK', 0, 0, 0);"
        "INSERT INTO event_info VALUES (36, 3, 15, 302, 0);"
        "ALTER TABLE action_info RENAME TO action_info_away;");
    CLcdScreen screen;
    CLcdEvent events;
    Prefill(screen, events);
    EXPECT_EQ(DAL_ERR_SQL, DB_LCD::GetScreenInfo(36, 0, 1, screen, events));
    ExpectEmpty(screen, events);
    // ResetPanel names action_info for every test of this class, so the table must have its name
    // back.
    Sql("ALTER TABLE action_info_away RENAME TO action_info;");
}

TEST_F(LcdTest, LoadsUseThePanelConnectionString)
{
    Sql("INSERT INTO screen_info VALUES (1, 0, 'Ready', 'OK: Menu', 0, 0, 0);"
        "INSERT INTO event_info VALUES (1, 3, 15, 0, 10);");
    {
        // The main database is not needed.
        ScopedEnv main_env("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
        CLcdScreen screen;
        CLcdEvent events;
        EXPECT_EQ(DAL_OK, DB_LCD::GetScreenInfo(1, 0, screen));
        EXPECT_EQ(DAL_OK, DB_LCD::GetScreenInfo(1, 0, 1, screen, events));
    }
    // The other override ended with its block, so now only the panel database is out of reach.
    ScopedEnv panel_env("QUELLOR_DAL_PANEL", qdal_test::DeadConnInfo());
    CLcdScreen screen;
    CLcdEvent events;
    Prefill(screen, events);
    EXPECT_EQ(DAL_ERR_CONNECT, DB_LCD::GetScreenInfo(1, 0, screen));
    EXPECT_EQ(nullptr, screen.GetLine1());
    // The screen was emptied by the failed call above and needs stale data again for the second
    // form to clear.
    Prefill(screen, events);
    EXPECT_EQ(DAL_ERR_CONNECT, DB_LCD::GetScreenInfo(1, 0, 1, screen, events));
    ExpectEmpty(screen, events);
}

} // namespace
