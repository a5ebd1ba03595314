// The panel screens shipped in the schema: every screen is there in both
// languages, and a panel walking the menu in each operating mode reaches only
// screens that load, with every event and action result leading somewhere.
#include <cstring>
#include <deque>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;

namespace {

int const kHome = 1;
int const kLanguages[] = {0, 1};
size_t const kLineWidth = 20;

class LcdSeedTest : public DbTest {
protected:
    std::set<int> Screens(std::string const& where = "")
    {
        std::set<int> ids;
        for (auto const& row : panel().Rows("SELECT DISTINCT screen_id FROM screen_info " + where + ";"))
            ids.insert(std::stoi(row[0]));
        return ids;
    }

    // The screens a panel in `mode` reaches from the home screen, checking
    // on the way that each loads in every language with its events.
    std::set<int> Walk(int mode)
    {
        std::set<int> seen{kHome};
        std::deque<int> todo{kHome};
        while (!todo.empty()) {
            int const id = todo.front();
            todo.pop_front();
            SCOPED_TRACE("screen " + std::to_string(id));
            std::set<int> next;
            for (int lang : kLanguages) {
                CLcdScreen screen;
                CLcdEvent events;
                EXPECT_EQ(DAL_OK, DB_LCD::GetScreenInfo(id, lang, mode, screen, events));
                for (auto const& event : events.GetEventMap()) {
                    ST_LCD_EVENT_INFO const* info = event.second;
                    // An event either names a screen or starts an action whose
                    // results do.
                    EXPECT_TRUE(info->next_screen_id != 0 || info->action_id != 0) << "event " << event.first;
                    if (info->next_screen_id != 0)
                        next.insert(info->next_screen_id);
                    if (info->action_id != 0) {
                        EXPECT_EQ(1u, events.GetActionMap().count(info->action_id)) << "action " << info->action_id;
                    }
                }
                for (auto const& action : events.GetActionMap()) {
                    for (auto const& result : *action.second)
                        next.insert(result.second);
                }
            }
            for (int n : next) {
                if (seen.insert(n).second)
                    todo.push_back(n);
            }
        }
        return seen;
    }
};

TEST_F(LcdSeedTest, EveryScreenLoadsInBothLanguagesWithinTheDisplayWidth)
{
    std::set<int> const screens = Screens();
    ASSERT_FALSE(screens.empty());
    for (int id : screens) {
        for (int lang : kLanguages) {
            SCOPED_TRACE("screen " + std::to_string(id) + " language " + std::to_string(lang));
            CLcdScreen screen;
            ASSERT_EQ(DAL_OK, DB_LCD::GetScreenInfo(id, lang, screen));
            EXPECT_STRNE("", screen.GetLine1());
            EXPECT_LE(std::strlen(screen.GetLine1()), kLineWidth);
            EXPECT_LE(std::strlen(screen.GetLine2()), kLineWidth);
            EXPECT_LT(screen.GetCurPosY(), 2);
            EXPECT_LT(screen.GetCurPosX(), static_cast<int>(kLineWidth));
        }
    }
}

// The maintenance screens are reachable only while idle or with the cover
// open; every other screen in every mode.
TEST_F(LcdSeedTest, EachModeReachesItsScreensAndAllOfThemLoad)
{
    std::set<int> const all = Screens();
    std::set<int> const without_maintenance = Screens("WHERE screen_id <> 12 AND screen_id NOT BETWEEN 40 AND 49");
    ASSERT_LT(without_maintenance.size(), all.size());
    struct Case {
        int mode;
        std::set<int> const& reached;
    } const cases[] = {{1, all}, {8, all}, {2, without_maintenance}, {4, without_maintenance}};
    for (Case const& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        EXPECT_EQ(c.reached, Walk(c.mode));
    }
}

TEST_F(LcdSeedTest, HeadCleaningWaitsForItsResult)
{
    CLcdScreen screen;
    CLcdEvent events;
    ASSERT_EQ(DAL_OK, DB_LCD::GetScreenInfo(40, 1, 1, screen, events));
    EXPECT_STREQ("Wartung", screen.GetLine1());
    ASSERT_NE(nullptr, events.GetEventInfo(3));
    EXPECT_EQ(401, events.GetEventInfo(3)->action_id);
    EXPECT_EQ(43, events.GetEventInfo(3)->next_screen_id);

    ASSERT_EQ(DAL_OK, DB_LCD::GetScreenInfo(43, 0, 1, screen, events));
    EXPECT_EQ(2, screen.GetCurStatus());
    ASSERT_NE(nullptr, events.GetEventInfo(5));
    EXPECT_EQ(0, events.GetEventInfo(5)->next_screen_id);
    EXPECT_EQ(44, events.GetNextScreenId(401, 0));
    EXPECT_EQ(45, events.GetNextScreenId(401, 1));
}

} // namespace
