/*
 * Moves a connection into and out of a session and runs statements with parameters on it. A
 * statement on the current call's own connection goes through that call's context; one on another
 * connection, or outside a call, runs directly.
 */
#include "internal/Session.h"

#include <cstring>

#include <libpq-fe.h>

#include "internal/Context.h"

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

bool SessionAccess::ExecParams(CDALSession& session, char const* statement, Parameters const& parameters, bool write)
{
    if (session.conn == nullptr || statement == nullptr)
        return false;
    session.ResultClear();
    CallContext* context = CurrentContext();
    if (context == nullptr || context->conn != session.conn) {
        session.result = ExecStatement(session.conn, statement, parameters);
    } else {
        // A statement of one of the library's operations: the call's
        // deadline and failure report apply.
        bool close = false;
        // Set for this one statement and cleared right after, so that a later statement on the
        // same context does not count as a change.
        context->write = write;
        session.result = RunCallStatement(*context, session.conn, statement, parameters, close);
        context->write = false;
        if (close) {
            session.Close();
            return false;
        }
    }
    ExecStatusType status = PQresultStatus(session.result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// For an UPDATE that matched no row PQcmdTuples gives "0". A command without a row count gives an
// empty text, so it does not count as having changed nothing.
bool SessionAccess::ChangedNothing(CDALSession& session)
{
    return session.result == nullptr || std::strcmp(PQcmdTuples(session.result), "0") == 0;
}

} // namespace qdal
