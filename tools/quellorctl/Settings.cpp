// quellorctl settings get|set|panel, log write.
#include <iostream>

#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

struct SettingOptions {
    std::string section;
    std::string key;
    std::string value;
    std::string since; // --if-unchanged-since
    bool json = false;
};

std::string Address(SettingOptions const& o) { return o.section + "/" + o.key; }

int RunGet(SettingOptions const& o)
{
    std::string value, update_time;
    int result = DB_Setting::Get(o.section.c_str(), o.key.c_str(), value, &update_time);
    if (result != DAL_OK)
        return Report(result, Db::Main, "reading setting " + Address(o), "no setting " + Address(o));
    if (o.json)
        PrintJson(
            {{"section", o.section}, {"key", o.key}, {"value", value}, {"update_time", TimeJson(update_time.c_str())}});
    else
        std::cout << value << "\t(changed " << (update_time.empty() ? "never" : update_time) << ")\n";
    return kExitOk;
}

int RunSet(SettingOptions const& o, bool has_since)
{
    int result =
        DB_Setting::Set(o.section.c_str(), o.key.c_str(), o.value.c_str(), has_since ? o.since.c_str() : nullptr);
    if (result == DAL_ERR_CONFLICT) {
        Error("setting " + Address(o) + " was changed after " + o.since + "; nothing stored (read it again)",
            DAL_ERR_CONFLICT, LastReason());
        return kExitConflict;
    }
    if (result != DAL_OK)
        return Report(result, Db::Main, "changing setting " + Address(o),
            "no setting " + Address(o) + " (settings are only changed, never created)");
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
    if (result != DAL_OK)
        return Report(result, Db::Main, "reading the panel section " + o.section,
            "no settings in section " + o.section);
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

struct LogOptions {
    int type = 0;
    int event = 0;
    int detail = 0;
    int ext1 = 0;
    int ext2 = 0;
    std::string text;
};

int RunLog(LogOptions const& o)
{
    std::string text = o.text;
    int result = DB_Log::Write(static_cast<DAL_LOG_TYPE>(o.type), o.event, o.detail, o.ext1, o.ext2, &text[0]);
    if (result != DAL_OK)
        return Report(result, Db::Main, "writing to the event log");
    std::cout << "logged type " << o.type << ", event " << o.event << ", detail " << o.detail << "\n";
    return kExitOk;
}

} // namespace

void AddSettingCommands(CLI::App& app, Runner& run)
{
    CLI::App* settings = app.add_subcommand("settings", "Read and change settings");
    settings->require_subcommand(1);

    auto get = std::make_shared<SettingOptions>();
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
            return IsUpdateTimeText(text) ? std::string()
                                          : "must be the update time as settings get prints it, "
                                            "YYYY-MM-DD HH:MM:SS[.ffffff] (not '" +
                    text + "')";
        },
        "YYYY-MM-DD HH:MM:SS[.ffffff]", "UpdateTime"));
    set_cmd->callback([set, since, &run] {
        bool has_since = since->count() > 0;
        run = [set, has_since] { return RunSet(*set, has_since); };
    });

    auto panel = std::make_shared<SettingOptions>();
    CLI::App* panel_cmd = settings->add_subcommand("panel", "Read the nine operator panel values of a section");
    panel_cmd->add_option("SECTION", panel->section, "Section name (the shipped schema uses OPERATOR_PANEL)")
        ->required();
    panel_cmd->add_flag("--json", panel->json, "Print JSON");
    panel_cmd->callback([panel, &run] { run = [panel] { return RunPanel(*panel); }; });

    CLI::App* log = app.add_subcommand("log", "Write to the event log");
    log->require_subcommand(1);
    auto entry = std::make_shared<LogOptions>();
    CLI::App* write = log->add_subcommand("write", "Append one entry to the event log");
    write->add_option("TYPE", entry->type, "Kind of entry (a number of the server's programs)")->required();
    write->add_option("EVENT", entry->event, "Event number")->required();
    write->add_option("DETAIL", entry->detail, "Detail number")->required();
    write->add_option("--ext1", entry->ext1, "First further number");
    write->add_option("--ext2", entry->ext2, "Second further number");
    write->add_option("--text", entry->text, "Free text");
    write->callback([entry, &run] { run = [entry] { return RunLog(*entry); }; });
}

} // namespace qctl
