#include "quellor_dal/DB_LCD.h"

#include "internal/Frame.h"

namespace {

// Reads the screen's row on an open session into `screen`. DAL_NO_DATA when
// the screen has no row in the language; a NULL line reads as the empty text.
int LoadScreen(CDALSession& session, int screen_id, int lang_id, CLcdScreen& screen)
{
    int rows = 0;
    int result = qdal::Select(session,
        "SELECT line1, line2, cur_pos_x, cur_pos_y, cur_state FROM screen_info "
        "WHERE screen_id=$1 AND lang_id=$2;",
        {screen_id, lang_id}, rows);
    if (result != DAL_OK)
        return result;
    if (!screen.SetData(session.GetCharValue(0, 0), session.GetCharValue(0, 1), session.GetIntValue(0, 2),
            session.GetIntValue(0, 3), session.GetIntValue(0, 4)))
        return qdal::Fail(DAL_ERR_MEMORY, "could not copy the screen's lines");
    return DAL_OK;
}

// Reads the screen's events that apply in `mode`, then the results of the
// actions they start. The mode's parameter stands in parentheses, as the
// number once did: a negative number written straight after '&' would be
// read as part of an operator "&-".
int LoadEvents(CDALSession& session, int screen_id, int mode, CLcdEvent& events)
{
    int rows = 0;
    int result = qdal::Select(session,
        "SELECT event_id, mode_id, action_id, next_screen_id FROM event_info "
        "WHERE screen_id=$1 AND mode_id&($2)=($2);",
        {screen_id, mode}, rows);
    if (result != DAL_OK)
        return result;
    for (int row = 0; row < rows; ++row) {
        // Column 1 (mode_id) only selects the rows.
        if (!events.AddEventInfo(session.GetIntValue(row, 0), session.GetIntValue(row, 2), session.GetIntValue(row, 3)))
            return qdal::Fail(DAL_ERR_MEMORY, "could not add an event to the caller's events");
    }

    result = qdal::Select(session,
        "SELECT DISTINCT ai.action_id, ai.result_id, ai.next_screen_id "
        "FROM event_info ei, action_info ai WHERE ei.action_id=ai.action_id "
        "AND ei.screen_id=$1 AND ei.mode_id&($2)=($2);",
        {screen_id, mode}, rows);
    // Events whose actions have no stored results still load.
    if (result == DAL_NO_DATA)
        return DAL_OK;
    if (result != DAL_OK)
        return result;
    for (int row = 0; row < rows; ++row) {
        if (!events.AddActionInfo(session.GetIntValue(row, 0), session.GetIntValue(row, 1),
                session.GetIntValue(row, 2)))
            return qdal::Fail(DAL_ERR_MEMORY, "could not add an action result to the caller's events");
    }
    return DAL_OK;
}

} // namespace

int DB_LCD::GetScreenInfo(int screen_id, int lang_id, CLcdScreen& screen)
{
    return qdal::Operation("DB_LCD::GetScreenInfo", [&]() -> int {
        screen.Reset();
        return qdal::OnPanel([&](CDALSession& s) -> int {
            int const result = LoadScreen(s, screen_id, lang_id, screen);
            if (result != DAL_OK)
                screen.Reset();
            return result;
        });
    });
}

int DB_LCD::GetScreenInfo(int screen_id, int lang_id, int mode, CLcdScreen& screen, CLcdEvent& events)
{
    return qdal::Operation("DB_LCD::GetScreenInfo", [&]() -> int {
        screen.Reset();
        events.Reset();
        return qdal::OnPanel([&](CDALSession& s) -> int {
            int result = LoadScreen(s, screen_id, lang_id, screen);
            if (result == DAL_OK)
                result = LoadEvents(s, screen_id, mode, events);
            // The caller never sees a partial load.
            if (result != DAL_OK) {
                screen.Reset();
                events.Reset();
            }
            return result;
        });
    });
}
