// quellorctl log write|list|tail: the event log.
#include <iostream>
#include <memory>

#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

// Appends one entry to the event log, lists entries by filter, or shows its end and follows what
// comes. AddLogCommands binds each subcommand's flags to an options struct, and its callback
// stores in `run` a function that carries them out later. Reads fill a CQlrListLog under an
// ST_LOG_CON condition, and rows leave it as a table, as text lines or as JSON, where LogRowJson
// gives list and tail the same fields. The log ID is the thread between reads: list names the last
// one for going on, and tail keeps it between runs as the point to resume from.
struct WriteOptions {
    int type = 0;
    int event = 0;
    int detail = 0;
    int ext1 = 0;
    int ext2 = 0;
    std::string text;
};

// Returns an exit status: the one Report gives on failure, or kExitOk after echoing the three main
// numbers.
int RunWrite(WriteOptions const& o)
{
    // `o` is const, so a local copy supplies the writable characters that &text[0] hands over.
    // With no --text the string is empty and &text[0] still points at its terminating null, so the
    // call gets an empty string, not a null pointer.
    std::string text = o.text;
    int result = DB_Log::Write(static_cast<DAL_LOG_TYPE>(o.type), o.event, o.detail, o.ext1, o.ext2, &text[0]);
    if (result != DAL_OK)
        return Report(result, Db::Main, "writing to the event log");
    std::cout << "logged type " << o.type << ", event " << o.event << ", detail " << o.detail << "\n";
    return kExitOk;
}

// One row as a line, as tail and --follow print them.
std::string RowLine(ST_LOG_INFO const& r)
{
    std::string line = ShortTime(r.log_time) + "  #" + std::to_string(r.log_id) + "  type " +
        std::to_string(r.log_type) + "  event " + std::to_string(r.event_id) + "  detail " +
        std::to_string(r.detail_id);
    // Both numbers are printed when either is set, so their positions stay clear: 0 and 7 give
    // "ext 0 7", while 0 and 0 add nothing.
    if (r.ext_id1 != 0 || r.ext_id2 != 0)
        line += "  ext " + std::to_string(r.ext_id1) + " " + std::to_string(r.ext_id2);
    // The null test must come first, as building a std::string from a null pointer is undefined.
    if (r.ext_info != nullptr && *r.ext_info != '\0')
        line += "  " + std::string(r.ext_info);
    return line;
}

// `since` and `since_time` exclude each other on the command line. `by_event` is not a flag of its
// own; the list callback derives it from whether --event was given.
struct ListOptions {
    long long since = 0;
    std::string since_time; // as given
    int limit = 1000;
    int event = 0;
    bool by_event = false;
    bool json = false;
};

// The note of a list that the limit cut short.
void LimitNote(int limit, long long last_id)
{
    Note("the first " + std::to_string(limit) + " entries; --since " + std::to_string(last_id) + " goes on from there");
}

// Reads the rows that `con` selects; DAL_NO_DATA is an empty list.
int Read(ST_LOG_CON const& con, int limit, CQlrListLog& list, std::string const& doing)
{
    // DAL_OK passes through Report as well, and callers go on only when the status is kExitOk. An
    // empty log therefore has to be recognised by the list being empty, not by the status.
    int const result = DB_Log::GetList(con, limit, list);
    return result == DAL_NO_DATA ? kExitOk : Report(result, Db::Main, doing);
}

