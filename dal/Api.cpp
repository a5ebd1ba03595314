// The library's exported functions that are not operations of a DB_ group.
// They live apart from the internal pieces so that the tests can link those
// pieces a second time without a second copy of anything exported.
#include <algorithm>
#include <memory>

#include "quellor_dal/DALCheck.h"
#include "quellor_dal/DALError.h"
#include "quellor_dal/DALVersion.h"

#include "internal/Config.h"
#include "internal/ConnInfo.h"
#include "internal/Frame.h"
#include "internal/Log.h"
#include "internal/Pool.h"
#include "internal/Report.h"
#include "internal/SchemaCheck.h"
#include "internal/Session.h"

namespace {

// The database that `which` names: 0 main, 1 panel. False (with the
// argument's report) for anything else.
bool DatabaseOf(int which, qdal::Database& database)
{
    if (which != 0 && which != 1) {
        qdal::FailParam("which", "must be 0 (main) or 1 (panel)");
        return false;
    }
    database = which == 0 ? qdal::Database::Main : qdal::Database::Panel;
    return true;
}

} // namespace

bool DALGetLastError(DAL_ERROR_INFO& info) { return qdal::CopyReport(info); }

char const* DALResultName(int result) { return qdal::ResultName(result); }

void DALSetLogHandler(DAL_LOG_HANDLER handler, void* context) { qdal::SetLogHandler(handler, context); }

void DALCloseIdleConnections() { qdal::CloseIdleConnections(); }

char const* DALVersion() { return QUELLOR_DAL_VERSION; }

int DALGetConnectionInfo(int which, std::string& conninfo, std::string& source)
{
    return qdal::Operation("DALGetConnectionInfo", [&]() -> int {
        qdal::Database database;
        if (!DatabaseOf(which, database))
            return DAL_ERR_PARAM;
        qdal::ConnSource const found = qdal::ConnSourceFor(database);
        if (!found.ok)
            return qdal::Fail(DAL_ERR_CONNECT, found.error);
        conninfo = qdal::RedactConnInfo(found.conninfo);
        source = found.source;
        return DAL_OK;
    });
}

int DALOpenSession(int which, CDALSession& session)
{
    return qdal::Operation("DALOpenSession", [&]() -> int {
        session.Close();
        qdal::Database database;
        if (!DatabaseOf(which, database))
            return DAL_ERR_PARAM;
        // Connected (and reported on failure) as for an operation; the
        // connection then leaves the call for the caller's session, so it is
        // never given back for reuse.
        return qdal::On(database, [&](CDALSession& call) -> int {
            qdal::SessionAccess::Adopt(session, qdal::SessionAccess::Release(call));
            return DAL_OK;
        });
    });
}

int DALGetConfigReport(DAL_CONFIG_REPORT& report)
{
    return qdal::Operation("DALGetConfigReport", [&]() -> int {
        {
            std::shared_ptr<qdal::Configuration const> const config = qdal::CurrentConfiguration();
            DAL_CONFIG_REPORT out;
            out.file = config->file;
            out.file_read = config->file_read;
            char const* const names[] = {"main", "panel"};
            for (int d = 0; d < 2; ++d) {
                qdal::ConnSource const& conn = config->conn[d];
                std::string source = conn.source;
                if (conn.line > 0)
                    source += ", line " + std::to_string(conn.line);
                out.settings.push_back({names[d], conn.ok ? qdal::RedactConnInfo(conn.conninfo) : std::string(),
                    conn.ok ? source : std::string()});
            }
            int const values[] = {config->tuning.pool, config->tuning.pool_idle_seconds,
                config->tuning.timeout_seconds};
            char const* const tuning_names[] = {"pool", "pool_idle", "timeout"};
            for (int i = 0; i < 3; ++i)
                out.settings.push_back({tuning_names[i], std::to_string(values[i]), config->tuning_source[i]});
            // The watches' strings; one that is the operations' says so.
            char const* const watch_names[] = {"watch_main", "watch_panel"};
            for (int d = 0; d < 2; ++d) {
                qdal::ConnSource const& watch = config->watch[d];
                std::string source =
                    watch.from_operations ? std::string("as ") + names[d] + ": " + watch.source : watch.source;
                if (watch.line > 0)
                    source += ", line " + std::to_string(watch.line);
                out.settings.push_back({watch_names[d], watch.ok ? qdal::RedactConnInfo(watch.conninfo) : std::string(),
                    watch.ok ? source : std::string()});
            }
            out.warnings = config->warnings;
            out.errors = config->errors;
            // A database without a usable string, when nothing else explains it.
            for (int i = 0; i < 4; ++i) {
                qdal::ConnSource const& conn = i < 2 ? config->conn[i] : config->watch[i - 2];
                if (!conn.ok && !conn.error.empty() &&
                    std::find(out.errors.begin(), out.errors.end(), conn.error) == out.errors.end())
                    out.errors.push_back(conn.error);
            }
            report = std::move(out);
            return DAL_OK;
        }
    });
}

int DALCheckSchema(int which, DAL_SCHEMA_REPORT& report)
{
    return qdal::Operation("DALCheckSchema", [&]() -> int {
        qdal::Database database;
        if (!DatabaseOf(which, database))
            return DAL_ERR_PARAM;
        return qdal::On(database, [&](CDALSession& session) -> int {
            DAL_SCHEMA_REPORT out;
            int const result = qdal::CheckSchema(session, database, out);
            if (result == DAL_OK)
                report = std::move(out);
            return result;
        });
    });
}
