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

// Prints "quellorctl: <message>" on standard error.
void Error(std::string const& message);

// Reports a library result other than DAL_OK and returns the exit status:
// `doing` says what the tool was doing ("reading job 4"), `missing` what
// DAL_NO_DATA means here ("no job 4").
int Report(int result, Db db, std::string const& doing, std::string const& missing = std::string());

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
