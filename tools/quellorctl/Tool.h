// quellorctl: shared pieces of the commands (exit codes, error messages,
// tables, JSON output, readable names).
#ifndef QUELLORCTL_TOOL_H
#define QUELLORCTL_TOOL_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

class CDALSession;
struct DAL_WATCH;
struct ST_LOG_CON;
struct ST_LOG_INFO;
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace qctl {

using json = nlohmann::ordered_json;

// Exit status of every command.
enum Exit {
    kExitOk = 0,
    kExitNotFound = 1, // nothing found, or a login refused
    kExitUsage = 2,    // bad arguments, or a refusal that an option lifts
    kExitDatabase = 3, // the database could not be reached or refused a statement
    kExitConflict = 4  // a setting changed after the given time
};

// The two databases of the library.
enum class Db { Main, Panel };

// Why a call failed: the library's failure report, or the server's error
// for a statement on a session of the tool's own. Empty (present false)
// when nothing was reported. Never holds a password or a statement's text.
struct Reason {
    bool present = false;
    std::string message;  // the library's, libpq's or the server's message
    std::string sqlstate; // empty when the server sent none
    std::string detail;
    std::string hint;
};

// The library's number of a database (DALGetConnectionInfo, DALOpenSession).
inline int Which(Db db) { return db == Db::Main ? 0 : 1; }
char const* DbWords(Db db); // "main database"

// "main database (environment variable QUELLOR_DAL_MAIN; host ..., port
// ..., database ..., user ...)": where the connection string comes from
// (DALGetConnectionInfo) and its host, port, database and user; never its
// password, nor a database name that is itself a connection string.
// "main database (no usable connection string)" when the configuration
// fails closed.
std::string DescribeDb(Db db);
// The same text from a source and target that ConnectionOf gave.
std::string DescribeDb(Db db, std::string const& source, std::string const& target);

// Where the connection string comes from and its target, as DescribeDb
// shows them; false (with the library's reason) when the configuration
// fails closed.
bool ConnectionOf(Db db, std::string& source, std::string& target, Reason& reason);

// With --json on the command line, every answer on standard output is JSON
// (null when one object asked for is not found) and failures are printed as
// JSON objects on standard error; main() sets this before parsing.
void SetJsonOutput(bool on);
bool JsonOutput();

// No library result: a failure of the tool's own (arguments, files).
int const kNoResult = -1000;

// The calling thread's failure report (DALGetLastError). Take it at once
// after the failed call: the next call of the library clears it.
Reason LastReason();

// The server's error for the last statement that failed on `session`
// (a session of the tool's own, which leaves no report).
Reason SessionReason(CDALSession& session);
// The same for a result of the tool's own statement on `conn`.
Reason ResultReason(PGresult const* result, PGconn* conn);

// Prints a failure on standard error: "quellorctl: <message>" and, when
// there is a reason, the lines "  reason: <message> [SQLSTATE]",
// "  detail: ..." and "  hint: ..."; with --json the failure report.
void Error(std::string const& message, int result = kNoResult, Reason const& reason = Reason());

// Prints a note that is no failure on standard error: "quellorctl:
// <message>", with --json the object {"note": message}.
void Note(std::string const& message);

// Reports a library result other than DAL_OK and returns the exit status:
// `doing` says what the tool was doing ("reading job 4"), `missing` what
// DAL_NO_DATA means here ("no job 4"). The reason is the library's report
// of the call that just failed. With --json, DAL_NO_DATA also prints null
// on standard output.
int Report(int result, Db db, std::string const& doing, std::string const& missing = std::string());
int Report(int result, Db db, std::string const& doing, std::string const& missing, Reason const& reason);

// Opens a session of the tool's own on the database with the library's
// connection string (DALOpenSession). Returns the exit status; on failure
// the message and the library's reason have been printed.
int OpenSession(Db db, CDALSession& session, std::string const& doing);

// Checks the words and options of the command line before CLI11 parses it,
// so that an unknown command or option is named with the closest known one
// ("unknown command 'jbos'; did you mean 'jobs'?"). False with `message`
// set when something is unknown.
// `command` is set to the deepest command named (the application itself
// when none is).
bool CheckArguments(CLI::App& app, int argc, char** argv, std::string& message, CLI::App*& command);

// Option checks with their ranges in words.
CLI::Validator NonNegative(); // "must be 0 or more", and a whole number
CLI::Validator Positive();    // "must be 1 or more", and a whole number
CLI::Validator Whole();       // "must be a whole number"
// One of `names`, else "no queue 'histroy'; did you mean 'history'?" (with
// `what` "queue"), or the list of them when none is close.
CLI::Validator OneOf(std::vector<std::string> const& names, std::string const& what);

// The update-time text that settings get prints: YYYY-MM-DD HH:MM:SS with
// an optional fraction of one to six digits.
bool IsUpdateTimeText(std::string const& text);

// The exit status that a library result maps to.
int ExitFor(int result);

// The command to run once the arguments have been parsed.
using Runner = std::function<int()>;

// Each group of commands adds its subcommands to the application; the
// callback of the chosen one stores what to run in `run`.
void AddInitCommand(CLI::App& app, Runner& run);
void AddCheckCommand(CLI::App& app, Runner& run);
void AddMigrateCommand(CLI::App& app, Runner& run);
void AddJobCommands(CLI::App& app, Runner& run);
void AddDiscCommands(CLI::App& app, Runner& run);
void AddStatusCommands(CLI::App& app, Runner& run);
void AddSettingCommands(CLI::App& app, Runner& run);
void AddUserCommands(CLI::App& app, Runner& run);
void AddPanelCommand(CLI::App& app, Runner& run);
void AddDemoCommand(CLI::App& app, Runner& run);
void AddLogCommands(CLI::App& app, Runner& run);
void AddHistoryCommands(CLI::App& app, Runner& run);

// A page of a list: at most `limit` rows after the row `after` names (a
// list's own key; 0 or empty for the first page).
struct PageOptions {
    int limit = 100;
    std::string after;
};
// Adds --limit and --after (`after_help` says what it names) to a list command.
void AddPageOptions(CLI::App& command, PageOptions& page, char const* after_help);
// The numbers of --after: `count` of them, separated by ':' ("1234", or
// "1234:2" for a disc); all 0 when it is empty. False (a usage error) when it
// is not so.
bool AfterNumbers(PageOptions const& page, int count, int* numbers);
// The note of a full page with more after it: `next` is what --after takes
// for the next page.
void NoteMore(PageOptions const& page, char const* rows, std::string const& next);

// An aligned text table for people.
class Table {
public:
    // A heading ending in '>' is a right-aligned (numeric) column; the '>' is
    // not printed.
    explicit Table(std::vector<std::string> headings);
    void Add(std::vector<std::string> row);
    bool Empty() const { return rows_.empty(); }
    // Prints the table on standard output, each line after `indent`.
    void Print(std::string const& indent = std::string()) const;

private:
    std::vector<std::string> headings_;
    std::vector<bool> right_;
    std::vector<std::vector<std::string>> rows_;
};

// Prints a JSON value on standard output.
void PrintJson(json const& value);

// Prints a heading line for a table.
void Heading(std::string const& title);

// Times as the tool shows them: the database's UTC text ("2024-05-01
// 12:30:05.123") without its fraction and with its zone ("2024-05-01
// 12:30:05 UTC"), or in the local zone after SetLocalTime(true) (--local):
// "2024-05-01 14:30:05 CEST". The empty text stays empty; a text of another
// form is shown as it is.
void SetLocalTime(bool on);
bool LocalTime();
std::string ShortTime(char const* text);
inline std::string ShortTime(std::string const& text) { return ShortTime(text.c_str()); }
// A time given on the command line, as the UTC text the database compares:
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" (also with 'T'), in UTC, or in the
// local zone after SetLocalTime(true); or a time before now, "-30s", "-10m",
// "-2h", "-1d". False when the text is none of these.
bool ParseTimeArgument(std::string const& text, std::string& utc);
// A text field that may be null.
std::string Text(char const* text);
// For JSON: a text field, null when the record holds none.
json TextJson(char const* text);
// For JSON: a timestamp field, null for SQL NULL (which the library reads
// as empty text).
json TimeJson(char const* text);

// Readable names, from the tables of Names.h; a number that a table lacks
// reads "state 13", "place 9", "result 12".
std::string JobStatusName(int status, int ready_flag);
std::string DiscStatusName(int status);
std::string DiscPlaceName(int place);
std::string LoginResultName(int result);
std::string PanelEventName(int event_id);
// A number with its name beside it, as tables show them: "7 finished".
std::string Numbered(int value, std::string const& name);

// The queue selectors of `quellorctl jobs --queue`, by readable name.
struct QueueName {
    char const* name;
    int condition; // a DAL_JOB_CON value
    char const* meaning;
};
std::vector<QueueName> const& QueueNames();

// The candidate that `word` probably means: the same word in another case,
// or one close enough to be a slip of the keyboard (or `word` is the start
// of it); else empty.
std::string Closest(std::string const& word, std::vector<std::string> const& candidates);
// "; did you mean 'X'?" for the closest candidate, or `otherwise`.
std::string DidYouMean(std::string const& word, std::vector<std::string> const& candidates,
    std::string const& otherwise = std::string());

// The command-line library's refusal in the tool's words: what was given
// wrong, for which command, and what would be right. `command` is the
// deepest command given (CheckArguments finds it).
std::string Reworded(CLI::ParseError const& error, CLI::App const* command);

// For the shell's completion (quellorctl __complete WORD...): prints the
// commands, options or queue names that can stand at the last word, one a
// line, from the same command tree that parses the line.
void Complete(CLI::App& app, std::vector<std::string> const& words);

// The short help printed when no command is given.
std::string ShortHelp(CLI::App& app);

// Asks on the terminal; true for an answer starting with y or Y. False when
// standard input is not a terminal (`asked` false then).
bool Confirm(std::string const& question, bool& asked);

// --watch and the options that go with it, added to a command by
// AddWatchOptions.
struct WatchOptions {
    bool watch = false;
    int retry_for = 30;      // seconds to keep retrying a lost connection
    unsigned int topics = 0; // the DAL_WATCH_ topics of the main database that the view shows
    bool verbose = false;    // --verbose: say how changes are waited for
};
// --watch, --retry-for and --verbose; `topics` are the view's (DAL_WATCH_JOBS...).
void AddWatchOptions(CLI::App* command, WatchOptions& options, char const* what, unsigned int topics);
// --verbose alone, for a command with a follow option of its own.
void AddVerboseOption(CLI::App* command, WatchOptions& options);

// Shows `view` (which prints on standard output and returns an exit
// status) once, or with --watch again whenever what it prints changes,
// until interrupted (exit 0). With `appending`, each run prints only what
// is new and everything it prints is shown (log tail --follow). When a run
// fails on the database (exit 3), a note says so and it is retried every
// second for retry_for seconds; then the exit status is 3. It waits on the
// library's change notifications for options.topics (a watch opened before
// the first run); where none can be had, a note says why and it looks again
// every second. With options.verbose a note says when it waits on them.
int Watched(WatchOptions const& options, bool appending, std::function<int()> const& view);

// A watch on the main database's `topics` for a view that follows changes,
// to be opened before the view's first read (a watch reports only changes
// committed while it is open). Null, with `why_not` saying why in words for
// a note, when no notification can be had: the watch cannot connect, or the
// schema is older than the first one that notifies (version 2). Close it
// with DALWatchClose.
DAL_WATCH* OpenChangeWatch(unsigned int topics, std::string& why_not);
// "jobs, discs": the topics in words.
std::string TopicWords(unsigned int topics);

// How WaitOnWatch ended.
enum class Woke {
    Changed,  // a topic changed
    Reopened, // the watch's connection was lost and is open again: anything may have changed
    TimedOut, // limit_ms passed
    Failed,   // the connection is gone and could not be had again (after the rest of a second)
    Stopped   // stop() turned true
};
// Waits on `watch` until a topic changes, `limit_ms` passes (negative: no
// limit) or `stop()` is true, which it asks at least every 200 ms. When
// the watch's connection cannot be had, it returns Failed once a second
// (or limit_ms, if shorter) has passed since the call, so that the caller
// retries as often as a poll would.
Woke WaitOnWatch(DAL_WATCH* watch, int limit_ms, std::function<bool()> const& stop);

// Runs `step` with what it prints on standard output and error dropped;
// its exit status.
int Quietly(std::function<int()> const& step);

// Where the schema files and the demo users file are: --schema-dir, else
// next to an installed binary (../share/quellor_dal), else the source tree
// of a build. Empty when not found.
std::string FindSchemaDir(std::string const& override_dir);
std::string FindDemoUsersFile();

// Runs a file of SQL statements on the database, as one text on a session
// of the tool's own (psql meta-commands, the lines starting with a
// backslash, are skipped). Returns the exit status; on failure the message
// names the file and the line, and the reason is the server's error (never
// the statement's text).
int LoadSqlFile(Db db, std::string const& path);
// The same on a session the caller opened (inside its transaction, if it
// began one).
int RunSqlFile(CDALSession& session, Db db, std::string const& path);

// Reads a whole file; false when it cannot be read.
bool ReadFile(std::string const& path, std::string& text);

// The parts of the demo and of the inspection commands that print jobs and
// status, shared by both.
int PrintJobTable(std::vector<int> const& ids, bool as_json, json* out);
int PrintDeviceStatus(int device_status_id, bool as_json);
int PrintMaintenance(int maintenance_id, bool as_json);

// How a builder of the JSON answers ended: DAL_OK, or the library result
// that stopped it with what it was doing, what DAL_NO_DATA means there and
// the library's reason (taken at once after the failed call).
struct Outcome {
    int result = 0; // DAL_OK
    std::string doing;
    std::string missing;
    Reason reason;
    bool Ok() const { return result == 0; }
};
// The outcome of a failed call; takes the calling thread's report.
Outcome Failed(int result, std::string doing, std::string missing = std::string());
// Report() of a failed outcome; kExitOk for DAL_OK.
int Report(Outcome const& outcome);
// The failure report of --json for an outcome.
json FailureJson(Outcome const& outcome);

// The JSON answers of the inspection commands, built without printing, so
// that `quellorctl serve` answers with the same shapes. Each fills `out`
// only when it returns an Ok() outcome. Safe to call from several threads.
Outcome JobCountsJson(json& out);                            // jobs --counts --json
Outcome JobListJson(std::string const& queue, json& out);    // jobs --queue NAME --json
Outcome JobRowsJson(std::vector<int> const& ids, json& out); // the rows of a job list
Outcome JobJson(int id, json& out);                          // job show ID --json
Outcome DiscListJson(json& out);                             // discs --json
Outcome DeviceStatusJson(int device_status_id, json& out);   // status ID --json
Outcome MaintenanceJson(int maintenance_id, json& out);      // maintenance ID --json
Outcome UserListJson(json& out);                             // users --json
// log list --json: the rows that `con` selects, at most `max_rows` (1 or
// more), oldest first; an empty array when none matches.
Outcome LogRowsJson(ST_LOG_CON const& con, int max_rows, json& out);
json LogRowJson(ST_LOG_INFO const& row); // one row of it

// Adds `quellorctl serve` when the tool is built with its web server.
void AddServeCommand(CLI::App& app, Runner& run);

} // namespace qctl

#endif
