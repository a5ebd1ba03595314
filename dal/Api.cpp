// The library's exported functions that are not operations of a DB_ group.
// They live apart from the internal pieces so that the tests can link those
// pieces a second time without a second copy of anything exported.
#include "quellor_dal/DALError.h"

#include "internal/Config.h"
#include "internal/Frame.h"
#include "internal/Log.h"
#include "internal/Pool.h"
#include "internal/Report.h"

bool DALGetLastError(DAL_ERROR_INFO& info) { return qdal::CopyReport(info); }

char const* DALResultName(int result) { return qdal::ResultName(result); }

void DALSetLogHandler(DAL_LOG_HANDLER handler, void* context) { qdal::SetLogHandler(handler, context); }

void DALCloseIdleConnections() { qdal::CloseIdleConnections(); }

char const* DALVersion() { return "1.1.0"; }

int DALGetConnectionInfo(int which, std::string& conninfo, std::string& source)
{
    return qdal::Operation("DALGetConnectionInfo", [&]() -> int {
        if (which != 0 && which != 1)
            return qdal::FailParam("which", "must be 0 (main) or 1 (panel)");
        qdal::ConnSource const found = which == 0 ? qdal::MainConnSource() : qdal::PanelConnSource();
        if (!found.ok)
            return qdal::Fail(DAL_ERR_CONNECT, found.error);
        conninfo = qdal::RedactConnInfo(found.conninfo);
        source = found.source;
        return DAL_OK;
    });
}
