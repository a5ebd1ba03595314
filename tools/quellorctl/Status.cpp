// quellorctl status, maintenance: device values, inks, drives, hindrance
// factors, dumps and maintenance counters.
#include <iostream>

#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

// The index ties three things together: this label, the field StatusValue returns and the name in
// szStatusColName. An entry moved or added in one must be moved or added in the others, along with
// the loops that run to 17.
char const* const kStatusLabels[17] = {"ald", "stacker 1", "stacker 2", "stacker 3", "stacker 4", "drive 1", "drive 2",
    "printer", "ink black", "ink cyan", "ink light cyan", "ink magenta", "ink light magenta", "ink yellow",
    "fatal error code", "device", "printer circulation"};

// Gives the value for one index of kStatusLabels, widened to a common type. Index 16 is served by
// the default branch, as any index out of range would be, so callers have to stay within 0 to 16.
long long StatusValue(ST_DEV_STATUS const& s, int index)
{
    switch (index) {
        case 0: return s.status_of_ald;
        case 1: return s.status_of_stk1;
        case 2: return s.status_of_stk2;
        case 3: return s.status_of_stk3;
        case 4: return s.status_of_stk4;
        case 5: return s.status_of_drv1;
        case 6: return s.status_of_drv2;
        case 7: return s.status_of_prn;
        case 8: return s.status_of_ink_bk;
        case 9: return s.status_of_ink_c;
        case 10: return s.status_of_ink_lc;
        case 11: return s.status_of_ink_m;
        case 12: return s.status_of_ink_lm;
        case 13: return s.status_of_ink_y;
        case 14: return s.fatal_error_code;
        case 15: return s.status_of_device;
        default: return s.status_of_prn_circulation;
    }
}

// The thirty flags of ST_HIND_FACTOR in column order (slots 1 to 30 of
// szHindFactorColName).
bool ST_HIND_FACTOR::*const kHindFlags[30] = {&ST_HIND_FACTOR::stk1_empty, &ST_HIND_FACTOR::stk2_empty,
    &ST_HIND_FACTOR::stk2_full, &ST_HIND_FACTOR::stk3_full, &ST_HIND_FACTOR::stk4_full, &ST_HIND_FACTOR::stk1_overflow,
    &ST_HIND_FACTOR::stk2_overflow, &ST_HIND_FACTOR::stk3_overflow, &ST_HIND_FACTOR::stk3_exist,
    &ST_HIND_FACTOR::stk1_removed, &ST_HIND_FACTOR::stk2_removed, &ST_HIND_FACTOR::stk3_removed,
    &ST_HIND_FACTOR::batch_start, &ST_HIND_FACTOR::batch_condition_failure, &ST_HIND_FACTOR::stacker_disc_pick,
    &ST_HIND_FACTOR::disc_cover_open, &ST_HIND_FACTOR::drv_failure, &ST_HIND_FACTOR::disc_invalid,
    &ST_HIND_FACTOR::multifeed_drv, &ST_HIND_FACTOR::ink_cover_open, &ST_HIND_FACTOR::ink_empty,
    &ST_HIND_FACTOR::ink_cartridge_removed, &ST_HIND_FACTOR::ink_cartridge_invalid, &ST_HIND_FACTOR::multifeed_prn,
    &ST_HIND_FACTOR::offline_error, &ST_HIND_FACTOR::disc_kind_injustice, &ST_HIND_FACTOR::not_blank_disc,
    &ST_HIND_FACTOR::non_standard_ink, &ST_HIND_FACTOR::batch_remain_disc, &ST_HIND_FACTOR::takeout_processing};

// A pointer to member lets one loop read every counter from whichever ST_MAINTENANCE_VALUES is at
// hand. The name is the key in the JSON and the label is the wording in the table.
struct Counter {
    char const* name;
    int ST_MAINTENANCE_VALUES::*field;
    char const* label;
};