// Builds one condition for both output forms. The JSON form reads through LogRowsJson, the table
// form through Read, and each ends with the same limit check.
int RunList(ListOptions const& o)
{
    ST_LOG_CON con{};
    con.after_log_id = o.since;
    // Declared outside the block below because con.since_time points into its buffer; it must stay
    // alive and unchanged until the rows have been read.
    std::string utc;
    if (!o.since_time.empty()) {
        if (!ParseTimeArgument(o.since_time, utc)) {
            Error("--since-time must be a time such as '2026-12-25 21:02', '2026-12-25' or '-2h' (not '" +
                o.since_time + "')");
            return kExitUsage;
        }
        con.since_time = utc.c_str();
    }
    con.event_id = o.event;
    // Event 0 is a valid number to ask for, so the filter is switched on by this flag and not by a
    // nonzero event_id.
    con.by_event = o.by_event;
    if (o.json) {
        json rows;
        Outcome const outcome = LogRowsJson(con, o.limit, rows);
        if (!outcome.Ok())
            return Report(outcome);
        PrintJson(rows);
        // A full result is taken as possibly cut short: with a limit of 1000 and exactly 1000 rows
        // the note appears even if nothing follows. The limit is checked to be positive, so a
        // match here means rows.back() exists.
        if (static_cast<int>(rows.size()) == o.limit)
            LimitNote(o.limit, rows.back()["log_id"].get<long long>());
        return kExitOk;
    }
    CQlrListLog list;
    int const status = Read(con, o.limit, list, "reading the event log");
    if (status != kExitOk)
        return status;
    if (list.IsEmpty()) {
        // The wording tells an empty log from filters that matched nothing; since_time is non-null
        // here only if --since-time was given.
        std::cout << "no entries in the event log" << (o.since || con.since_time || o.by_event ? " that match" : "")
                  << "\n";
    } else {
        Table table({"ID>", "TIME", "TYPE>", "EVENT>", "DETAIL>", "EXT1>", "EXT2>", "TEXT"});
        for (int i = 0; i < list.GetCount(); ++i) {
            ST_LOG_INFO const& r = *list.Get(i);
            table.Add({std::to_string(r.log_id), ShortTime(r.log_time), std::to_string(r.log_type),
                std::to_string(r.event_id), std::to_string(r.detail_id), std::to_string(r.ext_id1),
                std::to_string(r.ext_id2), Text(r.ext_info)});
        }
        table.Print();
    }
    // An empty list has count 0 and cannot equal the positive limit, so Get is not reached with
    // index -1.
    if (list.GetCount() == o.limit)
        LimitNote(o.limit, list.Get(list.GetCount() - 1)->log_id);
    return kExitOk;
}

// `follow` serves a plain tail too: its `watch` member chooses between one JSON array and one
// object a line.
struct TailOptions {
    int lines = 10;
    bool json = false;
    WatchOptions follow; // --follow is its watch
};

// The last rows, then (with --follow) the rows that come after them.
int RunTail(TailOptions const& o)
{
    // Shared by the runs of the view: the last row shown.
    auto last_id = std::make_shared<long long>(0);
    // Becomes true only after a first read succeeded, so a run that fails before that is repeated
    // as a first run and still shows the old lines.
    auto started = std::make_shared<bool>(false);
    // The options are copied in, while the two pointers let a const lambda change its state and
    // let copies of the view share it.
    auto view = [o, last_id, started]() -> int {
        ST_LOG_CON con{};
        CQlrListLog list;
        if (!*started) {
            con.last = true;
            if (o.lines > 0) {
                int const status = Read(con, o.lines, list, "reading the end of the event log");
                if (status != kExitOk)
                    return status;
            } else {
                // -n 0: nothing old, only what comes.
                int const status = Read(con, 1, list, "reading the end of the event log");
                if (status != kExitOk)
                    return status;
                if (!list.IsEmpty())
                    *last_id = list.Get(0)->log_id;
                // Emptied so that the print loop below does not show the row that only served as
                // the starting point.
                list.RemoveAll();
            }
        } else {
            con.after_log_id = *last_id;
            // A run takes at most 1000 rows. As last_id moves only as far as the rows printed, a
            // later run starts with the remainder.
            int const status = Read(con, 1000, list, "reading the new entries of the event log");
            if (status != kExitOk)
                return status;
        }
        *started = true;
        // An explicit array, so that an empty log prints as [] and not as null.
        json rows = json::array();
        // Each row overwrites last_id, so the rows must come in ascending ID for the last one to
        // be the right point to resume from.
        for (int i = 0; i < list.GetCount(); ++i) {
            ST_LOG_INFO const& r = *list.Get(i);
            *last_id = r.log_id;
            if (!o.json)
                std::cout << RowLine(r) << "\n";
            else if (o.follow.watch) // JSON lines: one object a line, as they come
                std::cout << LogRowJson(r).dump() << "\n";
            else
                rows.push_back(LogRowJson(r));
        }
        if (o.json && !o.follow.watch)
            PrintJson(rows);
        // Output to a pipe or file is buffered in blocks; without the flush, followed entries
        // could sit unseen until the buffer fills.
        std::cout.flush();
        return kExitOk;
    };
    return Watched(o.follow, true, view);
}

} // namespace

