// quellorctl panel: an operator panel screen, its events and where they lead.
#include <iostream>

#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

// Loads one operator panel screen with the events that apply in a mode, and prints it as JSON or
// as a drawn box with a table of events. RunPanel turns the mode into bits, loads the screen, and
// gathers events, actions and results into one JSON array that feeds both output forms. The table
// form also looks up the title of each screen an event leads to, in the same language.
// AddPanelCommand only binds the options and stores the call in `run` for later.
struct PanelOptions {
    int screen = 0;
    int lang = 0;
    std::string mode = "idle";
    bool json = false;
};

// Modes by name (the bits of event_info.mode_id in the shipped panel data),
// or a number.
bool ParseMode(std::string const& text, int& mode)
{
    // Names must match exactly and are tried before numbers. The bits can be combined by number: 6
    // stands for publishing (2) and error (4) together.
    static struct {
        char const* name;
        int bits;
    } const names[] = {{"idle", 1}, {"publishing", 2}, {"error", 4}, {"cover-open", 8}, {"any", 0}};
    for (auto const& n : names)
        if (text == n.name) {
            mode = n.bits;
            return true;
        }
    try {
        size_t used = 0;
        mode = std::stoi(text, &used);
        // stoi stops at the first character that is no digit, so "2x" gives 2 with `used` 1
        // against a size of 2 and is refused. Negative numbers are refused as well; `mode` may
        // have been written even when the result is false.
        return used == text.size() && mode >= 0;
    } catch (std::exception const&) {
        // stoi throws for text without a leading number, including empty text, and for numbers
        // beyond int; both count as an unknown mode.
        return false;
    }
}

// The first line of another screen, for showing where an event leads.
std::string ScreenTitle(int screen_id, int lang)
{
    CLcdScreen screen;
    // A title is only an extra, so any failure gives an empty string and the caller still shows
    // the screen's number.
    if (DB_LCD::GetScreenInfo(screen_id, lang, screen) != DAL_OK)
        return std::string();
    return Text(screen.GetLine1());
}

// Gives for example: screen 5 "Ready", or just screen 5 when no title was found. Every call makes
// a database lookup.
std::string ScreenRef(int screen_id, int lang)
{
    std::string title = ScreenTitle(screen_id, lang);
    return "screen " + std::to_string(screen_id) + (title.empty() ? "" : " \"" + title + "\"");
}

void DrawBox(CLcdScreen& screen)
{
    std::string lines[2] = {Text(screen.GetLine1()), Text(screen.GetLine2())};
    // The box is at least 20 wide and grows to the longer line, so width - l.size() below cannot
    // wrap under zero. Lines of 5 and 24 give a width of 24 and padding of 19 and 0.
    size_t width = 20;
    for (auto const& l : lines)
        width = std::max(width, l.size());
    std::string rule = "+" + std::string(width, '-') + "+";
    std::cout << rule << "\n";
    for (auto const& l : lines)
        std::cout << "|" << l << std::string(width - l.size(), ' ') << "|\n";
    std::cout << rule << "\n";
    static char const* const states[] = {"hidden", "shown", "blinking"};
    int state = screen.GetCurStatus();
    // State 0 prints no cursor line, and a state outside the table is shown as its number. The
    // temporary string behind c_str() lives until the whole output statement ends, so the pointer
    // holds long enough.
    if (state != 0)
        std::cout << "cursor " << (state >= 0 && state <= 2 ? states[state] : std::to_string(state).c_str())
                  << " at column " << screen.GetCurPosX() << ", line " << screen.GetCurPosY() << "\n";
}

json ScreenJson(int id, int lang, CLcdScreen& screen)
{
    return {{"screen_id", id}, {"lang_id", lang}, {"line1", Text(screen.GetLine1())},
        {"line2", Text(screen.GetLine2())}, {"cur_pos_x", screen.GetCurPosX()}, {"cur_pos_y", screen.GetCurPosY()},
        {"cur_state", screen.GetCurStatus()}};
}

