// quellorctl discs: the discs inside the robot.
#include <iostream>

#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

// The CLI parser fills this, and RunDiscs reads it each time the command's work is run. A
// publisher of -1 means the option was not given; 0 and up are user ids, so 0 must not be used as
// "unset".
struct DiscOptions {
    bool stacker = false;
    bool stacker2 = false;
    bool takeout = false;
    bool tray = false;
    int publisher = -1;
    bool json = false;
    PageOptions page;
    WatchOptions watch;
};

// Both the discs command and DiscListJson build their rows here, so a key renamed here changes
// both answers. Each number keeps its own key, with the name for it under a second one.
json DiscJson(ST_DISK_INFO const& d)
{
    return {{"publish_job_id", d.publish_job_id}, {"seq_no", d.seq_no}, {"disk_status", d.disk_status},
        {"status_name", DiscStatusName(d.disk_status)}, {"pos_1", d.pos_1}, {"place", DiscPlaceName(d.pos_1)},
        {"pos_2", d.pos_2}};
}

// The selectors are tested in a fixed order and the first one set wins: tray, takeout, publisher,
// stacker2, and then the paged lists. AddDiscCommands lets only one of them through, so the order
// matters only to options filled in some other way. Each branch but the tray leaves a list, a
// result and the words for messages to the shared code below.
int RunDiscs(DiscOptions const& options)
{
    CQlrListDisk list;
    int result;
    std::string what;
    bool paged = false;
    if (options.tray) {
        // One place, one disc at most: an object, or null when it is empty.
        ST_DISK_INFO disc;
        result = DB_Disk::GetPrinterTrayDisk(disc);
        if (result == DAL_NO_DATA) {
            if (options.json)
                PrintJson(nullptr);
            else
                std::cout << "no disc on the printer tray\n";
            return kExitOk;
        }
        if (result != DAL_OK)
            return Report(result, Db::Main, "reading the disc on the printer tray");
        if (options.json) {
            PrintJson(DiscJson(disc));
        } else {
            std::cout << "On the printer tray: disc " << disc.seq_no << " of job " << disc.publish_job_id << ", state "
                      << Numbered(disc.disk_status, DiscStatusName(disc.disk_status)) << ", slot " << disc.pos_2
                      << "\n";
        }
        return kExitOk;
    } else if (options.takeout) {
        result = DB_Disk::GetListWaitForTakeOut(list);
        what = "discs waiting to be taken out";
    } else if (options.publisher >= 0) {
        result = DB_Disk::GetList(options.publisher, list);
        what = "discs of user " + std::to_string(options.publisher) + " waiting in stacker 2";
    } else if (options.stacker2) {
        result = DB_Disk::GetStacker2DiskInfo(list);
        what = "discs in stacker 2";
    } else {
        // The lists that can hold every disc come in pages, with one disc
        // more to tell whether more follow.
        int after[2];
        // Without --after both numbers come back as 0. With "1234:2" they are 1234 and 2; a bare
        // "1234" is refused because both parts are required.
        if (!AfterNumbers(options.page, 2, after)) {
            Error("--after must be a disc as JOB:DISC, such as 1234:2 (not '" + options.page.after + "')");
            return kExitUsage;
        }
        DAL_DISK_CON const con = options.stacker ? DAL_DISK_CON_STACKER : DAL_DISK_CON_ALL;
        result = DB_Disk::GetListPage(list, con, after[0], after[1], options.page.limit + 1);
        what = options.stacker ? "discs in the stackers" : "discs in the robot";
        paged = true;
    }
    // An empty list is an answer like any other.
    if (result == DAL_NO_DATA) {
        if (options.json)
            PrintJson(json::array());
        else
            std::cout << "no " << what << "\n";
        return kExitOk;
    }
    if (result != DAL_OK)
        return Report(result, Db::Main, "listing the " + what);
    json rows = json::array();
    Table table({"JOB>", "DISC>", "STATE", "PLACE", "SLOT>"});
    // With a limit of 100, a page of 101 rows means more follow and the last row is held back,
    // while exactly 100 rows end the list. The lists that are not paged are printed whole whatever
    // the limit, since `paged` stays false for them.
    bool const more = paged && list.GetCount() > options.page.limit;
    int const shown = more ? options.page.limit : list.GetCount();
    for (int i = 0; i < shown; ++i) {
        ST_DISK_INFO const& d = *list.Get(i);
        rows.push_back(DiscJson(d));
        table.Add({std::to_string(d.publish_job_id), std::to_string(d.seq_no),
            Numbered(d.disk_status, DiscStatusName(d.disk_status)), Numbered(d.pos_1, DiscPlaceName(d.pos_1)),
            std::to_string(d.pos_2)});
    }
    if (options.json)
        PrintJson(rows);
    else
        table.Print();
    // The key is that of the last row shown, not of the row held back, so the held back row opens
    // the next page. With a limit of 2 and the discs 7:1, 7:2 and 8:1, the note says --after 7:2.
    // The index shown - 1 is at least 0 here because `more` makes `shown` the limit, and --limit
    // accepts only positive numbers.
    if (more)
        NoteMore(options.page, "discs",
            std::to_string(list.Get(shown - 1)->publish_job_id) + ":" + std::to_string(list.Get(shown - 1)->seq_no));
    return kExitOk;
}

} // namespace

