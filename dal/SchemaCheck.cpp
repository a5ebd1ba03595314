// Whether a database holds everything the library uses, as it uses it.
#include "internal/SchemaCheck.h"

#include <iterator>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "internal/ColumnCheck.h"
#include "internal/Frame.h"

namespace qdal {

namespace {

namespace cols = columns;

// The main database's tables that the library reads and writes by column
// name (the others are in Columns.h).
constexpr cols::Column kSettings[] = {
    {cols::kByName, "section_name", cols::Kind::Text},
    {cols::kByName, "key_name", cols::Kind::Text},
    {cols::kByName, "value", cols::Kind::Text},
    {cols::kByName, "update_time", cols::Kind::Text},
};
constexpr cols::Column kDiskImageFiles[] = {
    {cols::kByName, "basic_job_id", cols::Kind::Int},
    {cols::kByName, "seq_no", cols::Kind::Int},
    {cols::kByName, "disk_image_file_path", cols::Kind::Text},
};
constexpr cols::Column kLabelFiles[] = {
    {cols::kByName, "basic_job_id", cols::Kind::Int},
    {cols::kByName, "seq_no", cols::Kind::Int},
    {cols::kByName, "label_file_path", cols::Kind::Text},
};
// Each count comes from std::size of its array, so a column added above is checked without a
// second edit here.
constexpr cols::Table kMainByName[] = {
    {"settings", kSettings, std::size(kSettings)},
    {"disk_image_files", kDiskImageFiles, std::size(kDiskImageFiles)},
    {"label_files", kLabelFiles, std::size(kLabelFiles)},
};

// The version table (what ReadSchemaVersion reads).
constexpr cols::Column kSchemaVersion[] = {
    {cols::kByName, "version", cols::Kind::Int},
    {cols::kByName, "description", cols::Kind::Text},
};
// An array of one, because CheckTables takes a pointer and a count.
constexpr cols::Table kVersionTable[] = {{"schema_version", kSchemaVersion, std::size(kSchemaVersion)}};

// The change notifications a watch relies on: one trigger per table, each
// calling quellor_notify_change().
constexpr char const* kMainNotified[] = {"publish_job", "basic_job", "disk_image_files", "label_files", "disk", "users",
    "settings", "device_status", "hindrance_factor", "maintenance", "logs"};
constexpr char const* kPanelNotified[] = {"screen_info", "event_info", "action_info"};

// Holds plain pointers and copies nothing, so the texts must outlive the check; string literals
// do.
struct Function {
    char const* name;      // as reported
    // The argument types take part in the lookup: an overload with other types does not satisfy
    // the entry.
    char const* signature; // as to_regprocedure takes it
    // Compared as text with what PostgreSQL's regtype prints, so it must be the SQL spelling:
    // "boolean" matches, "bool" would be reported as a wrong type.
    char const* returns;   // the result type's name
};
// The flags the triggers look at and what sets them (a watch calls it).
constexpr Function kMainFlags[] = {
    {"quellor_watching_jobs", "quellor_watching_jobs()", "boolean"},
    {"quellor_watching_discs", "quellor_watching_discs()", "boolean"},
    {"quellor_watching_users", "quellor_watching_users()", "boolean"},
    {"quellor_watching_settings", "quellor_watching_settings()", "boolean"},
    {"quellor_watching_status", "quellor_watching_status()", "boolean"},
    {"quellor_watching_log", "quellor_watching_log()", "boolean"},
    {"quellor_watch_refresh", "quellor_watch_refresh()", "void"},
};
// quellor_watch_refresh stands in both lists because one run of CheckSchema looks at one database
// and reads only that database's list.
constexpr Function kPanelFlags[] = {
    {"quellor_watching_panel", "quellor_watching_panel()", "boolean"},
    {"quellor_watch_refresh", "quellor_watch_refresh()", "void"},
};

// The kept history counts (main database, version 3): GetJobHistoryCount
// sums job_history_count, which the triggers below keep; and the kept set
// of the republishable jobs (version 4).
constexpr cols::Column kJobHistoryCount[] = {
    {cols::kByName, "count_group", cols::Kind::Int},
    {cols::kByName, "slot", cols::Kind::Int},
    {cols::kByName, "n", cols::Kind::Int64},
};
// The kept set of the republishable jobs (version 4): the list
// DAL_JOB_CON_REPUBLISHABLE and its pages read job_republishable.
constexpr cols::Column kJobRepublishable[] = {
    {cols::kByName, "publish_job_id", cols::Kind::Int},
    {cols::kByName, "published_time", cols::Kind::Text},
};
// Checked for the main database only, and only once its schema version has reached the expected
// one.
constexpr cols::Table kKeptTables[] = {{"job_history_count", kJobHistoryCount, std::size(kJobHistoryCount)},
    {"job_republishable", kJobRepublishable, std::size(kJobRepublishable)}};

constexpr Function kKeptFunctions[] = {
    {"quellor_history_count_add", "quellor_history_count_add(integer,bigint)", "void"},
    {"quellor_history_recount", "quellor_history_recount()", "void"},
    {"quellor_history_count_rows", "quellor_history_count_rows()", "trigger"},
    {"quellor_history_count_row", "quellor_history_count_row()", "trigger"},
    {"quellor_history_count_truncate", "quellor_history_count_truncate()", "trigger"},
    {"quellor_republishable_rebuild", "quellor_republishable_rebuild()", "void"},
    {"quellor_republishable_insert_jobs", "quellor_republishable_insert_jobs()", "trigger"},
    {"quellor_republishable_delete_jobs", "quellor_republishable_delete_jobs()", "trigger"},
    {"quellor_republishable_job_row", "quellor_republishable_job_row()", "trigger"},
    {"quellor_republishable_insert_descriptions", "quellor_republishable_insert_descriptions()", "trigger"},
    {"quellor_republishable_delete_descriptions", "quellor_republishable_delete_descriptions()", "trigger"},
    {"quellor_republishable_description_row", "quellor_republishable_description_row()", "trigger"},
    {"quellor_republishable_truncate", "quellor_republishable_truncate()", "trigger"},
};

// Names one expected trigger. The table is given without a schema, so it is looked up through the
// session's search path, and the function without its parentheses, since it is compared with the
// bare name in pg_proc.
struct Trigger {
    char const* table;
    char const* name;
    char const* function;
};
// Two families of triggers, each covering insert, delete, update and truncate on both publish_job
// and basic_job, which makes 2 x 4 x 2 = 16 entries. Several triggers share a function, so a
// function found by CheckFunction does not show that its triggers exist; the two lists have to be
// kept in step by hand.
constexpr Trigger kKeptTriggers[] = {
    {"publish_job", "publish_job_count_insert", "quellor_history_count_rows"},
    {"publish_job", "publish_job_count_delete", "quellor_history_count_rows"},
    {"publish_job", "publish_job_count_update", "quellor_history_count_row"},
    {"publish_job", "publish_job_count_truncate", "quellor_history_count_truncate"},
    {"basic_job", "basic_job_count_insert", "quellor_history_count_rows"},
    {"basic_job", "basic_job_count_delete", "quellor_history_count_rows"},
    {"basic_job", "basic_job_count_update", "quellor_history_count_row"},
    {"basic_job", "basic_job_count_truncate", "quellor_history_count_truncate"},
    {"publish_job", "publish_job_republishable_insert", "quellor_republishable_insert_jobs"},
    {"publish_job", "publish_job_republishable_delete", "quellor_republishable_delete_jobs"},
    {"publish_job", "publish_job_republishable_update", "quellor_republishable_job_row"},
    {"publish_job", "publish_job_republishable_truncate", "quellor_republishable_truncate"},
    {"basic_job", "basic_job_republishable_insert", "quellor_republishable_insert_descriptions"},
    {"basic_job", "basic_job_republishable_delete", "quellor_republishable_delete_descriptions"},
    {"basic_job", "basic_job_republishable_update", "quellor_republishable_description_row"},
    {"basic_job", "basic_job_republishable_truncate", "quellor_republishable_truncate"},
};

// Compares the exact texts that SHOW prints. "ISO, MDY" fails although it is an ISO style too, and
// of the names for the zone only these two spellings pass.
bool IsPinned(std::string const& datestyle, std::string const& timezone)
{
    return datestyle == "ISO, YMD" && (timezone == "UTC" || timezone == "Etc/UTC");
}

// Column 0 of row 0 of a one-value statement ("" without a row).
int Value(CDALSession& session, char const* statement, std::string& value)
{
    int rows = 0;
    int const result = session.ExecSelect(statement, rows);
    // A failed statement leaves value as it was; callers return at once and do not read it.
    if (result == DAL_ERR_SQL)
        return result;
    // No row is not an error here: value becomes empty and the result is DAL_OK. The callers rely
    // on this to tell an absent object, which they report, from a failed query, which ends the
    // check.
    value = result == DAL_OK ? session.GetCharValue(0, 0) : "";
    return DAL_OK;
}

void Problem(DAL_SCHEMA_REPORT& report, std::string object, std::string problem)
{
    report.problems.push_back(DAL_SCHEMA_PROBLEM{std::move(object), std::move(problem)});
}

// Works in two stages: one catalog query finds which of the tables are visible, then each visible
// table is probed for its columns. Differences go into the report and the result stays DAL_OK;
// DAL_ERR_SQL means that a statement itself failed, with the findings so far left in the report.
// count must be at least 1, because an empty IN list is not valid SQL.
int CheckTables(CDALSession& session, cols::Table const* tables, std::size_t count, DAL_SCHEMA_REPORT& report)
{
    // The names are the library's own, plain lower-case words.
    std::string statement = "SELECT c.relname FROM pg_catalog.pg_class c WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f') "
                            "AND pg_catalog.pg_table_is_visible(c.oid) AND c.relname IN (";
    // For kMainByName this ends the statement as IN ('settings', 'disk_image_files',
    // 'label_files');
    for (std::size_t i = 0; i < count; ++i)
        statement += std::string(i == 0 ? "'" : ", '") + tables[i].name + "'";
    statement += ");";
    int rows = 0;
    if (session.ExecSelect(statement.c_str(), rows) == DAL_ERR_SQL)
        return DAL_ERR_SQL;
    std::vector<std::string> visible;
    visible.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row)
        visible.push_back(session.GetCharValue(row, 0));
    for (std::size_t i = 0; i < count; ++i) {
        cols::Table const& table = tables[i];
        // Counts tables, not columns: one table with three wrong columns adds 1 here and may add
        // several problems below.
        ++report.checked;
        bool present = false;
        for (auto const& name : visible)
            present = present || name == table.name;
        // A missing table must not reach the probe: its SELECT would fail and end the whole check
        // with DAL_ERR_SQL instead of adding one problem.
        if (!present) {
            Problem(report, table.name, "missing");
            continue;
        }
        // LIMIT 0 fetches no rows, yet the result still describes every column by name and type.
        // The name is unqualified, so it resolves through the search path to the same relation
        // that pg_table_is_visible accepted.
        std::string const probe = std::string("SELECT * FROM ") + table.name + " LIMIT 0;";
        if (!session.Exec(probe.c_str()))
            return DAL_ERR_SQL;
        // Reads the result the probe has just left in the session, so no other statement may run
        // in between.
        for (auto& problem : cols::CompareColumns(table, session.Result()))
            Problem(report, table.name, std::move(problem));
    }
    return DAL_OK;
}

int CheckMainObjects(CDALSession& session, DAL_SCHEMA_REPORT& report)
{
    std::string found;
    // Added up front for the extension, the sequence and the login function; a check added to this
    // method needs the number raised.
    report.checked += 3;
    if (Value(session, "SELECT extversion FROM pg_catalog.pg_extension WHERE extname = 'pgcrypto';", found) != DAL_OK)
        return DAL_ERR_SQL;
    // The version text only serves as a sign of presence; its value is not compared with anything.
    if (found.empty())
        Problem(report, "pgcrypto", "the extension is not installed");
    if (Value(session,
            "SELECT c.relkind FROM pg_catalog.pg_class c WHERE c.oid = pg_catalog.to_regclass('publication_id_seq');",
            found) != DAL_OK)
        return DAL_ERR_SQL;
    // to_regclass yields null for an unknown name, so no row matches and found is empty. Otherwise
    // it holds the relation kind: "S" is a sequence, while an ordinary table of that name gives
    // "r" and is reported as not a sequence.
    if (found != "S")
        Problem(report, "publication_id_seq", found.empty() ? "missing" : "not a sequence");
    // The login reads column 0 of "SELECT * FROM quellor_login(...)" as an integer.
    if (Value(session,
            "SELECT p.prorettype FROM pg_catalog.pg_proc p "
            "WHERE p.oid = pg_catalog.to_regprocedure('quellor_login(integer,text,text)');",
            found) != DAL_OK)
        return DAL_ERR_SQL;
    if (found.empty()) {
        Problem(report, "quellor_login", "no function quellor_login(integer, text, text)");
    } else {
        // prorettype arrives as a type OID in decimal, for example "23" for integer. std::stoul
        // throws on an empty text, so the branch for the absent function has to come first.
        unsigned const type = static_cast<unsigned>(std::stoul(found));
        if (!cols::Accepts(cols::Kind::Int, type))
            Problem(report, "quellor_login", "returns " + cols::TypeName(type) + ", the library reads an integer");
    }
    return DAL_OK;
}

// A function of the library's with its result type.
int CheckFunction(CDALSession& session, Function const& function, DAL_SCHEMA_REPORT& report)
{
    // The signatures are the library's own.
    std::string const statement = std::string("SELECT p.prorettype::regtype::text FROM pg_catalog.pg_proc p "
                                              "WHERE p.oid = pg_catalog.to_regprocedure('") +
        function.signature + "');";
    std::string found;
    // Counted before the query, so an object whose lookup fails is included in the number too.
    ++report.checked;
    if (Value(session, statement.c_str(), found) != DAL_OK)
        return DAL_ERR_SQL;
    // to_regprocedure gives null for an unknown signature, so the row is missing and found is
    // empty. For quellor_history_count_add(integer,bigint), a function taking (integer,integer)
    // ends up here as well, while the right arguments with a result of integer lead to "returns
    // integer, not void".
    if (found.empty())
        Problem(report, function.name, std::string("no function ") + function.signature);
    else if (found != function.returns)
        Problem(report, function.name, "returns " + found + ", not " + function.returns);
    return DAL_OK;
}

// An enabled trigger of the library's on its table, calling its function.
int CheckTrigger(CDALSession& session, Trigger const& trigger, DAL_SCHEMA_REPORT& report)
{
    // The names are the library's own, plain lower-case words.
    std::string const statement =
        std::string("SELECT count(*) FROM pg_catalog.pg_trigger t JOIN pg_catalog.pg_proc p ON p.oid = t.tgfoid "
                    "WHERE t.tgrelid = pg_catalog.to_regclass('") +
        trigger.table + "') AND t.tgname = '" + trigger.name + "' AND p.proname = '" + trigger.function +
        "' AND t.tgenabled <> 'D';";
    std::string found;
    ++report.checked;
    if (Value(session, statement.c_str(), found) != DAL_OK)
        return DAL_ERR_SQL;
    // A trigger name is unique within its table, so the count is "0" or "1". "0" stands for
    // several cases that the problem text covers together: the table is absent, the trigger is
    // absent or disabled, or it calls a function of another name.
    if (found != "1")
        Problem(report, trigger.name,
            std::string("no enabled trigger ") + trigger.name + " on " + trigger.table + " calling " +
                trigger.function + "()");
    return DAL_OK;
}

// The version, the version table, the trigger functions and the triggers
// (the change notifications; on the main database also the kept counts).
int CheckVersionObjects(CDALSession& session, Database database, DAL_SCHEMA_REPORT& report)
{
    // Both versions are stored in the report before they are compared, so a caller sees them
    // whatever the outcome.
    report.schema_version_expected = ExpectedSchemaVersion(database);
    if (ReadSchemaVersion(session, database, report.schema_version) != DAL_OK)
        return DAL_ERR_SQL;
    // With version 3 in the database and 4 expected, this adds a single problem and stops with
    // DAL_OK. Going on would list the functions, triggers and tables of the later version one by
    // one, though one upgrade brings them all. Findings of the table checks that CheckSchema ran
    // earlier stay in the report.
    if (report.schema_version < report.schema_version_expected) {
        // The version's objects come with the upgrade: one problem says so.
        ++report.checked;
        Problem(report, "schema version",
            std::to_string(report.schema_version) + ", the library's is " +
                std::to_string(report.schema_version_expected) + ": run quellorctl migrate");
        return DAL_OK;
    }
    // Unlike an older schema, a newer one does not end the check: the objects the library uses may
    // still be there, and the lookups below tell.
    if (report.schema_version > report.schema_version_expected)
        Problem(report, "schema version",
            std::to_string(report.schema_version) + ", newer than the library's " +
                std::to_string(report.schema_version_expected));
    if (CheckTables(session, kVersionTable, std::size(kVersionTable), report) != DAL_OK)
        return DAL_ERR_SQL;
    if (CheckFunction(session, Function{"quellor_notify_change", "quellor_notify_change()", "trigger"}, report) !=
        DAL_OK)
        return DAL_ERR_SQL;
    // Any database other than Main takes the panel lists. Pointer and count are chosen separately
    // because the arrays differ in length, so both choices must name the same array.
    bool const main = database == Database::Main;
    Function const* const flags = main ? kMainFlags : kPanelFlags;
    std::size_t const flag_count = main ? std::size(kMainFlags) : std::size(kPanelFlags);
    for (std::size_t i = 0; i < flag_count; ++i)
        if (CheckFunction(session, flags[i], report) != DAL_OK)
            return DAL_ERR_SQL;
    char const* const* tables = main ? kMainNotified : kPanelNotified;
    std::size_t const count = main ? std::size(kMainNotified) : std::size(kPanelNotified);
    for (std::size_t i = 0; i < count; ++i) {
        // The trigger's name is derived from its table: "disk" gives "disk_notify". Trigger keeps
        // only the pointer, so this string has to live until CheckTrigger returns.
        std::string const trigger = std::string(tables[i]) + "_notify";
        if (CheckTrigger(session, Trigger{tables[i], trigger.c_str(), "quellor_notify_change"}, report) != DAL_OK)
            return DAL_ERR_SQL;
    }
    // The kept counts and the republishable set belong to the main database; a panel check is
    // complete here.
    if (!main)
        return DAL_OK;
    // Tables, functions and triggers are looked up independently, so a missing table does not hide
    // a missing function. Its triggers are then reported too, each as its own problem.
    if (CheckTables(session, kKeptTables, std::size(kKeptTables), report) != DAL_OK)
        return DAL_ERR_SQL;
    for (auto const& function : kKeptFunctions)
        if (CheckFunction(session, function, report) != DAL_OK)
            return DAL_ERR_SQL;
    for (auto const& trigger : kKeptTriggers)
        if (CheckTrigger(session, trigger, report) != DAL_OK)
            return DAL_ERR_SQL;
    return DAL_OK;
}

} // namespace

