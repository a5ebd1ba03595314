/**
 * @file
 * The event log of the main database.
 */
#ifndef QUELLOR_DAL_DB_LOG_H
#define QUELLOR_DAL_DB_LOG_H

#include <cstdint>

#include "DALExport.h"
#include "DALResult.h"

/**
 * The kind of a log entry. Its values belong to the calling programs; the
 * library writes the number as it is given (DAL_LOG_TYPE(1)).
 */
enum DAL_LOG_TYPE : std::int32_t {};

/** The event log of the main database. */
namespace DB_Log {

/**
 * Appends one row to the log (table logs) in a transaction of its own.
 * @param log_type the entry's kind, stored as its number.
 * @param event_id stored as it is.
 * @param detail_id stored as it is.
 * @param ext_id1 stored as it is.
 * @param ext_id2 stored as it is.
 * @param ext_info free text, the caller's, not changed; null stores the empty text.
 * @retval DAL_OK committed.
 * @retval DAL_ERR_CONNECT no connection to the main database; nothing logged.
 * @retval DAL_ERR_SQL a statement failed, the deadline passed, or the text
 *         is invalid in the connection's encoding; nothing logged (report).
 * @threadsafe
 */
QDAL_API int Write(DAL_LOG_TYPE log_type, int event_id, int detail_id, int ext_id1, int ext_id2, char const* ext_info);

} // namespace DB_Log

#endif
