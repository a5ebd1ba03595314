// The panel objects in memory: the screen's copies and the event and action
// maps with their refusal of duplicates.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "quellor_dal.h"

namespace {

// Tests CLcdScreen and CLcdEvent purely in memory, with no database. A screen keeps its own copies
// of two lines, which SetData replaces and Reset drops; this helper checks the state that a new
// and a reset screen share, with null lines and zero values. CLcdEvent keeps one map by event id
// and another by action id and then result id, and both refuse a key that is already there. The
// event tests fill the maps, look entries up and check that a refused add or a failed lookup
// changes nothing.
void ExpectEmpty(CLcdScreen& screen)
{
    EXPECT_EQ(nullptr, screen.GetLine1());
    EXPECT_EQ(nullptr, screen.GetLine2());
    EXPECT_EQ(0, screen.GetCurPosX());
    EXPECT_EQ(0, screen.GetCurPosY());
    EXPECT_EQ(0, screen.GetCurStatus());
}

TEST(LcdScreen, SetDataStoresOwnCopiesAndReplacesEarlierData)
{
    CLcdScreen screen;
    ExpectEmpty(screen);

    // Arrays and not literals, because the test changes the text after the call to show that the
    // screen does not share it.
    char first[] = "Main menu";
    char second[] = "> Status";
    ASSERT_TRUE(screen.SetData(first, second, 3, 1, 2));
    ASSERT_NE(nullptr, screen.GetLine1());
    ASSERT_NE(nullptr, screen.GetLine2());
    // Compares addresses, not texts: the cast makes both sides plain pointers.
    EXPECT_NE(static_cast<char*>(first), screen.GetLine1());
    first[0] = 'X'; // the caller's text stays the caller's
    EXPECT_STREQ("Main menu", screen.GetLine1());
    EXPECT_STREQ("> Status", screen.GetLine2());
    EXPECT_EQ(3, screen.GetCurPosX());
    EXPECT_EQ(1, screen.GetCurPosY());
    EXPECT_EQ(2, screen.GetCurStatus());

    // An empty text is stored as such and does not become null.
    ASSERT_TRUE(screen.SetData("", "Bereit", 0, 0, 0));
    EXPECT_STREQ("", screen.GetLine1());
    EXPECT_STREQ("Bereit", screen.GetLine2());
    EXPECT_EQ(0, screen.GetCurPosX());
}

TEST(LcdScreen, SetDataWithNullLinesKeepsThemNullAndStoresTheValues)
{
    CLcdScreen screen;
    ASSERT_TRUE(screen.SetData("old", "old", 9, 9, 9));

    // Null replaces the old line instead of leaving it in place, and it is not a failure: the
    // numbers are stored as well.
    ASSERT_TRUE(screen.SetData(nullptr, nullptr, 4, 1, 2));
    EXPECT_EQ(nullptr, screen.GetLine1());
    EXPECT_EQ(nullptr, screen.GetLine2());
    EXPECT_EQ(4, screen.GetCurPosX());
    EXPECT_EQ(1, screen.GetCurPosY());
    EXPECT_EQ(2, screen.GetCurStatus());

    ASSERT_TRUE(screen.SetData("only the first", nullptr, 0, 0, 0));
    EXPECT_STREQ("only the first", screen.GetLine1());
    EXPECT_EQ(nullptr, screen.GetLine2());
}

// The screen's own lines passed back in are copied before they are freed.
TEST(LcdScreen, SetDataAcceptsItsOwnLines)
{
    CLcdScreen screen;
    ASSERT_TRUE(screen.SetData("upper line", "lower line", 1, 1, 1));
    ASSERT_TRUE(screen.SetData(screen.GetLine2(), screen.GetLine1(), 2, 2, 2));
    EXPECT_STREQ("lower line", screen.GetLine1());
    EXPECT_STREQ("upper line", screen.GetLine2());
}

TEST(LcdScreen, ResetEmptiesAndIsHarmlessWhenRepeated)
{
    CLcdScreen fresh;
    fresh.Reset();
    fresh.Reset();
    ExpectEmpty(fresh);

    CLcdScreen screen;
    ASSERT_TRUE(screen.SetData("a", "b", 1, 2, 3));
    screen.Reset();
    ExpectEmpty(screen);
    // The lines were given up by the first call, so the second must not free them again.
    screen.Reset();
    ExpectEmpty(screen);
}

TEST(LcdEvent, DuplicateEventIsRefusedAndTheFirstKept)
{
    CLcdEvent events;
    EXPECT_TRUE(events.AddEventInfo(3, 301, 0));
    // The refused values differ from the first ones in both fields, so an overwrite of either
    // would show below.
    EXPECT_FALSE(events.AddEventInfo(3, 999, 42));
    EXPECT_TRUE(events.AddEventInfo(4, 0, 30));

    ST_LCD_EVENT_INFO* info = events.GetEventInfo(3);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(301, info->action_id);
    EXPECT_EQ(0, info->next_screen_id);
    ASSERT_NE(nullptr, events.GetEventInfo(4));
    EXPECT_EQ(30, events.GetEventInfo(4)->next_screen_id);
    // An unknown id gives null, and the size checked next shows that asking for it added no entry.
    EXPECT_EQ(nullptr, events.GetEventInfo(5));
    EXPECT_EQ(2u, events.GetEventMap().size());
}

TEST(LcdEvent, ActionResultsGroupByActionAndDuplicatesAreRefused)
{
    CLcdEvent events;
    EXPECT_TRUE(events.AddActionInfo(301, 0, 33));
    EXPECT_TRUE(events.AddActionInfo(301, 1, 34));  // a new result of a known action
    EXPECT_FALSE(events.AddActionInfo(301, 0, 99)); // a known result: refused
    EXPECT_TRUE(events.AddActionInfo(401, 0, 44));

    // A missing result and a missing action both give 0, so callers cannot tell the two apart from
    // the return value.
    struct Case {
        int action_id, result_id, next_screen_id;
    } const cases[] = {
        {301, 0, 33}, {301, 1, 34}, {401, 0, 44}, {301, 2, 0}, // present action, absent result
        {401, 1, 0}, {999, 0, 0},                              // absent action
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.action_id) + "/" + std::to_string(c.result_id));
        EXPECT_EQ(c.next_screen_id, events.GetNextScreenId(c.action_id, c.result_id));
    }
    // Checked after the lookups: asking for action 999, or for result 2 of action 301, must not
    // have created entries.
    ASSERT_EQ(2u, events.GetActionMap().size());
    EXPECT_EQ((std::map<int, int>{{0, 33}, {1, 34}}), *events.GetActionMap().at(301));
}