// The order here is the order of the printed table. MaintenanceJson and PrintMaintenance both walk
// this list, so a new counter needs just one more entry.
Counter const kCounters[14] = {
    {"count_of_tray_drv1", &ST_MAINTENANCE_VALUES::count_of_tray_drv1, "drive 1 tray movements"},
    {"count_of_writing_drv1", &ST_MAINTENANCE_VALUES::count_of_writing_drv1, "drive 1 writes"},
    {"time_of_writing_cd_drv1", &ST_MAINTENANCE_VALUES::time_of_writing_cd_drv1, "drive 1 writing time, CD"},
    {"time_of_writing_dvd_drv1", &ST_MAINTENANCE_VALUES::time_of_writing_dvd_drv1, "drive 1 writing time, DVD"},
    {"count_of_tray_drv2", &ST_MAINTENANCE_VALUES::count_of_tray_drv2, "drive 2 tray movements"},
    {"count_of_writing_drv2", &ST_MAINTENANCE_VALUES::count_of_writing_drv2, "drive 2 writes"},
    {"time_of_writing_cd_drv2", &ST_MAINTENANCE_VALUES::time_of_writing_cd_drv2, "drive 2 writing time, CD"},
    {"time_of_writing_dvd_drv2", &ST_MAINTENANCE_VALUES::time_of_writing_dvd_drv2, "drive 2 writing time, DVD"},
    {"published_CDMinusR", &ST_MAINTENANCE_VALUES::published_CDMinusR, "published CD-R"},
    {"published_DVDMinusR", &ST_MAINTENANCE_VALUES::published_DVDMinusR, "published DVD-R"},
    {"published_DVDPlusR", &ST_MAINTENANCE_VALUES::published_DVDPlusR, "published DVD+R"},
    {"published_DVDMinusRDL", &ST_MAINTENANCE_VALUES::published_DVDMinusRDL, "published DVD-R DL"},
    {"published_DVDPlusRDL", &ST_MAINTENANCE_VALUES::published_DVDPlusRDL, "published DVD+R DL"},
    {"count_of_print", &ST_MAINTENANCE_VALUES::count_of_print, "prints"},
};

} // namespace

// Prints nothing and hands failures back as an Outcome, which leaves it to the caller to report
// them or to build them into JSON. On failure out is left untouched.
Outcome MaintenanceJson(int id, json& out)
{
    ST_MAINTENANCE_VALUES values{};
    // Failed must directly follow the library call, since it picks up the library's last reason.
    int result = DB_Maintenance::Get(id, values);
    if (result != DAL_OK)
        return Failed(result, "reading the maintenance counters " + std::to_string(id),
            "no maintenance row " + std::to_string(id));
    json counters = json::object();
    for (auto const& c : kCounters)
        counters[c.name] = values.*c.field;
    // The id is stored beside the counters, so the object still tells which row it came from when
    // it is put into a larger one.
    out = {{"maintenance_id", id}, {"counters", counters}};
    return Outcome();
}

int PrintMaintenance(int id, bool as_json)
{
    json out;
    Outcome const outcome = MaintenanceJson(id, out);
    // Report prints the message and turns the outcome into the exit code.
    if (!outcome.Ok())
        return Report(outcome);
    if (as_json) {
        PrintJson(out);
        return kExitOk;
    }
    Table table({"COUNTER", "NAME", "VALUE>"});
    // Walks kCounters and not the JSON object, which keeps the table in the list's order; each
    // lookup succeeds because MaintenanceJson stored an entry under the same name.
    for (auto const& c : kCounters)
        table.Add({c.label, c.name, std::to_string(out["counters"][c.name].get<int>())});
    std::cout << "Maintenance counters " << id << "\n";
    table.Print("  ");
    return kExitOk;
}

