/**
 * @file
 * The event log of the main database.
 */
#ifndef QUELLOR_DAL_DB_LOG_H
#define QUELLOR_DAL_DB_LOG_H

#include <cstdint>

#include "DALExport.h"
#include "DALResult.h"
#include "QlrListLog.h"

/**
 * The kind of a log entry. Its values belong to the calling programs; the
 * library writes the number as it is given (DAL_LOG_TYPE(1)).
 */
enum DAL_LOG_TYPE : std::int32_t {};

/**
 * Which rows of the event log DB_Log::GetList reads. Every condition given
 * must hold; a value-initialised ST_LOG_CON (`ST_LOG_CON con{};`) selects
 * every row from the first.
 */
struct ST_LOG_CON {
    long long after_log_id; /**< only rows whose log_id is larger; 0 (or less) for every row */
    char const* since_time; /**< only rows written at or after this time, a timestamp text in UTC
                                 ("YYYY-MM-DD HH:MM:SS[.ffffff]", as log_time reads); null for no bound.
                                 Stays the caller's. */
    int event_id;           /**< with by_event: only rows of this event number */
    bool by_event;          /**< whether event_id selects */
    bool last;              /**< false: the first max_rows matching rows; true: the last max_rows (the newest).
                                 Either way the list holds them oldest first. */
};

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

/**
 * Reads the rows of the event log that `con` selects, at most `max_rows`,
 * into `list`, oldest first (by log_id). One SELECT on a session of its
 * own; every value of `con` reaches the server as a bound parameter.
 *
 *     CQlrListLog rows;
 *     ST_LOG_CON con{};
 *     con.after_log_id = last_seen;  // only what came since
 *     if (DB_Log::GetList(con, 100, rows) == DAL_OK)
 *         last_seen = rows.Get(rows.GetCount() - 1)->log_id;
 *
 * @param con the selection (see ST_LOG_CON); its text stays the caller's.
 * @param max_rows the most rows to read, 1 or more.
 * @param list emptied first, then filled with copies that it owns.
 * @retval DAL_OK one row or more in `list`.
 * @retval DAL_NO_DATA no row matches; `list` empty.
 * @retval DAL_ERR_PARAM max_rows is below 1; nothing run, `list` empty (report).
 * @retval DAL_ERR_CONNECT no connection to the main database; `list` empty (report).
 * @retval DAL_ERR_SQL the statement failed or the deadline passed, also for a
 *         since_time that is no timestamp; `list` empty (report).
 * @retval DAL_ERR_MEMORY a row could not be copied; `list` empty (report).
 * @threadsafe (each thread with a list of its own)
 */
QDAL_API int GetList(ST_LOG_CON const& con, int max_rows, CQlrListLog& list);

/**
 * The rows whose log_id is larger than `since_log_id` (every row for 0),
 * oldest first, at most `max_rows`: GetList with a selection of that id
 * alone.
 * @param since_log_id the last row already seen, or 0.
 * @param max_rows the most rows to read, 1 or more.
 * @param list emptied first, then filled with copies that it owns.
 * @retval DAL_OK one row or more in `list`.
 * @retval DAL_NO_DATA no row after `since_log_id`; `list` empty.
 * @retval DAL_ERR_PARAM max_rows is below 1; `list` empty (report).
 * @retval DAL_ERR_CONNECT no connection to the main database; `list` empty (report).
 * @retval DAL_ERR_SQL the statement failed or the deadline passed; `list` empty (report).
 * @retval DAL_ERR_MEMORY a row could not be copied; `list` empty (report).
 * @threadsafe (each thread with a list of its own)
 */
QDAL_API int GetList(long long since_log_id, int max_rows, CQlrListLog& list);

} // namespace DB_Log

#endif