int RunPanel(PanelOptions const& o)
{
    int mode = 0;
    if (!ParseMode(o.mode, mode)) {
        Error("unknown mode " + o.mode + " (idle, publishing, error, cover-open, any, or a number)");
        return kExitUsage;
    }
    std::string const which = "screen " + std::to_string(o.screen) + " in language " + std::to_string(o.lang);
    CLcdScreen screen;
    CLcdEvent events;
    int result = DB_LCD::GetScreenInfo(o.screen, o.lang, mode, screen, events);
    // Taken before `result` is reused by the second load, as it later tells a screen without
    // events in this mode from one with an event table.
    bool have_events = result == DAL_OK;
    if (result == DAL_NO_DATA) {
        // Either no such screen, or no event of it applies in this mode.
        result = DB_LCD::GetScreenInfo(o.screen, o.lang, screen);
        if (result != DAL_OK)
            return Report(result, Db::Panel, "loading " + which, "no " + which);
    } else if (result == DAL_ERR_MEMORY) {
        Error("the panel data of " + which + " has one event twice in mode " + std::to_string(mode) +
            " (load the screen in one mode, e.g. --mode idle)");
        return kExitDatabase;
    } else if (result != DAL_OK) {
        return Report(result, Db::Panel, "loading " + which);
    }

    json event_rows = json::array();
    for (auto const& e : events.GetEventMap()) {
        json row = {{"event_id", e.first}, {"event", PanelEventName(e.first)}, {"action_id", e.second->action_id},
            {"next_screen_id", e.second->next_screen_id}};
        json results = json::array();
        // Action 0 means the event has no action. That case, and an action missing from the map,
        // leave `results` an empty array, so the key is present in each row.
        if (e.second->action_id != 0) {
            auto action = events.GetActionMap().find(e.second->action_id);
            if (action != events.GetActionMap().end())
                for (auto const& r : *action->second)
                    results.push_back({{"result_id", r.first}, {"next_screen_id", r.second}});
        }
        row["results"] = results;
        event_rows.push_back(row);
    }
    // Comes before the have_events test, so a screen without applicable events still gives
    // complete JSON with an empty "events" array. "mode" is the number here, while the text form
    // repeats the mode as typed.
    if (o.json) {
        json out = ScreenJson(o.screen, o.lang, screen);
        out["mode"] = mode;
        out["events"] = event_rows;
        PrintJson(out);
        return kExitOk;
    }
    std::cout << "Screen " << o.screen << ", language " << o.lang << ", mode " << o.mode << "\n";
    DrawBox(screen);
    if (!have_events) {
        std::cout << "No event of this screen applies in mode " << o.mode << ".\n";
        return kExitOk;
    }
    Table table({"EVENT", "LEADS TO"});
    for (auto const& row : event_rows) {
        std::string leads;
        int action = row["action_id"];
        int next = row["next_screen_id"];
        if (action != 0) {
            // An action 3 with no next screen and results 0 to screen 5 and 1 to screen 7 reads
            // "action 3: result 0 -> screen 5; result 1 -> screen 7", with titles added where
            // found.
            leads = "action " + std::to_string(action);
            if (next != 0)
                leads += ", shows " + ScreenRef(next, o.lang);
            std::string outcomes;
            for (auto const& r : row["results"])
                outcomes += (outcomes.empty() ? "" : "; ") + std::string("result ") +
                    std::to_string(r["result_id"].get<int>()) + " -> " + ScreenRef(r["next_screen_id"], o.lang);
            if (!outcomes.empty())
                leads += ": " + outcomes;
        } else {
            // Neither an action nor a next screen: the event leaves the panel on this screen.
            leads = next ? ScreenRef(next, o.lang) : "stays";
        }
        table.Add({row["event"].get<std::string>() + " (" + std::to_string(row["event_id"].get<int>()) + ")", leads});
    }
    table.Print();
    return kExitOk;
}

} // namespace

void AddPanelCommand(CLI::App& app, Runner& run)
{
    auto options = std::make_shared<PanelOptions>();
    CLI::App* panel = app.add_subcommand("panel", "Show an operator panel screen and where its events lead");
    panel->add_option("SCREEN", options->screen, "Screen id (1 is the home screen)")->required()->check(NonNegative());
    panel->add_option("--lang", options->lang, "Language id (0 English, 1 German)")->check(NonNegative());
    panel->add_option("--mode", options->mode,
        "Operating mode: idle (default), publishing, error, cover-open, any, or a bit mask");
    panel->add_flag("--json", options->json, "Print JSON");
    panel->callback([options, &run] { run = [options] { return RunPanel(*options); }; });
}

} // namespace qctl
