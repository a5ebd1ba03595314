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

// "main database (QUELLOR_DAL_MAIN)" and where the connection string came
// from, with its host, port, database and user; never its password.
std::string DescribeDb(Db db);

// With --json on the command line, every answer on standard output is JSON
// (null when one object asked for is not found) and failures are printed as
// JSON objects on standard error; main() sets this before parsing.
void SetJsonOutput(bool on);
bool JsonOutput();

// No library result: a failure of the tool's own (arguments, files).
int const kNoResult = -1000;

// The library result's name ("DAL_ERR_SQL").
char const* ResultName(int result);

// The failure report of --json: {"error": message, "result": the library
// result's name or null, "sqlstate": the server's SQLSTATE or null}. The one
// place that fills these fields.
json FailureReport(std::string const& message, int result);

// Prints a failure on standard error: "quellorctl: <message>", or with
// --json the failure report.
void Error(std::string const& message, int result = kNoResult);

// Reports a library result other than DAL_OK and returns the exit status:
// `doing` says what the tool was doing ("reading job 4"), `missing` what
// DAL_NO_DATA means here ("no job 4"). With --json, DAL_NO_DATA also prints
// null on standard output.
int Report(int result, Db db, std::string const& doing, std::string const& missing = std::string());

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

// Runs a file of SQL statements on the database, as one text through the
// session (psql meta-commands, the lines starting with a backslash, are
// skipped). Returns the exit status; on failure the message names the file
// and the server's error.
int LoadSqlFile(Db db, std::string const& path);

// Reads a whole file; false when it cannot be read.
bool ReadFile(std::string const& path, std::string& text);

// The parts of the demo and of the inspection commands that print jobs and
// status, shared by both.
int PrintJobTable(std::vector<int> const& ids, bool as_json, json* out);
int PrintDeviceStatus(int device_status_id, bool as_json);
int PrintMaintenance(int maintenance_id, bool as_json);

} // namespace qctl

#endif