// Compares one database with what the library expects and gathers every difference in the report.
// DAL_OK means that the check ran to its end, not that the schema fits: the caller has to look at
// report.problems. On DAL_ERR_SQL the report holds only what was found up to the failed statement.
// Counts and problems are added to what the report already holds, as nothing here resets them.
int CheckSchema(CDALSession& session, Database database, DAL_SCHEMA_REPORT& report)
{
    // The settings are read from this very session, so the answer holds for the connection that
    // was passed in. The chain stops at the first failure, leaving the later fields as they were.
    if (Value(session, "SHOW server_version;", report.server_version) != DAL_OK ||
        Value(session, "SHOW DateStyle;", report.datestyle) != DAL_OK ||
        Value(session, "SHOW TimeZone;", report.timezone) != DAL_OK)
        return DAL_ERR_SQL;
    // Wrong settings are one more problem, not a reason to stop, since the catalog lookups below
    // do not depend on them.
    if (!IsPinned(report.datestyle, report.timezone))
        Problem(report, "session",
            "DateStyle " + report.datestyle + ", TimeZone " + report.timezone +
                " (the library needs ISO, YMD and UTC)");
    // The main database has two table lists, the shared one from Columns.h and the local one read
    // by name, and then its single objects; the panel database has one list.
    if (database == Database::Main) {
        if (CheckTables(session, cols::kMainTables, std::size(cols::kMainTables), report) != DAL_OK ||
            CheckTables(session, kMainByName, std::size(kMainByName), report) != DAL_OK ||
            CheckMainObjects(session, report) != DAL_OK)
            return DAL_ERR_SQL;
    } else if (CheckTables(session, cols::kPanelTables, std::size(cols::kPanelTables), report) != DAL_OK) {
        return DAL_ERR_SQL;
    }
    // Comes last because an outdated version ends that method early; the table checks above have
    // run by then and do not depend on the version.
    return CheckVersionObjects(session, database, report);
}

} // namespace qdal
