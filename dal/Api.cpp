// The library's exported functions that are not operations of a DB_ group.
// They live apart from the internal pieces so that the tests can link those
// pieces a second time without a second copy of anything exported.
#include "quellor_dal/DALError.h"
#include "quellor_dal/DALVersion.h"

#include "internal/Config.h"
#include "internal/ConnInfo.h"
#include "internal/Frame.h"
#include "internal/Log.h"
#include "internal/Pool.h"
#include "internal/Report.h"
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
