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
 * @param con       in: the selection (see ST_LOG_CON); its text stays the caller's.
 * @param max_rows  in: the most rows to read, 1 or more.
 * @param list      out: emptied first, then filled with copies that it owns.
 * @return DAL_OK with one row or more in `list`;
 *         DAL_NO_DATA when no row matches (`list` empty);
 *         DAL_ERR_PARAM when max_rows is below 1 (nothing run, `list` empty);
 *         DAL_ERR_CONNECT when no connection could be had;
 *         DAL_ERR_SQL when the server refused the statement, for instance
 *         for a since_time that is no timestamp (`list` empty);
 *         DAL_ERR_MEMORY when a row could not be copied (`list` empty).
 *         A failed call leaves a failure report (DALGetLastError).
 *
 * Thread safety: any number of threads may call it at once, each with a
 * list of its own.
 *
 *     CQlrListLog rows;
 *     ST_LOG_CON con{};
 *     con.after_log_id = last_seen;  // only what came since
 *     if (DB_Log::GetList(con, 100, rows) == DAL_OK)
 *         last_seen = rows.Get(rows.GetCount() - 1)->log_id;
 */
QDAL_API int GetList(ST_LOG_CON const& con, int max_rows, CQlrListLog& list);

/**
 * The rows whose log_id is larger than `since_log_id` (every row for 0),
 * oldest first, at most `max_rows`: GetList with a selection of that id
 * alone, with the same results.
 */
QDAL_API int GetList(long long since_log_id, int max_rows, CQlrListLog& list);

} // namespace DB_Log

#endif
