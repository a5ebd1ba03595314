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

// No library result: a failure of the tool's own (arguments, files).
int const kNoResult = -1000;

// The calling thread's failure report (DALGetLastError). Take it at once
// after the failed call: the next call of the library clears it.
Reason LastReason();

// The server's error for the last statement that failed on `session`
// (a session of the tool's own, which leaves no report).
Reason SessionReason(CDALSession& session);

// Prints a failure on standard error: "quellorctl: <message>" and, when
// there is a reason, the lines "  reason: <message> [SQLSTATE]",
// "  detail: ..." and "  hint: ..."; with --json the failure report.
void Error(std::string const& message, int result = kNoResult, Reason const& reason = Reason());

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
bool CheckArguments(CLI::App& app, int argc, char** argv, std::string& message);

// Option checks with their ranges in words.
CLI::Validator NonNegative(); // "must be 0 or more"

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

// A timestamp without its fractional seconds ("2024-05-01 12:30:05").
std::string ShortTime(char const* text);
// A text field that may be null.
std::string Text(char const* text);
// For JSON: a text field, null when the record holds none.
json TextJson(char const* text);
// For JSON: a timestamp field, null for SQL NULL (which the library reads
// as empty text).
json TimeJson(char const* text);

// Readable names.
std::string JobStatusName(int status, int ready_flag);
std::string DiscStatusName(int status);
std::string DiscPlaceName(int place);
std::string LoginResultName(int result);
std::string PanelEventName(int event_id);

// The queue selectors of `quellorctl jobs --queue`, by readable name.
struct QueueName {
    char const* name;
    int condition; // a DAL_JOB_CON value
    char const* meaning;
};
std::vector<QueueName> const& QueueNames();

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

} // namespace qctl

#endif
