// quellorctl check: the configuration as the library resolves it, and
// whether both databases hold everything the library uses.
#include <iostream>
#include <string>
#include <vector>

#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

// What the check found on one database.
struct Finding {
    // The three flags mark stages passed in order: configured, connects, queried. A later one is
    // true only if those before it are, and fields filled by a later stage keep their defaults
    // when the check stops early.
    Db db = Db::Main;
    bool configured = false; // a connection string was found
    bool connects = false;
    bool queried = false; // every statement of the check ran
    std::string source, target;
    DAL_SCHEMA_REPORT schema;
    Reason reason; // why it could not be checked

    bool Reachable() const { return configured && connects && queried; }
    // An empty problem list is not enough, since a database that was never reached has one too.
    bool Right() const { return Reachable() && schema.problems.empty(); }
    bool Has(std::string const& object) const
    {
        // Compares whole object names, so a problem filed under a longer or qualified name does
        // not count.
        for (auto const& p : schema.problems)
            if (p.object == object)
                return true;
        return false;
    }
};

Finding CheckDatabase(Db db)
{
    Finding finding;
    finding.db = db;
    // Fills source and target, or the reason when there is no usable string. In that case the
    // library is not asked to check the schema, and the remaining flags stay false.
    finding.configured = ConnectionOf(db, finding.source, finding.target, finding.reason);
    if (!finding.configured)
        return finding;
    int const result = DALCheckSchema(Which(db), finding.schema);
    if (result != DAL_OK)
        finding.reason = LastReason();
    // An SQL error counts as connected: the server was reached but a statement failed. Other
    // failures count as not connecting. This distinction decides the wording in Line and RunCheck.
    finding.connects = result == DAL_OK || result == DAL_ERR_SQL;
    finding.queried = result == DAL_OK;
    return finding;
}

// "publish_job position 3: ...", the first problem of each table and how
// many more there are.
std::string Problems(Finding const& f)
{
    std::string out;
    auto const& problems = f.schema.problems;
    // Each pass handles one run of neighbouring problems with the same object and then jumps past
    // it, which is why the loop has no increment. Three problems of `jobs` and one of `users` give
    // the first of `jobs` with "(and 2 more)", then the one of `users`.
    for (std::size_t i = 0; i < problems.size();) {
        std::string const& object = problems[i].object;
        std::size_t more = 0;
        std::size_t j = i + 1;
        for (; j < problems.size() && problems[j].object == object; ++j)
            ++more;
        out += (out.empty() ? "" : "; ") + object + " " + problems[i].problem;
        if (more > 0)
            out += " (and " + std::to_string(more) + " more)";
        i = j;
    }
    return out;
}

// Builds the line stage by stage and returns at the first one that failed, so that it shows only
// what was really found out. The order of the tests follows the flags of Finding.
std::string Line(Finding const& f)
{
    std::string line = std::string(DbWords(f.db)) + (f.Right() ? " ok: " : " NOT OK: ");
    if (!f.configured)
        return line + "no usable connection string";
    line += "from " + f.source + " (" + f.target + "); ";
    if (!f.connects)
        return line + "does not connect";
    line += "connects; server " + f.schema.server_version;
    // DateStyle decides for both session settings; when it was not obtained, the time zone is left
    // out as well.
    if (!f.schema.datestyle.empty())
        line += "; DateStyle " + f.schema.datestyle + ", TimeZone " + f.schema.timezone;
    if (!f.queried)
        return line + "; the check's statements failed";
    if (f.schema.problems.empty())
        return line + "; " + std::to_string(f.schema.checked) + " tables, views, sequences, functions, " +
            "triggers and extensions as the library uses them; schema version " +
            std::to_string(f.schema.schema_version);
    return line + "; " + Problems(f);
}

json Json(Finding const& f)
{
    // Gives null for what is not known, so that a reader of the JSON can tell it from an empty
    // text.
    auto text = [](std::string const& s, bool known) { return known ? json(s) : json(nullptr); };
    json problems = json::array();
    for (auto const& p : f.schema.problems)
        problems.push_back({{"object", p.object}, {"problem", p.problem}});
    json out = {{"ok", f.Right()}, {"source", text(f.source, f.configured)}, {"target", text(f.target, f.configured)},
        {"connects", f.connects}, {"server_version", text(f.schema.server_version, f.connects)},
        {"datestyle", text(f.schema.datestyle, !f.schema.datestyle.empty())},
        {"timezone", text(f.schema.timezone, !f.schema.timezone.empty())}, {"schema_checked", f.queried},
        {"checked", f.schema.checked}, {"problems", problems},
        {"schema_version", f.queried ? json(f.schema.schema_version) : json(nullptr)},
        {"schema_version_expected", f.queried ? json(f.schema.schema_version_expected) : json(nullptr)}};
    // Only the main database gets this key. It is true only if the check ran and listed no problem
    // for that object, so an unchecked database yields false.
    if (f.db == Db::Main)
        out["quellor_login"] = f.queried && !f.Has("quellor_login");
    out["reason"] = f.reason.present ? json(f.reason.message) : json(nullptr);
    out["sqlstate"] = f.reason.sqlstate.empty() ? json(nullptr) : json(f.reason.sqlstate);
    return out;
}

