/**
 * @file
 * A caller's own session on a libpq connection, and DALOpenSession.
 */
#ifndef QUELLOR_DAL_DALSESSION_H
#define QUELLOR_DAL_DALSESSION_H

#include "DALExport.h"
#include "DALResult.h"

/** libpq's connection handle, declared so that callers need not include libpq-fe.h. */
typedef struct pg_conn PGconn;
/** libpq's result handle, declared so that callers need not include libpq-fe.h. */
typedef struct pg_result PGresult;

namespace qdal {
struct SessionAccess;
}

/**
 * One libpq connection and the result of the last statement run on it, for
 * statements of the caller's own. A session lives for one piece of work:
 * open, run statements, read values, close. Its statements get no call
 * deadline and leave no failure report; the operations of the library never
 * use a caller's session (except DALJobAddFile and DALSettingUpdate, which
 * take one).
 *
 * The statements are the caller's texts as they stand: never build one from
 * outside input (use EscapeString for a value between quotes, or libpq's
 * PQexecParams on Connection()).
 *
 * @objectthreads
 */
class QDAL_API CDALSession {
public:
    /** A closed session: no connection, no result. */
    CDALSession();
    /** Closes the session (Close). */
    ~CDALSession();
    CDALSession(CDALSession const&) = delete;
    CDALSession& operator=(CDALSession const&) = delete;

    /**
     * Connects with a libpq connection string (closing what the session
     * held first). The connection is pinned as the library's are (ISO, YMD
     * dates in UTC).
     * @param conninfo a libpq connection string or URI, the caller's; may be null.
     * @return true when connected; false (and nothing held) when libpq could
     *         not connect or the session settings could not be pinned, or
     *         for a null string.
     */
    bool Open(char const* conninfo);
    /** Releases the result and the connection; harmless when already closed. */
    void Close();
    /** Releases the held result, if any; the connection stays open. */
    void ResultClear();

    /**
     * Runs one statement; its result replaces the held one.
     * @param statement the statement's text, the caller's; may be null.
     * @return true for command-OK and tuples-OK; false for any other status,
     *         for a closed session or a null statement.
     */
    bool Exec(char const* statement);
    /**
     * Runs a SELECT; its result replaces the held one.
     * @param statement the statement's text, the caller's; may be null.
     * @param[out] rows the row count (0 on failure).
     * @retval DAL_OK rows were returned.
     * @retval DAL_NO_DATA the statement returned no row.
     * @retval DAL_ERR_SQL the statement failed, the session is closed or the
     *         statement is null.
     */
    int ExecSelect(char const* statement, int& rows);
    /**
     * Runs an INSERT.
     * @param statement the statement's text, the caller's; may be null.
     * @retval DAL_OK the statement succeeded (also when no count is given).
     * @retval DAL_NO_DATA exactly "0" rows were affected.
     * @retval DAL_ERR_SQL the statement failed, the session is closed or the
     *         statement is null.
     */
    int ExecInsert(char const* statement);
    /**
     * Runs an UPDATE; results as ExecInsert.
     * @param statement the statement's text, the caller's; may be null.
     * @return DAL_OK, DAL_NO_DATA (no row changed) or DAL_ERR_SQL, as ExecInsert.
     */
    int ExecUpdate(char const* statement);
    /**
     * Runs a DELETE; results as ExecInsert.
     * @param statement the statement's text, the caller's; may be null.
     * @return DAL_OK, DAL_NO_DATA (no row removed) or DAL_ERR_SQL, as ExecInsert.
     */
    int ExecDelete(char const* statement);

    /** @name Values of the held result
     * Rows and columns count from 0. Without a result, or outside it, the
     * readers return 0 (null for GetCharValue). An SQL NULL reads as the
     * empty text (0 for the numbers).
     * @{ */
    /** @return the held result's row count; 0 without one. */
    int GetRowCount();
    /**
     * @param row the row, from 0.
     * @param column the column, from 0.
     * @return the value's text, owned by the result: valid until the next
     *         statement, ResultClear or Close (copy it to keep it); null
     *         outside the result.
     */
    char* GetCharValue(int row, int column);
    /**
     * @param row the row, from 0.
     * @param column the column, from 0.
     * @return the value read as atoi reads it; 0 outside the result.
     */
    int GetIntValue(int row, int column);
    /**
     * @param row the row, from 0.
     * @param column the column, from 0.
     * @return the value read as strtol reads it (64 bits here); 0 outside the result.
     */
    long GetLongValue(int row, int column);
    /**
     * @param row the row, from 0.
     * @param column the column, from 0.
     * @return the value read as strtoll reads it; 0 outside the result.
     */
    long long GetInt64Value(int row, int column);
    /**
     * @param row the row, from 0.
     * @param column the column, from 0.
     * @return the length of the value's text in bytes; 0 outside the result.
     */
    int GetLength(int row, int column);
    /** @} */

    /**
     * Escapes a text for use between single quotes in a statement, as the
     * connection's encoding and settings require.
     * @param text the caller's text; may be null.
     * @return a copy allocated with new[] that the caller frees with
     *         delete[]; null for a null text, a closed session, or a text
     *         that is invalid in the connection's client encoding.
     */
    char* EscapeString(char const* text);

    /**
     * The raw connection, for callers that need libpq directly (error text,
     * client encoding, PQexecParams).
     * @return the handle, owned by the session (never PQfinish it); null
     *         when closed.
     */
    PGconn* Connection() const { return conn; }
    /**
     * The raw held result.
     * @return the handle, owned by the session (never PQclear it); null
     *         when none is held.
     */
    PGresult* Result() const { return result; }

private:
    // The library's frame hands connections in and out of sessions.
    friend struct qdal::SessionAccess;

    bool InResult(int row, int column) const;

    PGconn* conn;
    PGresult* result;
};

/**
 * Opens a caller's session with the library's own connection string of the
 * main or panel database, found and connected as for an operation (the
 * configuration, the call deadline for connecting, the pinned session), so
 * that a caller with statements of its own never handles the string or its
 * password. The session is closed first. Its statements then run as on any
 * caller's session: no call deadline, no report, and the connection is never
 * reused.
 *
 * @param which 0 the main database, 1 the panel database.
 * @param[in,out] session the caller's session; open on DAL_OK, closed otherwise.
 * @retval DAL_OK the session is open.
 * @retval DAL_ERR_CONNECT no connection could be had (report: libpq's reason
 *         and where the string came from).
 * @retval DAL_ERR_PARAM `which` is neither 0 nor 1.
 * @par Thread safety
 * Any thread; the session then belongs to that thread (see CDALSession).
 */
QDAL_API int DALOpenSession(int which, CDALSession& session);

#endif
