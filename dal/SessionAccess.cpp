/*
 * Hands connections to and from a session and runs statements whose values come as an array of
 * texts. The session keeps the result, which stays until the next statement or Release clears it.
 */
#include "internal/Session.h"

#include <libpq-fe.h>

#include "internal/Context.h"
#include "internal/Stats.h"

namespace qdal {

void SessionAccess::Adopt(CDALSession& session, PGconn* conn)
{
    session.Close();
    session.conn = conn;
}

PGconn* SessionAccess::Release(CDALSession& session)
{
    session.ResultClear();
    PGconn* conn = session.conn;
    session.conn = nullptr;
    return conn;
}

bool SessionAccess::ExecParams(CDALSession& session, char const* statement, int count, char const* const* values)
{
    if (session.conn == nullptr || statement == nullptr)
        return false;
    session.ResultClear();
    CallContext* context = CurrentContext();
    // The context applies only to its own connection; a session on a different one must not use up
    // this call's deadline.
    if (context == nullptr || context->conn != session.conn) {
        session.result = ExecStatement(session.conn, statement, count, values);
    } else {
        // A statement of one of the library's operations: the call's
        // deadline and failure report apply.
        bool close = false;
        session.result = RunCallStatement(*context, session.conn, statement, count, values, close);
        if (close) {
            session.Close();
            Count(Stat::ConnectionsClosed);
            return false;
        }
    }
    // PQresultStatus gives PGRES_FATAL_ERROR for a null result, so a statement that produced none
    // returns false here.
    ExecStatusType status = PQresultStatus(session.result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

} // namespace qdal
