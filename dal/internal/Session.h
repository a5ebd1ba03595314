#ifndef QUELLOR_DAL_INTERNAL_SESSION_H
#define QUELLOR_DAL_INTERNAL_SESSION_H

#include "quellor_dal/DALSession.h"

#include "Context.h"

namespace qdal {

// The library's own access to a session's handles and to the statement forms
// that the exported class does not offer.
struct SessionAccess {
    // Hands an open connection to a closed session, which then owns it.
    static void Adopt(CDALSession& session, PGconn* conn);
    // Takes the connection back out of the session (the result is released);
    // the session is closed afterwards. Null when it held none.
    static PGconn* Release(CDALSession& session);

    // Runs one statement with its values bound as text parameters ($1, $2,
    // ...), so that they never stand in the statement's text; with no value,
    // with PQexec. `write` marks a change (INSERT, UPDATE, DELETE, nextval):
    // a deadline report then says whether it can have been applied. Returns
    // and keeps the result as Exec does: Exec and every statement of the
    // operations run through here.
    static bool ExecParams(CDALSession& session, char const* statement, Parameters const& parameters, bool write);

    // The last statement, a change, changed and returned no row.
    static bool ChangedNothing(CDALSession& session);
};

} // namespace qdal

#endif
