// quellorctl check: whether both databases are as the library needs them.
#include <iostream>
#include <string>
#include <vector>

#include "Tool.h"
#include "internal/ColumnCheck.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

namespace cols = qdal::columns;

// What the check found on one database.
struct Finding {
    Db db = Db::Main;
    bool configured = false; // a connection string was found
    bool connects = false;
    bool queried = false; // every statement of the check ran
    std::string source, target;
    std::string server_version, datestyle, timezone;
    std::vector<std::pair<std::string, std::string>> problems; // table (or object), what is wrong
    std::size_t tables = 0;
    std::string pgcrypto; // its version; empty when missing
    bool login_function = false;
    int schema_version = -1; // the database's (DALGetSchemaVersion); -1 when not read
    int schema_expected = 0; // the library's
    Reason reason;           // why it could not be checked

    bool Reachable() const { return configured && connects && queried; }
    bool Right() const { return Reachable() && problems.empty(); }
};

bool IsPinned(std::string const& datestyle, std::string const& timezone)
{
    return datestyle == "ISO, YMD" && (timezone == "UTC" || timezone == "Etc/UTC");
}

// Column 0 of row 0 of a one-value statement; false (with the server's
// reason in `finding`) when the statement fails.
bool Value(CDALSession& session, char const* statement, std::string& value, Finding& finding)
{
    int rows = 0;
    int const result = session.ExecSelect(statement, rows);
    if (result == DAL_ERR_SQL) {
        finding.reason = SessionReason(session);
        return false;
    }
    value = result == DAL_OK ? session.GetCharValue(0, 0) : "";
    return true;
}

// The tables and views of the list that the session's search path finds.
bool VisibleTables(CDALSession& session, cols::Table const* tables, std::size_t count, std::vector<std::string>& found,
    Finding& finding)
{
    // The names are the library's own (Columns.h), plain lower-case words.
    std::string statement = "SELECT c.relname FROM pg_catalog.pg_class c WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f') "
                            "AND pg_catalog.pg_table_is_visible(c.oid) AND c.relname IN (";
    for (std::size_t i = 0; i < count; ++i)
        statement += std::string(i == 0 ? "'" : ", '") + tables[i].name + "'";
    statement += ");";
    int rows = 0;
    int const result = session.ExecSelect(statement.c_str(), rows);
    if (result == DAL_ERR_SQL) {
        finding.reason = SessionReason(session);
        return false;
    }
    for (int row = 0; row < rows; ++row)
        found.push_back(session.GetCharValue(row, 0));
    return true;
}

bool CheckTables(CDALSession& session, cols::Table const* tables, std::size_t count, Finding& finding)
{
    std::vector<std::string> visible;
    if (!VisibleTables(session, tables, count, visible, finding))
        return false;
    finding.tables = count;
    for (std::size_t i = 0; i < count; ++i) {
        cols::Table const& table = tables[i];
        bool present = false;
        for (auto const& name : visible)
            present = present || name == table.name;
        if (!present) {
            finding.problems.emplace_back(table.name, "missing");
            continue;
        }
        std::string const statement = std::string("SELECT * FROM ") + table.name + " LIMIT 0;";
        if (!session.Exec(statement.c_str())) {
            finding.reason = SessionReason(session);
            return false;
        }
        for (auto const& problem : cols::CompareColumns(table, session.Result()))
            finding.problems.emplace_back(table.name, problem);
    }
    return true;
}

bool CheckMainObjects(CDALSession& session, Finding& finding)
{
    if (!Value(session, "SELECT extversion FROM pg_catalog.pg_extension WHERE extname = 'pgcrypto';", finding.pgcrypto,
            finding))
        return false;
    if (finding.pgcrypto.empty())
        finding.problems.emplace_back("pgcrypto", "the extension is not installed");
    // The login reads column 0 of "SELECT * FROM quellor_login(...)" as an integer.
    std::string type;
    if (!Value(session,
            "SELECT p.prorettype FROM pg_catalog.pg_proc p "
            "WHERE p.oid = pg_catalog.to_regprocedure('quellor_login(integer,text,text)');",
            type, finding))
        return false;
    finding.login_function = !type.empty();
    if (!finding.login_function)
        finding.problems.emplace_back("quellor_login", "no function quellor_login(integer, text, text)");
    else if (!cols::Accepts(cols::Kind::Int, static_cast<unsigned>(std::stoul(type))))
        finding.problems.emplace_back("quellor_login",
            "returns " + cols::TypeName(static_cast<unsigned>(std::stoul(type))) + ", the library reads an integer");
    return true;
}

Finding CheckDatabase(Db db)
{
    Finding finding;
    finding.db = db;
    finding.configured = ConnectionOf(db, finding.source, finding.target, finding.reason);
    if (!finding.configured)
        return finding;
    CDALSession session;
    if (DALOpenSession(Which(db), session) != DAL_OK) {
        finding.reason = LastReason();
        return finding;
    }
    finding.connects = true;
    // As the library's own sessions see them: DALOpenSession pins both.
    if (!Value(session, "SHOW server_version;", finding.server_version, finding) ||
        !Value(session, "SHOW DateStyle;", finding.datestyle, finding) ||
        !Value(session, "SHOW TimeZone;", finding.timezone, finding))
        return finding;
    if (!IsPinned(finding.datestyle, finding.timezone))
        finding.problems.emplace_back("session",
            "DateStyle " + finding.datestyle + ", TimeZone " + finding.timezone +
                " (the library needs ISO, YMD and UTC)");
    bool const ok = db == Db::Main ? CheckTables(session, cols::kMainTables, std::size(cols::kMainTables), finding) &&
            CheckMainObjects(session, finding)
                                   : CheckTables(session, cols::kPanelTables, std::size(cols::kPanelTables), finding);
    finding.queried = ok;
    if (ok) {
        if (DALGetSchemaVersion(Which(db), &finding.schema_version, &finding.schema_expected) != DAL_OK) {
            finding.reason = LastReason();
            finding.queried = false;
        } else if (finding.schema_version < finding.schema_expected) {
            finding.problems.emplace_back("schema version",
                std::to_string(finding.schema_version) + ", the library's is " +
                    std::to_string(finding.schema_expected) + ": run quellorctl migrate");
        }
    }
    return finding;
}