// Collects several reads into one object and fills it once they have all passed. The status
// values, inks, drives and both dumps are required, and a failure in any of them ends the
// function. The hindrance factors and the maintenance state may have no row, and then appear as
// null.
Outcome DeviceStatusJson(int id, json& out)
{
    std::string const which = std::to_string(id);
    ST_DEV_STATUS status{};
    int result = DB_Status::GetAllStatus(id, &status);
    if (result != DAL_OK)
        return Failed(result, "reading device status " + which, "no device status row " + which);
    ST_INK_STATUS ink{};
    // The drives are read only after the inks succeeded, so result holds the first failure of the
    // two and one check below covers both. No wording for a missing row is given, so Report falls
    // back to "nothing found while ...".
    result = DB_Status::GetInkStatus(id, &ink);
    ST_DRV_STATUS drv{};
    if (result == DAL_OK)
        result = DB_Status::GetDrvStatus(id, &drv);
    if (result != DAL_OK)
        return Failed(result, "reading the inks and drives of device status " + which);
    ST_HIND_FACTOR factor{};
    // Kept in a variable of its own because the code is needed again below, to tell a missing row
    // from one with no flag set.
    int hind = DB_Status::GetHindFactor(id, &factor);
    if (hind != DAL_OK && hind != DAL_NO_DATA)
        return Failed(hind, "reading hindrance factors " + which);
    int maintenance_state = 0;
    // Takes no id: the state does not depend on the row asked for.
    int maint = DB_Status::GetMaintenanceStatus(maintenance_state);
    if (maint != DAL_OK && maint != DAL_NO_DATA)
        return Failed(maint, "reading the maintenance state");
    unsigned long dump_length[2] = {0, 0};
    DAL_DEV_STATUS_DUMP_CON const dumps[2] = {DAL_DEV_STATUS_DUMP_CON_ASB, DAL_DEV_STATUS_DUMP_CON_PRN};
    for (int i = 0; i < 2; ++i) {
        // Only the length of each dump is of interest. The call gets a one-byte buffer whose
        // content is not read, and the length comes back through the last argument.
        unsigned char byte;
        result = DB_Status::GetStatusDump(id, dumps[i], &byte, 1, &dump_length[i]);
        if (result != DAL_OK)
            return Failed(result, "reading the status dumps of row " + which);
    }

    json values = json::object();
    // StatusValue and szStatusColName have to agree on the index, or values would appear under the
    // wrong names.
    for (int i = 0; i < 17; ++i)
        values[szStatusColName[i]] = StatusValue(status, i);
    json flags = json::object();
    // The names start one slot later than the flags: flag 0, stk1_empty, takes its name from slot
    // 1, and flag 29 from slot 30.
    for (int i = 0; i < 30; ++i)
        flags[szHindFactorColName[i + 1]] = factor.*kHindFlags[i];
    // Drops whatever the caller's object held, so no old keys survive next to the new ones.
    out = json();
    out["device_status_id"] = id;
    out["values"] = values;
    out["inks"] = {{"black", ink.status_of_ink_bk}, {"cyan", ink.status_of_ink_c}, {"light_cyan", ink.status_of_ink_lc},
        {"magenta", ink.status_of_ink_m}, {"light_magenta", ink.status_of_ink_lm}, {"yellow", ink.status_of_ink_y}};
    out["drives"] = {{"drive1", drv.status_of_drv1}, {"drive2", drv.status_of_drv2}};
    // The flags were built from a zeroed struct if there was no row, and would read as all false.
    // Null keeps "no row" apart from "nothing set".
    if (hind == DAL_OK)
        out["hindrance_factors"] = {{"dev_operation_state", factor.dev_operation_state}, {"flags", flags}};
    else
        out["hindrance_factors"] = nullptr;
    out["maintenance_status"] = maint == DAL_OK ? json(maintenance_state) : json(nullptr);
    out["dump_bytes"] = {{"asb", dump_length[0]}, {"printer", dump_length[1]}};
    return Outcome();
}

