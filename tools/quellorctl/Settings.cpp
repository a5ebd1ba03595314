// quellorctl settings get|set|panel, log write.
#include <iostream>
#include <memory>
#include <vector>

#include <libpq-fe.h>

#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

// One set of fields serves five subcommands, each with its own instance. A subcommand fills just
// the fields it has options for, so list leaves key empty and get leaves value and since empty.
struct SettingOptions {
    std::string section;
    std::string key;
    std::string value;
    std::string since; // --if-unchanged-since
    bool json = false;
};

std::string Address(SettingOptions const& o) { return o.section + "/" + o.key; }

struct Setting {
    std::string section, key, value, update_time;
};

// The settings of one section (all for an empty one), by section and key,
// read on a session of the tool's own: the library has no list of them.
// The section is bound, never part of the statement's text.
int ReadSettings(std::string const& section, std::vector<Setting>& settings)
{
    CDALSession session;
    // OpenSession has already printed the failure, so the code is handed back as it is and the
    // caller must not report it again.
    int const opened = OpenSession(Db::Main, session, "listing the settings");
    if (opened != kExitOk)
        return opened;
    char const* const values[] = {section.c_str()};
    // With an empty section the statement has no $1, so the parameter count must be 0 and the
    // value array null; the two choices have to change together. The order by section and key is
    // relied on by SettingSuggestion.
    PGresult* result = PQexecParams(session.Connection(),
        section.empty() ? "SELECT section_name, key_name, value, update_time FROM settings ORDER BY 1, 2;"
                        : "SELECT section_name, key_name, value, update_time FROM settings WHERE section_name = $1 "
                          "ORDER BY 1, 2;",
        section.empty() ? 0 : 1, nullptr, section.empty() ? nullptr : values, nullptr, nullptr, 0);
    // Frees the result on every way out. The error branch still reads from it, and ResultReason
    // copies the texts into strings before the release.
    std::unique_ptr<PGresult, decltype(&PQclear)> owned(result, &PQclear);
    // A null result, as after a lost connection, also lands here, because PQresultStatus answers
    // PGRES_FATAL_ERROR for it.
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        return Report(DAL_ERR_SQL, Db::Main, "listing the settings", std::string(),
            ResultReason(result, session.Connection()));
    }
    // Rows are appended, so the caller passes an empty vector. PQgetvalue gives an empty string
    // for SQL NULL, which is why an empty update_time is later shown as "never".
    for (int row = 0; row < PQntuples(result); ++row)
        settings.push_back({PQgetvalue(result, row, 0), PQgetvalue(result, row, 1), PQgetvalue(result, row, 2),
            PQgetvalue(result, row, 3)});
    return kExitOk;
}

// What to suggest for a setting that is not there: the closest section, or
// in a section that exists the closest key. Empty when nothing is close or
// the settings cannot be read.
std::string SettingSuggestion(std::string const& section, std::string const* key)
{
    // One quiet read of all the settings yields both candidate lists: every section name, and the
    // keys of the section asked for.
    std::vector<Setting> all;
    if (Quietly([&] { return ReadSettings(std::string(), all); }) != kExitOk)
        return std::string();
    std::vector<std::string> sections, keys;
    for (auto const& s : all) {
        // Comparing with the last name is enough because the rows come sorted by section: A/x,
        // A/y, B/x gives A, B.
        if (sections.empty() || sections.back() != s.section)
            sections.push_back(s.section);
        if (s.section == section)
            keys.push_back(s.key);
    }
    // Having keys proves that the section exists, so the key must be the misspelt part. With a
    // null key or an unknown section, the section names are compared instead.
    if (key != nullptr && !keys.empty())
        return DidYouMean(*key, keys).empty() ? std::string()
                                              : "; did you mean '" + section + " " + Closest(*key, keys) + "'?";
    return DidYouMean(section, sections);
}

// Report() for a setting, with a suggestion when it is not there. The
// library's reason is taken before the suggestion calls the library again.
int ReportSetting(int result, std::string const& doing, std::string const& missing, std::string const& section,
    std::string const* key)
{
    Reason const reason = LastReason();
    // Only a missing setting is worth another read of the table; after any other failure the
    // message goes out without a suggestion.
    std::string const suggestion = result == DAL_NO_DATA ? SettingSuggestion(section, key) : std::string();
    return Report(result, Db::Main, doing, missing + suggestion, reason);
}

