#ifndef QUELLOR_DAL_DB_LOG_H
#define QUELLOR_DAL_DB_LOG_H

#include <cstdint>

#include "DALExport.h"
#include "DALResult.h"

// The kind of a log entry. Its values belong to the calling programs; the
// library writes the number as it is given.
enum DAL_LOG_TYPE : std::int32_t {};

// The event log of the main database.
namespace DB_Log {

// Appends one row to the log in a transaction of its own. A null ext_info
// stores the empty text. The text stays the caller's and is not changed.
// DAL_OK once committed, DAL_ERR_CONNECT or DAL_ERR_SQL (nothing logged).
QDAL_API int Write(DAL_LOG_TYPE log_type, int event_id, int detail_id, int ext_id1, int ext_id2, char const* ext_info);

} // namespace DB_Log

#endif
