// The library's exported functions that are not operations of a DB_ group.
// They live apart from the internal pieces so that the tests can link those
// pieces a second time without a second copy of anything exported.
#include "quellor_dal/DALError.h"

#include "internal/Log.h"
#include "internal/Pool.h"
#include "internal/Report.h"

bool DALGetLastError(DAL_ERROR_INFO& info) { return qdal::CopyReport(info); }

char const* DALResultName(int result) { return qdal::ResultName(result); }

void DALSetLogHandler(DAL_LOG_HANDLER handler, void* context) { qdal::SetLogHandler(handler, context); }

void DALCloseIdleConnections() { qdal::CloseIdleConnections(); }

char const* DALVersion() { return "1.1.0"; }
