// quellorctl history purge: letting the finished jobs of long ago go; and
// the page options the lists share.
#include <iostream>

#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

void AddPageOptions(CLI::App& command, PageOptions& page, char const* after_help)
{
    // The limit is checked while parsing, but --after is kept as text: its shape depends on the
    // list, one number for jobs and two for discs, and AfterNumbers reads it when the command
    // runs.
    command.add_option("--limit", page.limit, "At most this many rows (default 100)")->check(Positive());
    command.add_option("--after", page.after, after_help);
}

// Reads exactly `count` numbers separated by colons into `numbers`, which must have room for them.
// No text at all is valid and gives zeros. On false some numbers may already be filled in, so the
// caller must not use them.
bool AfterNumbers(PageOptions const& page, int count, int* numbers)
{
    for (int i = 0; i < count; ++i)
        numbers[i] = 0;
    if (page.after.empty())
        return true;
    std::string rest = page.after;
    for (int i = 0; i < count; ++i) {
        // The last part takes all that is left, so a colon too many lands in it and fails the
        // digit test: "1:2:3" read as two numbers leaves "2:3" as the second part.
        size_t const end = i + 1 < count ? rest.find(':') : rest.size();
        std::string const part = rest.substr(0, end);
        // The order of the tests matters. Empty or non-digit text would make stoll throw, and ten
        // digits at most always fit a long long. The last test then keeps the value within int for
        // stoi: "2147483647" passes and "2147483648" does not.
        if (part.empty() || part.size() > 10 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoll(part) > 2147483647LL)
            return false;
        numbers[i] = std::stoi(part);
        if (i + 1 < count) {
            // With no colon found, substr took the whole rest as one valid number, so the missing
            // part is noticed only here.
            if (end == std::string::npos)
                return false;
            rest = rest.substr(end + 1);
        }
    }
    return true;
}

void NoteMore(PageOptions const& page, char const* rows, std::string const& next)
{
    Note(std::to_string(page.limit) + " " + rows + " shown and more follow; --after " + next + " goes on from there");
}

namespace {

struct PurgeOptions {
    std::string before;
    int batch = DAL_PURGE_BATCH_DEFAULT;
    bool dry_run = false;
    bool json = false;
};

// The time is turned into UTC text once, and that same text goes to the database, the messages and
// the JSON answer.
int RunPurge(PurgeOptions const& o)
{
    std::string utc;
    if (!ParseTimeArgument(o.before, utc)) {
        Error("--before must be a time such as '2024-01-01', '2024-01-01 12:00' or '-365d' (not '" + o.before + "')");
        return kExitUsage;
    }
    unsigned long count = 0;
    // Both calls report through `count`: the jobs that would go, or those that went. The batch
    // size matters only to the real purge.
    int const result =
        o.dry_run ? DB_Job::GetPurgeCount(utc.c_str(), count) : DB_Job::PurgeHistory(utc.c_str(), o.batch, count);
    if (result != DAL_OK) {
        // The batches before a failing one stay purged: say how many.
        if (!o.dry_run && count > 0)
            Note(std::to_string(count) + " finished jobs were purged before the failure");
        return Report(result, Db::Main, "purging the finished jobs published before " + utc);
    }
    // The count has a different key in a dry run, so a reader of the JSON must look for
    // "would_purge" or "purged" according to "dry_run".
    if (o.json)
        PrintJson({{"before", utc}, {o.dry_run ? "would_purge" : "purged", count}, {"dry_run", o.dry_run}});
    else
        std::cout << (o.dry_run ? "would purge " : "purged ") << count << " finished job" << (count == 1 ? "" : "s")
                  << " published before " << utc << " UTC\n";
    return kExitOk;
}

} // namespace

void AddHistoryCommands(CLI::App& app, Runner& run)
{
    CLI::App* history = app.add_subcommand("history", "The job history: let old finished jobs go");
    // Plain `history` without a subcommand is refused by the parser.
    history->require_subcommand(1);
    auto purge = std::make_shared<PurgeOptions>();
    CLI::App* purge_cmd = history->add_subcommand("purge",
        "Delete the finished jobs published before a time, with their discs, descriptions and file rows");
    purge_cmd
        ->add_option("--before", purge->before,
            "Purge the jobs published before this time: 'YYYY-MM-DD[ HH:MM[:SS]]' in UTC (with --local in the local "
            "zone), or a time before now such as -365d")
        ->required();
    // The range is enforced while parsing, and RunPurge passes the number on without testing it
    // again.
    purge_cmd
        ->add_option("--batch", purge->batch,
            "Jobs deleted in each transaction (default " + std::to_string(DAL_PURGE_BATCH_DEFAULT) + ", at most " +
                std::to_string(DAL_PURGE_BATCH_MAX) + ")")
        ->check(CLI::Range(1, DAL_PURGE_BATCH_MAX));
    purge_cmd->add_flag("--dry-run", purge->dry_run, "Only count the jobs that would go");
    purge_cmd->add_flag("--json", purge->json, "Print JSON");
    purge_cmd->callback([purge, &run] { run = [purge] { return RunPurge(*purge); }; });
}

} // namespace qctl
