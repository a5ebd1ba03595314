#include "internal/Session.h"

#include <libpq-fe.h>

void qdal::SessionAccess::Adopt(CDALSession& session, PGconn* conn)
{
    session.Close();
    session.conn = conn;
}

PGconn* qdal::SessionAccess::Release(CDALSession& session)
{
    session.ResultClear();
    PGconn* conn = session.conn;
    session.conn = nullptr;
    return conn;
}

bool qdal::SessionAccess::ExecParams(CDALSession& session, char const* statement, int count,
                                     char const* const* values)
{
    if (session.conn == nullptr || statement == nullptr)
        return false;
    session.ResultClear();
    session.result = PQexecParams(session.conn, statement, count, nullptr, values, nullptr, nullptr, 0);
    ExecStatusType status = PQresultStatus(session.result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}