int PrintDeviceStatus(int id, bool as_json)
{
    json out;
    Outcome const outcome = DeviceStatusJson(id, out);
    if (!outcome.Ok())
        return Report(outcome);
    if (as_json) {
        PrintJson(out);
        return kExitOk;
    }
    // dump() writes a JSON number as plain digits, which saves converting each field to its C++
    // type first.
    auto number = [](json const& value) { return value.dump(); };
    std::cout << "Device status " << id << "\n";
    Table table({"UNIT", "VALUE>"});
    // Entries 8 to 13 are the inks, which get a table of their own below; the list goes from the
    // printer at 7 straight to the fatal error code at 14.
    for (int i = 0; i < 17; ++i)
        if (i < 8 || i > 13)
            table.Add({kStatusLabels[i], number(out["values"][szStatusColName[i]])});
    table.Print("  ");
    std::cout << "Inks\n";
    json const& ink = out["inks"];
    Table inks({"BLACK>", "CYAN>", "LIGHT CYAN>", "MAGENTA>", "LIGHT MAGENTA>", "YELLOW>"});
    inks.Add({number(ink["black"]), number(ink["cyan"]), number(ink["light_cyan"]), number(ink["magenta"]),
        number(ink["light_magenta"]), number(ink["yellow"])});
    inks.Print("  ");
    std::cout << "Drives: drive 1 " << number(out["drives"]["drive1"]) << ", drive 2 "
              << number(out["drives"]["drive2"]) << "\n";
    json const& hind = out["hindrance_factors"];
    if (!hind.is_null()) {
        // Joins the names of the flags that are set. The separator goes in front of every name but
        // the first, so two flags a and b give "a, b" and none gives an empty list.
        std::string list;
        for (auto const& f : hind["flags"].items())
            if (f.value().get<bool>())
                list += (list.empty() ? "" : ", ") + f.key();
        std::cout << "Hindrance factors: operation state " << number(hind["dev_operation_state"]) << "; "
                  << (list.empty() ? "no factor set" : "set: " + list) << "\n";
    } else {
        std::cout << "Hindrance factors: no row " << id << "\n";
    }
    // Without a maintenance row the line is left out altogether; the JSON form shows null in that
    // case.
    if (!out["maintenance_status"].is_null())
        std::cout << "Maintenance state (row 1): " << number(out["maintenance_status"]) << "\n";
    std::cout << "Status dumps: asb " << number(out["dump_bytes"]["asb"]) << " bytes, printer "
              << number(out["dump_bytes"]["printer"]) << " bytes\n";
    return kExitOk;
}

// Registers both commands. The callbacks only store a closure in run, and the shared pointers keep
// the parsed values alive until it is called.
void AddStatusCommands(CLI::App& app, Runner& run)
{
    // The initial 1 is the row used when no ID is given, because CLI11 leaves the variable alone
    // unless the option appears.
    auto status_id = std::make_shared<int>(1);
    auto status_json = std::make_shared<bool>(false);
    CLI::App* status = app.add_subcommand("status", "Show device values, inks, drives and hindrance factors");
    status->add_option("ID", *status_id, "device_status and hindrance_factor row (default 1)")->check(NonNegative());
    status->add_flag("--json", *status_json, "Print JSON");
    auto status_watch = std::make_shared<WatchOptions>();
    AddWatchOptions(status, *status_watch, "the status", DAL_WATCH_STATUS);
    status->callback([status_id, status_json, status_watch, &run] {
        // Watched receives a function that reads and prints the whole status afresh at each call,
        // so no state is carried from one showing to the next.
        run = [status_id, status_json, status_watch] {
            return Watched(*status_watch, false,
                [status_id, status_json] { return PrintDeviceStatus(*status_id, *status_json); });
        };
    });

    auto maint_id = std::make_shared<int>(1);
    auto maint_json = std::make_shared<bool>(false);
    CLI::App* maint = app.add_subcommand("maintenance", "Show the maintenance counters");
    maint->add_option("ID", *maint_id, "maintenance row (default 1)")->check(NonNegative());
    maint->add_flag("--json", *maint_json, "Print JSON");
    maint->callback([maint_id, maint_json, &run] {
        // The counters have no watch options, so this closure reads and prints them once.
        run = [maint_id, maint_json] { return PrintMaintenance(*maint_id, *maint_json); };
    });
}

} // namespace qctl