int RunList(std::string const& section, bool as_json)
{
    std::vector<Setting> settings;
    int const status = ReadSettings(section, settings);
    if (status != kExitOk)
        return status;
    // A named section without rows counts as not found, while an empty table listed as a whole is
    // a success with nothing in it.
    if (settings.empty() && !section.empty()) {
        Error("no settings in section " + section + SettingSuggestion(section, nullptr), DAL_NO_DATA);
        // Standard output still gets a JSON value, null, next to the error message.
        if (as_json)
            PrintJson(nullptr);
        return kExitNotFound;
    }
    if (as_json) {
        // Starting from an explicit array makes an empty listing print as [] and not as null.
        json rows = json::array();
        for (auto const& s : settings)
            rows.push_back({{"section", s.section}, {"key", s.key}, {"value", s.value},
                {"update_time", TimeJson(s.update_time.c_str())}});
        PrintJson(rows);
        return kExitOk;
    }
    if (settings.empty()) {
        std::cout << "no settings\n";
        return kExitOk;
    }
    Table table({"SECTION", "KEY", "VALUE", "CHANGED"});
    for (auto const& s : settings)
        table.Add({s.section, s.key, s.value, s.update_time.empty() ? "never" : ShortTime(s.update_time)});
    table.Print();
    return kExitOk;
}

int RunGet(SettingOptions const& o)
{
    std::string value, update_time;
    int result = DB_Setting::Get(o.section.c_str(), o.key.c_str(), value, &update_time);
    // Passing the key lets the suggestion name a close key when the section itself exists.
    if (result != DAL_OK)
        return ReportSetting(result, "reading setting " + Address(o), "no setting " + Address(o), o.section, &o.key);
    // The JSON form carries the update time as it is stored, or null when there is none; the plain
    // form passes it through ShortTime.
    if (o.json)
        PrintJson(
            {{"section", o.section}, {"key", o.key}, {"value", value}, {"update_time", TimeJson(update_time.c_str())}});
    else
        std::cout << value << "\t(changed " << (update_time.empty() ? "never" : ShortTime(update_time)) << ")\n";
    return kExitOk;
}

int RunSet(SettingOptions const& o, bool has_since)
{
    // An option that was not given is passed as a null pointer, which keeps it distinct from any
    // text the user typed.
    int result =
        DB_Setting::Set(o.section.c_str(), o.key.c_str(), o.value.c_str(), has_since ? o.since.c_str() : nullptr);
    // Handled before ReportSetting so that the message can name both the setting and the time
    // given, which the general conflict text of Report does not.
    if (result == DAL_ERR_CONFLICT) {
        Error("setting " + Address(o) + " was changed after " + o.since + "; nothing stored (read it again)",
            DAL_ERR_CONFLICT, LastReason());
        return kExitConflict;
    }
    if (result != DAL_OK)
        return ReportSetting(result, "changing setting " + Address(o),
            "no setting " + Address(o) + " (settings are only changed, never created)", o.section, &o.key);
    // Reads the setting back, so the line shows what is stored and the new update time in full,
    // ready for the next --if-unchanged-since. The change has already succeeded here, so a failed
    // read only shortens the line to the value given and leaves the exit code at success.
    std::string update_time;
    std::string value;
    if (DB_Setting::Get(o.section.c_str(), o.key.c_str(), value, &update_time) == DAL_OK)
        std::cout << Address(o) << " = " << value << " (changed " << update_time << ")\n";
    else
        std::cout << Address(o) << " = " << o.value << "\n";
    return kExitOk;
}