// RunList reads "log_id" back from the last row for its limit note, so that key must keep its name
// and stay a number.
json LogRowJson(ST_LOG_INFO const& r)
{
    return {{"log_id", r.log_id}, {"log_time", TimeJson(r.log_time)}, {"log_type", r.log_type},
        {"event_id", r.event_id}, {"detail_id", r.detail_id}, {"ext_id1", r.ext_id1}, {"ext_id2", r.ext_id2},
        {"ext_info", TextJson(r.ext_info)}};
}

// Leaves `out` untouched on failure. DAL_NO_DATA counts as success and gives an empty array.
Outcome LogRowsJson(ST_LOG_CON const& con, int max_rows, json& out)
{
    CQlrListLog list;
    int const result = DB_Log::GetList(con, max_rows, list);
    if (result != DAL_OK && result != DAL_NO_DATA)
        return Failed(result, "reading the event log");
    out = json::array();
    for (int i = 0; i < list.GetCount(); ++i)
        out.push_back(LogRowJson(*list.Get(i)));
    return Outcome();
}

// Parsing happens after this function has returned, so the options live in shared pointers that
// the callbacks hold. `run` is captured by reference and must outlive the parsing.
void AddLogCommands(CLI::App& app, Runner& run)
{
    CLI::App* log = app.add_subcommand("log", "Read and write the event log");
    log->require_subcommand(1);

    auto entry = std::make_shared<WriteOptions>();
    CLI::App* write = log->add_subcommand("write", "Append one entry to the event log");
    write->add_option("TYPE", entry->type, "Kind of entry (a number of the server's programs)")
        ->required()
        ->check(Whole());
    write->add_option("EVENT", entry->event, "Event number")->required()->check(Whole());
    write->add_option("DETAIL", entry->detail, "Detail number")->required()->check(Whole());
    write->add_option("--ext1", entry->ext1, "First further number")->check(Whole());
    write->add_option("--ext2", entry->ext2, "Second further number")->check(Whole());
    write->add_option("--text", entry->text, "Free text");
    // The outer lambda runs during parsing and only stores the inner one, which owns a share of
    // the options and does the writing when called.
    write->callback([entry, &run] { run = [entry] { return RunWrite(*entry); }; });

    auto list = std::make_shared<ListOptions>();
    CLI::App* list_cmd = log->add_subcommand("list", "List the entries of the event log, oldest first");
    CLI::Option* since =
        list_cmd->add_option("--since,--after", list->since, "Only the entries after the one with this ID")
            ->check(NonNegative());
    CLI::Option* since_time = list_cmd->add_option("--since-time", list->since_time,
        "Only the entries written at or after this time: 'YYYY-MM-DD[ HH:MM[:SS]]' in UTC (with --local in the "
        "local zone), or a time before now such as -30m, -2h, -1d");
    since->excludes(since_time);
    list_cmd->add_option("--limit", list->limit, "At most this many entries (default 1000)")->check(Positive());
    CLI::Option* event =
        list_cmd->add_option("--event", list->event, "Only the entries of this event number")->check(Whole());
    list_cmd->add_flag("--json", list->json, "Print JSON");
    list_cmd->callback([list, event, &run] {
        // The count is known only after parsing, hence the work in the callback. "--event 0" gives
        // count 1 and filters on 0; without the option the event is 0 too, but the count is 0 and
        // no filter applies.
        list->by_event = event->count() > 0;
        run = [list] { return RunList(*list); };
    });

    auto tail = std::make_shared<TailOptions>();
    CLI::App* tail_cmd = log->add_subcommand("tail", "Show the last entries of the event log, and follow it");
    tail_cmd->add_option("-n,--lines", tail->lines, "How many of the last entries (default 10)")->check(NonNegative());
    tail->follow.topics = DAL_WATCH_LOG;
    tail_cmd->add_flag("--follow,-f", tail->follow.watch, "Then print each new entry as it comes, until Ctrl-C");
    tail_cmd
        ->add_option("--retry-for", tail->follow.retry_for,
            "With --follow: seconds to keep retrying a lost connection before giving up with exit 3 (default 30)")
        ->check(NonNegative());
    AddVerboseOption(tail_cmd, tail->follow);
    tail_cmd->add_flag("--json", tail->json, "Print JSON (with --follow one object a line)");
    tail_cmd->callback([tail, &run] { run = [tail] { return RunTail(*tail); }; });
}

} // namespace qctl