// Gives every disc without paging and prints nothing, leaving the failure to the caller. `out` is
// set only on success; with no discs it becomes an empty array, not null.
Outcome DiscListJson(json& out)
{
    CQlrListDisk list;
    int const result = DB_Disk::GetList(list, DAL_DISK_CON_ALL);
    if (result != DAL_OK && result != DAL_NO_DATA)
        return Failed(result, "listing the discs in the robot");
    json rows = json::array();
    // The test of the result in the loop condition keeps the list from being read after
    // DAL_NO_DATA.
    for (int i = 0; result == DAL_OK && i < list.GetCount(); ++i)
        rows.push_back(DiscJson(*list.Get(i)));
    out = std::move(rows);
    return Outcome();
}

void AddDiscCommands(CLI::App& app, Runner& run)
{
    // The parser writes into these options after this function has returned, so the callbacks hold
    // them by shared pointer. `run` is held by reference and must outlive the parsing.
    auto options = std::make_shared<DiscOptions>();
    CLI::App* discs = app.add_subcommand("discs", "List the discs inside the robot");
    auto* stacker = discs->add_flag("--stacker", options->stacker, "Only the discs in stacker 1 and 2");
    auto* stacker2 = discs->add_flag("--stacker2", options->stacker2, "The discs in stacker 2, highest slot first");
    auto* takeout = discs->add_flag("--takeout", options->takeout,
        "The discs of the jobs that wait for take-out, highest slot first");
    auto* tray = discs->add_flag("--tray", options->tray, "The disc on the printer tray");
    auto* publisher = discs
                          ->add_option("--publisher", options->publisher,
                              "The discs in stacker 2 of this user's jobs waiting for take-out")
                          ->check(NonNegative());
    // Every pair of these five is ruled out in both directions. The a != b test matters, because
    // an option that excludes itself could not be given at all. --json and the page and watch
    // options are left out of the list and so may join any of them.
    std::vector<CLI::Option*> all = {stacker, stacker2, takeout, tray, publisher};
    for (auto* a : all)
        for (auto* b : all)
            if (a != b)
                a->excludes(b);
    AddPageOptions(*discs, options->page,
        "All discs or --stacker: only the discs after this one, JOB:DISC (by job, then disc number)");
    discs->add_flag("--json", options->json, "Print JSON");
    AddWatchOptions(discs, options->watch, "the list", DAL_WATCH_DISCS);
    discs->callback([options, &run] {
        // Parsing only stores the work; the database is read when `run` is called. RunDiscs keeps
        // nothing between calls, so each repeat reads the list afresh.
        run = [options] { return Watched(options->watch, false, [options] { return RunDiscs(*options); }); };
    });
}

} // namespace qctl
