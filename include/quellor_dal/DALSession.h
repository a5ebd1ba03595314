#ifndef QUELLOR_DAL_DALSESSION_H
#define QUELLOR_DAL_DALSESSION_H

#include "DALExport.h"
#include "DALResult.h"

// libpq's handle types, declared so that callers need not include libpq-fe.h.
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace qdal {
struct SessionAccess;
}

// One libpq connection and the result of the last statement run on it.
// A session lives for one call: open, run statements, read values, close.
class QDAL_API CDALSession {
public:
    CDALSession();
    ~CDALSession();
    CDALSession(CDALSession const&) = delete;
    CDALSession& operator=(CDALSession const&) = delete;

    // Connects with a libpq connection string; false (and nothing held) on
    // failure or for a null string.
    bool Open(char const* conninfo);
    // Releases the result and the connection; harmless when already closed.
    void Close();
    // Releases the held result, if any.
    void ResultClear();

    // Runs one statement. True for command-OK and tuples-OK; false for any
    // other status, for a closed session or a null statement.
    bool Exec(char const* statement);
    // SELECT: DAL_OK with rows, DAL_NO_DATA without, DAL_ERR_SQL on failure;
    // `rows` is the row count (0 on failure).
    int ExecSelect(char const* statement, int& rows);
    // INSERT/UPDATE/DELETE: DAL_NO_DATA when exactly "0" rows were affected,
    // DAL_ERR_SQL on failure, DAL_OK otherwise (also when no count is given).
    int ExecInsert(char const* statement);
    int ExecUpdate(char const* statement);
    int ExecDelete(char const* statement);

    // Value readers. Rows and columns count from 0. Without a result, or
    // outside it, they return 0 (null for GetCharValue). An SQL NULL reads
    // as the empty text. Text belongs to the result: copy it to keep it.
    int GetRowCount();
    char* GetCharValue(int row, int column);
    int GetIntValue(int row, int column);
    long GetLongValue(int row, int column);
    long long GetInt64Value(int row, int column);
    int GetLength(int row, int column);

    // Escapes a caller's text for use between single quotes. Returns a copy
    // allocated with new[] that the caller frees with delete[]; null for a
    // null text, a closed session, or a text that is invalid in the
    // connection's client encoding.
    char* EscapeString(char const* text);

    // The raw handles, for callers that need libpq directly (error text,
    // client encoding). Owned by the session.
    PGconn* Connection() const { return conn; }
    PGresult* Result() const { return result; }

private:
    // The library's frame hands connections in and out of sessions.
    friend struct qdal::SessionAccess;

    bool InResult(int row, int column) const;

    PGconn* conn;
    PGresult* result;
};

// Opens `session` with the library's own connection string of the main (0)
// or panel (1) database, found and connected as for an operation (the
// configuration, the call deadline for connecting, the pinned session), so
// that a caller with statements of its own never handles the string or its
// password. DAL_OK; DAL_ERR_CONNECT with a failure report (libpq's reason
// and where the string came from) when no connection could be had;
// DAL_ERR_PARAM for another `which`. The session is closed first. Its
// statements then run as on any caller's session: no call deadline, no
// report, and the connection is never reused.
QDAL_API int DALOpenSession(int which, CDALSession& session);

#endif
