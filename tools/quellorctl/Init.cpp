// quellorctl init: loads the schema of both databases.
#include <iostream>

#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

// An empty schema_dir means that none was given; RunInit words its message by that when no schema
// files are found.
struct InitOptions {
    bool force = false;
    bool demo_users = false;
    std::string schema_dir;
};

// Whether the database already holds one of the tables that its schema
// file creates: kExitOk with `found` set to the table, or with `found`
// empty; otherwise the exit status of the failure (printed).
int HasSchema(Db db, std::string& found)
{
    std::string const doing = "looking for an existing schema";
    CDALSession session;
    int const opened = OpenSession(db, session, doing);
    if (opened != kExitOk)
        return opened;
    // Only these table names in the current schema count as an existing schema, so tables of other
    // names do not stop init. A table added to a schema file is noticed here only when its name is
    // listed too. The ordering makes the reported table predictable: with all the main tables
    // present it is basic_job.
    char const* statement = db == Db::Main
        ? "SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND tablename IN "
          "('publish_job', 'basic_job', 'disk', 'users', 'settings', 'logs', 'device_status') ORDER BY 1;"
        : "SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND tablename IN "
          "('screen_info', 'event_info', 'action_info') ORDER BY 1;";
    int rows = 0;
    int const result = session.ExecSelect(statement, rows);
    if (result == DAL_ERR_SQL)
        return Report(result, db, doing, std::string(), SessionReason(session));
    if (result == DAL_OK)
        found = session.GetCharValue(0, 0);
    return kExitOk;
}

// Works in the order find the files, check both databases, load main, load panel, add the demo
// users, and stops at the first failure. Missing schema files are reported before any database is
// opened.
int RunInit(InitOptions const& options)
{
    std::string const dir = FindSchemaDir(options.schema_dir);
    if (dir.empty()) {
        Error(options.schema_dir.empty() ? "cannot find the schema files main.sql and panel.sql (give --schema-dir)"
                                         : "no main.sql and panel.sql in " + options.schema_dir);
        return kExitUsage;
    }
    // Both databases are checked before either is loaded.
    for (Db db : {Db::Main, Db::Panel}) {
        std::string table;
        int const status = HasSchema(db, table);
        // The check runs with --force as well, so a database that cannot be opened stops the
        // command before the other one is loaded. --force only overrides a table that was found.
        if (status != kExitOk)
            return status;
        if (!table.empty() && !options.force) {
            Error(std::string("the ") + (db == Db::Main ? "main" : "panel") +
                " database already holds the schema (table " + table +
                "); quellorctl init --force loads it again, which drops all its data");
            return kExitUsage;
        }
    }
    // The two loads are separate steps with no undo between them. If the panel load fails, the
    // main database keeps its new schema, and the next run finds those tables and asks for
    // --force.
    for (Db db : {Db::Main, Db::Panel}) {
        std::string const file = dir + (db == Db::Main ? "/main.sql" : "/panel.sql");
        int status = LoadSqlFile(db, file);
        if (status != kExitOk)
            return status;
        // std::endl flushes, so this line is out before the next load starts.
        std::cout << "loaded " << file << " into the " << DescribeDb(db) << std::endl;
    }
    // The demo users go into the main database and so have to follow its schema. Both schemas are
    // loaded by now: a missing demo file fails the command but leaves them in place.
    if (options.demo_users) {
        std::string const file = FindDemoUsersFile();
        if (file.empty()) {
            Error("cannot find demo-users.sql");
            return kExitUsage;
        }
        int status = LoadSqlFile(Db::Main, file);
        if (status != kExitOk)
            return status;
        std::cout << "added the demo users from " << file << std::endl;
    }
    return kExitOk;
}

} // namespace

void AddInitCommand(CLI::App& app, Runner& run)
{
    auto options = std::make_shared<InitOptions>();
    CLI::App* init = app.add_subcommand("init", "Load the schema into the main and the panel database");
    init->footer("Refuses to run over an existing schema unless --force is given; loading again drops "
                 "every table of the schema with its data and puts the fixed rows back.");
    init->add_flag("--force", options->force, "Load over an existing schema (drops its data)");
    init->add_flag("--demo-users", options->demo_users, "Also add the demo users (operator, mia)");
    init->add_option("--schema-dir", options->schema_dir, "Directory holding main.sql and panel.sql");
    // Parsing only stores the work, so nothing is checked or loaded until `run` is called.
    init->callback([options, &run] { run = [options] { return RunInit(*options); }; });
}

} // namespace qctl
