// quellorctl migrate: brings both databases to the library's schema version
// with the upgrade scripts (schema/upgrade/main-N.sql, panel-N.sql).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

// The key of the advisory lock that one migration of a database holds; a
// second migration of the same database waits for it (advisory locks are
// per database, so main and panel do not wait for each other).
char const kLockStatement[] = "SELECT pg_advisory_lock(7165016352);";

struct MigrateOptions {
    bool dry_run = false;
    std::string schema_dir;
};

struct Script {
    int version;
    std::string path;
};

// The upgrade scripts of one database in `dir`, in the order of their
// versions (numerically: main-10.sql comes after main-9.sql).
std::vector<Script> UpgradeScripts(std::string const& dir, Db db)
{
    std::regex const name(db == Db::Main ? "main-([0-9]{1,6})\\.sql" : "panel-([0-9]{1,6})\\.sql");
    std::vector<Script> scripts;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(dir, error)) {
        std::smatch match;
        std::string const file = entry.path().filename().string();
        if (entry.is_regular_file(error) && std::regex_match(file, match, name))
            scripts.push_back({std::atoi(match[1].str().c_str()), entry.path().string()});
    }
    std::sort(scripts.begin(), scripts.end(), [](Script const& a, Script const& b) { return a.version < b.version; });
    return scripts;
}

// The database's version and the library's; the exit status (printed on
// failure).
int Versions(Db db, int& installed, int& expected)
{
    int const result = DALGetSchemaVersion(Which(db), &installed, &expected);
    if (result != DAL_OK)
        return Report(result, db, "reading the schema version");
    if (installed == 0) {
        Error("the " + DescribeDb(db) + " holds no schema of the library; load it with quellorctl init");
        return kExitUsage;
    }
    return kExitOk;
}

// The scripts that take `installed` to `expected`: every version between
// them must have its script. kExitOk with `pending` filled (empty when
// current).
int Pending(Db db, std::string const& dir, int installed, int expected, std::vector<Script>& pending)
{
    for (Script const& script : UpgradeScripts(dir, db))
        if (script.version > installed && script.version <= expected)
            pending.push_back(script);
    for (int version = installed + 1; version <= expected; ++version) {
        if (pending.size() < static_cast<size_t>(version - installed) ||
            pending[version - installed - 1].version != version) {
            Error("no upgrade script for schema version " + std::to_string(version) + " of the " + DbWords(db) +
                " in " + dir + " (" + (db == Db::Main ? "main-" : "panel-") + std::to_string(version) + ".sql)");
            return kExitUsage;
        }
    }
    return kExitOk;
}

// Applies one script in a transaction of its own; it must record its
// version in schema_version.
int Apply(CDALSession& session, Db db, Script const& script)
{
    if (!session.Exec("BEGIN;"))
        return Report(DAL_ERR_SQL, db, "beginning the upgrade", std::string(), SessionReason(session));
    int status = RunSqlFile(session, db, script.path);
    if (status == kExitOk) {
        int rows = 0;
        int const result = session.ExecSelect("SELECT max(version) FROM schema_version;", rows);
        if (result == DAL_ERR_SQL) {
            status = Report(result, db, "reading the version " + script.path + " recorded", std::string(),
                SessionReason(session));
        } else if (session.GetIntValue(0, 0) != script.version) {
            Error(script.path + " did not record schema version " + std::to_string(script.version) +
                " in schema_version; nothing of it was applied");
            status = kExitDatabase;
        }
    }
    if (status != kExitOk) {
        session.Exec("ROLLBACK;");
        return status;
    }
    if (!session.Exec("COMMIT;"))
        return Report(DAL_ERR_SQL, db, "committing " + script.path, std::string(), SessionReason(session));
    std::cout << "applied " << script.path << ": the " << DbWords(db) << " is at schema version " << script.version
              << std::endl;
    return kExitOk;
}

int MigrateDatabase(Db db, std::string const& dir, bool dry_run)
{
    int installed = 0, expected = 0;
    int status = Versions(db, installed, expected);
    if (status != kExitOk)
        return status;
    std::vector<Script> pending;
    if (dry_run) {
        status = Pending(db, dir, installed, expected, pending);
        if (status != kExitOk)
            return status;
        std::cout << DbWords(db) << ": schema version " << installed << ", the library's is " << expected;
        if (pending.empty())
            std::cout << "; nothing to do\n";
        for (Script const& script : pending)
            std::cout << "\n  would apply " << script.path << " (version " << script.version << ")";
        std::cout << (pending.empty() ? "" : "\n") << std::flush;
        return kExitOk;
    }
    // The version is read again once the lock is held: a migration that
    // held it before has committed what it applied.
    CDALSession session;
    status = OpenSession(db, session, "migrating the schema");
    if (status != kExitOk)
        return status;
    if (!session.Exec(kLockStatement))
        return Report(DAL_ERR_SQL, db, "taking the migration lock", std::string(), SessionReason(session));
    status = Versions(db, installed, expected);
    if (status == kExitOk)
        status = Pending(db, dir, installed, expected, pending);
    if (status != kExitOk)
        return status; // the lock goes with the session
    if (pending.empty()) {
        std::cout << DbWords(db) << ": schema version " << installed
                  << (installed > expected ? " is newer than the library's " + std::to_string(expected)
                                           : std::string(" is current"))
                  << "; nothing to do" << std::endl;
        return kExitOk;
    }
    for (Script const& script : pending) {
        status = Apply(session, db, script);
        if (status != kExitOk)
            return status;
    }
    return kExitOk;
}

int RunMigrate(MigrateOptions const& options)
{
    std::string const dir = FindSchemaDir(options.schema_dir);
    if (dir.empty()) {
        Error(options.schema_dir.empty() ? "cannot find the schema files (give --schema-dir)"
                                         : "no main.sql and panel.sql in " + options.schema_dir);
        return kExitUsage;
    }
    for (Db db : {Db::Main, Db::Panel}) {
        int const status = MigrateDatabase(db, dir + "/upgrade", options.dry_run);
        if (status != kExitOk)
            return status;
    }
    return kExitOk;
}

} // namespace

void AddMigrateCommand(CLI::App& app, Runner& run)
{
    auto options = std::make_shared<MigrateOptions>();
    CLI::App* migrate = app.add_subcommand("migrate", "Upgrade both databases to the library's schema version");
    migrate->footer("For each database, applies the upgrade scripts upgrade/main-N.sql or upgrade/panel-N.sql of "
                    "the schema directory for every version N above the database's, in order, each in one "
                    "transaction. It holds an advisory lock on the database meanwhile: a second migration waits "
                    "and then finds nothing to do. Rows are kept. Nothing is done when the schema is current.\n"
                    "Connect directly to PostgreSQL (not through PgBouncer's transaction pooling), as the lock "
                    "belongs to the server session.\n"
                    "Exit status: 0 done or nothing to do, 2 no schema loaded or a script missing, 3 a database "
                    "error (the failing script's transaction was rolled back).");
    migrate->add_flag("--dry-run", options->dry_run, "Print the scripts that would be applied, change nothing");
    migrate->add_option("--schema-dir", options->schema_dir, "Directory holding main.sql, panel.sql and upgrade/");
    migrate->callback([options, &run] { run = [options] { return RunMigrate(*options); }; });
}

} // namespace qctl