int RunPanel(SettingOptions const& o)
{
    ST_PANEL_SECTION_VALUES v{};
    int result = DB_Setting::GetPanelSectionValues(o.section.c_str(), &v);
    // There is no single key to blame here, so the null key limits the suggestion to section
    // names.
    if (result != DAL_OK)
        return ReportSetting(result, "reading the panel section " + o.section, "no settings in section " + o.section,
            o.section, nullptr);
    // Both output forms are made from this object, so a value added here shows up in the JSON and
    // in the table. The table reads each entry as an int, so an entry of another type would make
    // get<int>() throw.
    json out = {{"LED_POWER", v.led_power}, {"LED_ERROR", v.led_error}, {"LED_BUSY", v.led_busy},
        {"LED_INNER_LIGHT", v.led_inner_light}, {"LCD_SCREEN_ID", v.lcd_screen_id}, {"BUZZER", v.buzzer},
        {"PRIORITY", v.priority}, {"MENU_FORCE_FINISH", v.menu_force_finish},
        {"COVER_OPEN_ONLY_MENU", v.cover_open_only_menu}};
    if (o.json) {
        PrintJson({{"section", o.section}, {"values", out}});
        return kExitOk;
    }
    Table table({"KEY", "VALUE>"});
    for (auto const& item : out.items())
        table.Add({item.key(), std::to_string(item.value().get<int>())});
    table.Print();
    return kExitOk;
}

} // namespace

// Parsing only chooses the work: each callback stores a closure in run, and nothing touches the
// database until run is called. CLI11 writes the parsed values through references, so the option
// structs are shared pointers that the closures keep alive after this function returns. The runner
// is captured by reference and must outlive the parsing.
void AddSettingCommands(CLI::App& app, Runner& run)
{
    CLI::App* settings = app.add_subcommand("settings", "Read and change settings");
    settings->require_subcommand(1);

    auto get = std::make_shared<SettingOptions>();
    auto list = std::make_shared<SettingOptions>();
    CLI::App* list_cmd = settings->add_subcommand("list", "List the settings, of one section or all");
    // Not required: when left out, section stays empty, which ReadSettings takes as a request for
    // all sections.
    list_cmd->add_option("SECTION", list->section, "Section name (all sections when left out)");
    list_cmd->add_flag("--json", list->json, "Print JSON");
    list_cmd->callback([list, &run] { run = [list] { return RunList(list->section, list->json); }; });

    CLI::App* get_cmd = settings->add_subcommand("get", "Read a setting and the time of its last change");
    get_cmd->add_option("SECTION", get->section, "Section name")->required();
    get_cmd->add_option("KEY", get->key, "Key name")->required();
    get_cmd->add_flag("--json", get->json, "Print JSON");
    get_cmd->callback([get, &run] { run = [get] { return RunGet(*get); }; });

    auto set = std::make_shared<SettingOptions>();
    CLI::App* set_cmd = settings->add_subcommand("set", "Change an existing setting");
    set_cmd->add_option("SECTION", set->section, "Section name")->required();
    set_cmd->add_option("KEY", set->key, "Key name")->required();
    set_cmd->add_option("VALUE", set->value, "New value")->required();
    CLI::Option* since = set_cmd->add_option("--if-unchanged-since", set->since,
        "The update time read with settings get (YYYY-MM-DD HH:MM:SS[.ffffff]): refuse (exit 4) when the "
        "setting was changed after it");
    // The library compares the time as the stored text, so only that text's
    // form may pass.
    since->check(CLI::Validator(
        [](std::string& text) {
            // A CLI11 validator accepts by returning an empty string; any other text is the error
            // shown to the user.
            return IsUpdateTimeText(text) ? std::string()
                                          : "must be the update time as settings get prints it, "
                                            "YYYY-MM-DD HH:MM:SS[.ffffff] (not '" +
                    text + "')";
        },
        "YYYY-MM-DD HH:MM:SS[.ffffff]", "UpdateTime"));
    set_cmd->callback([set, since, &run] {
        // The option is counted while the parser's result is at hand, and just the answer is
        // copied into the closure, so RunSet needs no access to the parser.
        bool has_since = since->count() > 0;
        run = [set, has_since] { return RunSet(*set, has_since); };
    });

    auto panel = std::make_shared<SettingOptions>();
    CLI::App* panel_cmd = settings->add_subcommand("panel", "Read the nine operator panel values of a section");
    panel_cmd->add_option("SECTION", panel->section, "Section name (the shipped schema uses OPERATOR_PANEL)")
        ->required();
    panel_cmd->add_flag("--json", panel->json, "Print JSON");
    panel_cmd->callback([panel, &run] { run = [panel] { return RunPanel(*panel); }; });
}

} // namespace qctl
