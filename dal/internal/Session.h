#ifndef QUELLOR_DAL_INTERNAL_SESSION_H
#define QUELLOR_DAL_INTERNAL_SESSION_H

#include "quellor_dal/DALSession.h"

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
    // with PQexec. Returns and keeps the result as Exec does: Exec itself
    // runs through here.
    static bool ExecParams(CDALSession& session, char const* statement, int count, char const* const* values);
};

} // namespace qdal

#endif