// "publish_job position 3: ...", the first problem of each table and how
// many more there are.
std::string Problems(Finding const& f)
{
    std::string out;
    for (std::size_t i = 0; i < f.problems.size();) {
        std::string const& table = f.problems[i].first;
        std::size_t more = 0;
        std::size_t j = i + 1;
        for (; j < f.problems.size() && f.problems[j].first == table; ++j)
            ++more;
        out += (out.empty() ? "" : "; ") + table + " " + f.problems[i].second;
        if (more > 0)
            out += " (and " + std::to_string(more) + " more)";
        i = j;
    }
    return out;
}

std::string Line(Finding const& f)
{
    std::string line = std::string(DbWords(f.db)) + (f.Right() ? " ok: " : " NOT OK: ");
    if (!f.configured)
        return line + "no usable connection string";
    line += "from " + f.source + " (" + f.target + "); ";
    if (!f.connects)
        return line + "does not connect";
    line += "connects; server " + f.server_version;
    if (!f.datestyle.empty())
        line += "; DateStyle " + f.datestyle + ", TimeZone " + f.timezone;
    if (!f.queried)
        return line + "; the check's statements failed";
    if (f.problems.empty()) {
        line += "; " + std::to_string(f.tables) + " tables as the library reads them; schema version " +
            std::to_string(f.schema_version);
        if (f.db == Db::Main)
            line += "; pgcrypto " + f.pgcrypto + "; quellor_login";
        return line;
    }
    return line + "; " + Problems(f);
}

json Json(Finding const& f)
{
    auto text = [](std::string const& s, bool known) { return known ? json(s) : json(nullptr); };
    json problems = json::array();
    for (auto const& p : f.problems)
        problems.push_back({{"object", p.first}, {"problem", p.second}});
    json out = {{"ok", f.Right()}, {"source", text(f.source, f.configured)}, {"target", text(f.target, f.configured)},
        {"connects", f.connects}, {"server_version", text(f.server_version, f.connects)},
        {"datestyle", text(f.datestyle, !f.datestyle.empty())}, {"timezone", text(f.timezone, !f.timezone.empty())},
        {"schema_checked", f.queried}, {"problems", problems},
        {"schema_version", f.schema_version >= 0 ? json(f.schema_version) : json(nullptr)},
        {"schema_version_expected", f.schema_expected > 0 ? json(f.schema_expected) : json(nullptr)}};
    if (f.db == Db::Main) {
        out["pgcrypto"] = text(f.pgcrypto, !f.pgcrypto.empty());
        out["quellor_login"] = f.login_function;
    }
    out["reason"] = f.reason.present ? json(f.reason.message) : json(nullptr);
    out["sqlstate"] = f.reason.sqlstate.empty() ? json(nullptr) : json(f.reason.sqlstate);
    return out;
}

int RunCheck(bool as_json)
{
    std::vector<Finding> findings = {CheckDatabase(Db::Main), CheckDatabase(Db::Panel)};
    bool unreachable = false, wrong = false;
    for (auto const& f : findings) {
        unreachable = unreachable || !f.Reachable();
        wrong = wrong || !f.problems.empty();
    }
    if (as_json) {
        PrintJson({{"ok", !unreachable && !wrong}, {"main", Json(findings[0])}, {"panel", Json(findings[1])}});
    } else {
        for (auto const& f : findings)
            std::cout << Line(f) << '\n';
        std::cout.flush();
    }
    // A database that could not be checked is a failure of its own, with
    // the reason, on standard error.
    for (auto const& f : findings) {
        if (f.Reachable())
            continue;
        std::string const what = !f.configured ? "has no usable connection string"
            : !f.connects                      ? "does not connect"
                                               : "refused a statement of the check";
        std::string const who = f.configured ? DescribeDb(f.db, f.source, f.target) : DbWords(f.db);
        Error("the " + who + " " + what, !f.connects ? DAL_ERR_CONNECT : DAL_ERR_SQL, f.reason);
    }
    return unreachable ? kExitDatabase : wrong ? kExitNotFound : kExitOk;
}

} // namespace

void AddCheckCommand(CLI::App& app, Runner& run)
{
    auto as_json = std::make_shared<bool>(false);
    CLI::App* check = app.add_subcommand("check", "Check that both databases are as the library needs them");
    check->footer("One line for each database: where its connection string comes from, whether it connects, the "
                  "server version, the session's DateStyle and TimeZone, whether the tables and views have the "
                  "columns the library reads at each position, and (main database) the extension pgcrypto and "
                  "the function quellor_login.\n"
                  "Exit status: 0 both databases are right, 1 something in a schema is not as the library reads it, "
                  "3 a database has no usable connection string, does not connect or refused the check's statements.");
    check->add_flag("--json", *as_json, "Print the findings as JSON");
    check->callback([as_json, &run] { run = [as_json] { return RunCheck(*as_json); }; });
}

} // namespace qctl