json Json(DAL_CONFIG_REPORT const& c)
{
    json settings = json::array();
    // A setting without a value or source appears with null instead of being dropped, so the list
    // of names stays complete.
    for (auto const& s : c.settings)
        settings.push_back({{"name", s.name}, {"value", s.value.empty() ? json(nullptr) : json(s.value)},
            {"source", s.source.empty() ? json(nullptr) : json(s.source)}});
    return {{"file", c.file}, {"file_read", c.file_read}, {"settings", settings}, {"warnings", c.warnings},
        {"errors", c.errors}};
}

// "configuration: file /etc/quellor/dal.conf (read)", then one line per
// setting with its source, then every warning and error.
void PrintConfiguration(DAL_CONFIG_REPORT const& c)
{
    std::cout << "configuration: file " << c.file << (c.file_read ? " (read)" : " (not present)") << '\n';
    for (auto const& s : c.settings) {
        std::cout << "  " << s.name << " = ";
        // "(none)" needs both to be empty. A setting that some source made empty still shows that
        // source, which tells the reader where to look.
        if (s.value.empty() && s.source.empty())
            std::cout << "(none)\n";
        else
            std::cout << s.value << "   (" << s.source << ")\n";
    }
    for (auto const& w : c.warnings)
        std::cout << "  warning: " << w << '\n';
    for (auto const& e : c.errors)
        std::cout << "  error: " << e << '\n';
}

// Gathers everything first, then prints the findings on standard output and the failures on
// standard error, and last derives the exit status. A failure on one database does not keep the
// other from being checked.
int RunCheck(bool as_json)
{
    DAL_CONFIG_REPORT config;
    if (DALGetConfigReport(config) != DAL_OK) {
        Error("the configuration could not be read", DAL_ERR_MEMORY, LastReason());
        return kExitDatabase;
    }
    bool const config_errors = !config.errors.empty();
    // The order matters: the JSON below takes index 0 as main and index 1 as panel.
    std::vector<Finding> findings = {CheckDatabase(Db::Main), CheckDatabase(Db::Panel)};
    bool unreachable = false, wrong = false;
    for (auto const& f : findings) {
        unreachable = unreachable || !f.Reachable();
        wrong = wrong || !f.schema.problems.empty();
    }
    if (as_json) {
        PrintJson({{"ok", !config_errors && !unreachable && !wrong}, {"configuration", Json(config)},
            {"main", Json(findings[0])}, {"panel", Json(findings[1])}});
    } else {
        PrintConfiguration(config);
        for (auto const& f : findings)
            std::cout << Line(f) << '\n';
        // Sends the findings out before the errors that follow on standard error, so they appear
        // in this order when both streams go to the same place.
        std::cout.flush();
    }
    // A database that could not be checked is a failure of its own, with
    // the reason, on standard error.
    for (auto const& f : findings) {
        if (f.Reachable())
            continue;
        // Names the earliest stage that failed. The later flags are false as well by then, so
        // testing them first would give the wrong cause.
        std::string const what = !f.configured ? "has no usable connection string"
            : !f.connects                      ? "does not connect"
                                               : "refused a statement of the check";
        // Source and target are used only when a connection string was found; otherwise the
        // database's plain name has to do.
        std::string const who = f.configured ? DescribeDb(f.db, f.source, f.target) : DbWords(f.db);
        Error("the " + who + " " + what, !f.connects ? DAL_ERR_CONNECT : DAL_ERR_SQL, f.reason);
    }
    // A configuration that is wrong is a finding like a schema that differs.
    if (config_errors)
        return kExitNotFound;
    return unreachable ? kExitDatabase : wrong ? kExitNotFound : kExitOk;
}

} // namespace

void AddCheckCommand(CLI::App& app, Runner& run)
{
    // The flag is shared because the parser writes it after this function has returned; a local
    // variable would be gone by then.
    auto as_json = std::make_shared<bool>(false);
    CLI::App* check = app.add_subcommand("check",
        "Show the configuration and check that both databases are as the library needs them");
    // The exit statuses described here have to stay in step with what RunCheck returns.
    check->footer(
        "First the configuration: each effective setting (both connection strings with their passwords "
        "as ***, pool, pool_idle, timeout, and the watches' strings watch_main, watch_panel) with its source (environment variable, file and line, "
        "built-in default), then every configuration warning and error. Then one line for each database: "
        "where its connection string comes from, whether it connects, the server version, the session's "
        "DateStyle and TimeZone, whether every table, view, sequence, function, trigger and extension the "
        "library uses is there as the library uses it, and the schema version (older than the library's: "
        "run quellorctl migrate).\n"
        "Exit status: 0 all is right, 1 the configuration has an error or something in a schema is not as "
        "the library uses it, 3 a database does not connect or refused the check's statements.");
    check->add_flag("--json", *as_json, "Print the findings as JSON");
    // The callback only stores the action in `run`, and the check starts when the caller invokes
    // it. `run` is held by reference and must outlive the parsing, while the flag is read only
    // when the action runs.
    check->callback([as_json, &run] { run = [as_json] { return RunCheck(*as_json); }; });
}

} // namespace qctl
