#ifndef QUELLOR_DAL_INTERNAL_FRAME_H
#define QUELLOR_DAL_INTERNAL_FRAME_H

#include <string>

#include "quellor_dal/DALResult.h"
#include "quellor_dal/DALSession.h"
#include "quellor_dal/IdList.h"

#include "Config.h"
#include "Statement.h"

// The pieces every operation is made of. A typical operation:
//
//     CDALSession session;
//     if (!qdal::OpenMain(session)) return DAL_ERR_CONNECT;
//     int rows = 0;
//     int result = session.ExecSelect(qdal::Format("SELECT ...=%d;", id).c_str(), rows);
//     if (result == DAL_OK) value = session.GetIntValue(0, 0);
//     return result;          // the session's destructor closes it
namespace qdal {

// Opens the session on the main or the panel database of the configuration.
inline bool OpenMain(CDALSession& session) { return session.Open(MainConnInfo().c_str()); }
inline bool OpenPanel(CDALSession& session) { return session.Open(PanelConnInfo().c_str()); }

// Convenience overloads for statements held in strings.
inline int Select(CDALSession& s, std::string const& statement, int& rows)
{
    return s.ExecSelect(statement.c_str(), rows);
}
inline int Insert(CDALSession& s, std::string const& statement) { return s.ExecInsert(statement.c_str()); }
inline int Update(CDALSession& s, std::string const& statement) { return s.ExecUpdate(statement.c_str()); }
inline int Delete(CDALSession& s, std::string const& statement) { return s.ExecDelete(statement.c_str()); }

// How a transaction starts.
enum class FailedBegin {
    NoRollback,   // a failed BEGIN ends the call at once
    Rollback      // a failed BEGIN is followed by ROLLBACK (its outcome ignored)
};

// Runs `body` between "BEGIN;" and "COMMIT;" on an open session.
// - BEGIN fails: DAL_ERR_SQL, body not run.
// - body returns anything but DAL_OK: "ROLLBACK;" (outcome ignored), that result.
// - COMMIT fails: DAL_ERR_SQL.
// `body` returns a DAL_RESULT; it turns a statement's DAL_NO_DATA into DAL_OK
// itself where the operation goes on after finding nothing. If body throws
// (only std::bad_alloc can), the caller's session closes the connection and
// the server discards the open transaction.
template <class Body>
int Transaction(CDALSession& session, Body&& body, FailedBegin on_failed_begin = FailedBegin::NoRollback)
{
    if (!session.Exec("BEGIN;")) {
        if (on_failed_begin == FailedBegin::Rollback)
            session.Exec("ROLLBACK;");
        return DAL_ERR_SQL;
    }
    int result = body();
    if (result != DAL_OK) {
        session.Exec("ROLLBACK;");
        return result;
    }
    if (!session.Exec("COMMIT;"))
        return DAL_ERR_SQL;
    return DAL_OK;
}

// Fills a caller's list from the rows of the last result: `add_row(row)`
// appends one entry and returns false when the append failed. On a failure
// the list is emptied and the result is DAL_ERR_MEMORY; otherwise DAL_OK.
// The list must already be empty (the operation empties it first).
template <class List, class AddRow>
int FillList(CDALSession& session, List& list, AddRow&& add_row)
{
    int const rows = session.GetRowCount();
    for (int row = 0; row < rows; ++row) {
        if (!add_row(row)) {
            list.RemoveAll();
            return DAL_ERR_MEMORY;
        }
    }
    return DAL_OK;
}

// Runs a SELECT whose column 0 holds ids and appends them to `list` (which
// the caller emptied first). DAL_NO_DATA leaves it empty.
int SelectIdList(CDALSession& session, std::string const& statement, CIdList& list);

} // namespace qdal

#endif