TEST(LcdEvent, ResetEmptiesBothMapsAndIsHarmlessWhenRepeated)
{
    CLcdEvent fresh;
    fresh.Reset();
    fresh.Reset();
    EXPECT_TRUE(fresh.GetEventMap().empty());
    EXPECT_TRUE(fresh.GetActionMap().empty());

    CLcdEvent events;
    ASSERT_TRUE(events.AddEventInfo(1, 0, 10));
    ASSERT_TRUE(events.AddActionInfo(301, 0, 33));
    events.Reset();
    EXPECT_TRUE(events.GetEventMap().empty());
    EXPECT_TRUE(events.GetActionMap().empty());
    EXPECT_EQ(nullptr, events.GetEventInfo(1));
    EXPECT_EQ(0, events.GetNextScreenId(301, 0));
    events.Reset();

    // Usable again after a reset.
    EXPECT_TRUE(events.AddEventInfo(1, 7, 11));
    // Id 1 was in use before the reset, so accepting it again with action 7 shows that the old
    // record no longer blocks it.
    EXPECT_EQ(7, events.GetEventInfo(1)->action_id);
}

TEST(LcdEvent, InitEventInfoClearsTheRecordAndIgnoresNull)
{
    // Starts from nonzero values so that the clearing is visible.
    ST_LCD_EVENT_INFO info = {5, 6};
    CLcdEvent::InitEventInfo(&info);
    EXPECT_EQ(0, info.action_id);
    EXPECT_EQ(0, info.next_screen_id);
    // Has nothing to check but that the call returns.
    CLcdEvent::InitEventInfo(nullptr);
}

} // namespace
