#ifndef QUELLOR_DAL_INTERNAL_FRAME_H
#define QUELLOR_DAL_INTERNAL_FRAME_H

#include <memory>
#include <string>

#include "quellor_dal/DALResult.h"
#include "quellor_dal/DALSession.h"
#include "quellor_dal/IdList.h"

#include "Config.h"
#include "Context.h"
#include "Report.h"
#include "Statement.h"
#include "Stats.h"

// The frame of every exported operation:
//
//     int DB_Job::GetStatus(int id, DAL_JOB_STATUS& status)
//     {
//         return qdal::OperationOnMain("DB_Job::GetStatus", [&](CDALSession& s) -> int {
//             ...statements and reads...
//         });
//     }
//
// An operation that checks its arguments before it connects says so before
// the frame call:
//
//     return qdal::Operation("DB_Status::GetAllStatus", [&]() -> int {
//         if (status == nullptr)
//             return qdal::FailParam("status", "is null");
//         return qdal::OnMain([&](CDALSession& s) -> int { ... });
//     });
//
// Operation clears the thread's failure report, runs the body and makes sure
// that a failed call leaves a report (and passes it to the log handler).
// OnMain / OnPanel hand the body a session connected for this call (reused
// or new, pinned to ISO dates and UTC) and give the connection back, or
// close it, when the body returns or throws.
namespace qdal {

struct Connection;

// Runs `body` as the exported operation `operation` (a static text).
template <class Body> int Operation(char const* operation, Body&& body)
{
    CallScope scope(operation);
    CallCount count;
    return count.Finish(scope.Finish(body()));
}

// Sets the call's deadline from the configured timeout (none when it is 0).
void SetDeadline(CallContext& context, Tuning const& tuning);

// Opens a new connection for the call of `context` (its deadline bounding the
// connect), with the notice receiver and the pinned date style and time
// zone. Null, with the report made, when none could be had; `name` is
// "main" or "panel", `source` says where the string came from.
PGconn* OpenPinnedConnection(std::string const& conninfo, ConnSource const& source, CallContext& context,
    char const* name);

// The connection of one call: taken when constructed, given back or closed
// when destroyed. connected() is false (and a report made) when none could
// be had.
class CallConnection {
public:
    explicit CallConnection(Database database);
    ~CallConnection();
    CallConnection(CallConnection const&) = delete;
    CallConnection& operator=(CallConnection const&) = delete;

    bool connected() const { return session_.Connection() != nullptr; }
    CDALSession& session() { return session_; }

private:
    bool Connect(char const* database_name);

    // The configuration the call runs with (shared, not copied) and its
    // source for the call's database.
    std::shared_ptr<Configuration const> config_;
    ConnSource const* source_ = nullptr;
    CallContext context_;
    ContextScope scope_;
    CDALSession session_;              // owns the connection from the moment it exists
    std::unique_ptr<Connection> link_; // what lives with the connection (the pool's bookkeeping)
    int pool_size_;
    int pool_idle_;
};

// Runs `body(session)` on a session of the main (panel) database: the body's
// result, or DAL_ERR_CONNECT when no connection could be had.
template <class Body> int On(Database database, Body&& body)
{
    CallConnection call(database);
    if (!call.connected())
        return DAL_ERR_CONNECT;
    return body(call.session());
}
template <class Body> int OnMain(Body&& body) { return On(Database::Main, body); }
template <class Body> int OnPanel(Body&& body) { return On(Database::Panel, body); }

// The common case: the whole operation runs on one session.
template <class Body> int OperationOnMain(char const* operation, Body&& body)
{
    return Operation(operation, [&]() -> int { return OnMain(body); });
}
template <class Body> int OperationOnPanel(char const* operation, Body&& body)
{
    return Operation(operation, [&]() -> int { return OnPanel(body); });
}

// ---------------------------------------------------------------------------
// The shapes operations share, each written once.
// ---------------------------------------------------------------------------

// Every statement runs through Select or Run (Statement.h), its caller
// values bound as parameters:
//
//     return qdal::ChangeOnMain("UPDATE publish_job SET ext_result=$1 WHERE publish_job_id=$2;",
//         {ext_result, publish_job_id});

// One SELECT on its own session of the main database; `value` gets column 0
// of row 0 (as GetIntValue reads it) only on DAL_OK.
int SelectIntOnMain(char const* statement, Args values, int& value);

// One INSERT/UPDATE/DELETE on its own session of the main database.
int ChangeOnMain(char const* statement, Args values);

// How a transaction starts.
enum class FailedBegin {
    EndsCall,    // a failed BEGIN ends the call at once
    ThenRollback // a failed BEGIN is followed by ROLLBACK (its outcome ignored)
};

// Where COMMIT goes.
enum class CommitWith {
    OwnRoundTrip, // sent after the body returned DAL_OK
    // sent with the transaction's first change (Run), which must be its
    // last statement and its only change: a DAL_NO_DATA of it then leaves
    // nothing that a ROLLBACK would undo
    LastChange
};

// Runs `body` between "BEGIN;" and "COMMIT;" on an open session.
// - BEGIN fails: DAL_ERR_SQL, body not run.
// - body returns anything but DAL_OK: "ROLLBACK;" (outcome ignored), that result.
// - COMMIT fails: DAL_ERR_SQL (the report says when the outcome is unknown).
// `body` returns a DAL_RESULT; it turns a statement's DAL_NO_DATA into DAL_OK
// itself where the operation goes on after finding nothing. If body throws
// (only std::bad_alloc can), the frame closes the connection and the server
// discards the open transaction.
//
// On the session of an operation's call, BEGIN is sent together with the
// body's first statement (one round trip, libpq's pipeline mode): when it
// fails, the statement is not run, nothing more of the body is sent, and the
// call ends as for a failed BEGIN. With CommitWith::LastChange, COMMIT goes
// with the body's change in the same way; a change that fails leaves the
// COMMIT unrun and the transaction is rolled back as before. Under a
// deadline BEGIN still goes with the first statement, but COMMIT travels on
// its own, so that a deadline passing during the change can report that
// nothing was committed.
int Begin(CDALSession& session, FailedBegin on_failed_begin, CommitWith commit = CommitWith::OwnRoundTrip);
int Commit(CDALSession& session);
void Rollback(CDALSession& session);
// Ends the transaction after the body returned `result`, as above.
int EndTransaction(CDALSession& session, int result, FailedBegin on_failed_begin);

template <class Body>
int Transaction(CDALSession& session, Body&& body, FailedBegin on_failed_begin = FailedBegin::EndsCall,
    CommitWith commit = CommitWith::OwnRoundTrip)
{
    int const result = Begin(session, on_failed_begin, commit);
    if (result != DAL_OK)
        return result;
    return EndTransaction(session, body(), on_failed_begin);
}

// Fills a caller's list from the rows of the last result: `add_row(row)`
// appends one entry and returns false when the append failed. On a failure
// the list is emptied and the result is DAL_ERR_MEMORY; otherwise DAL_OK.
// The list must already be empty (the operation empties it first).
template <class List, class AddRow> int FillList(CDALSession& session, List& list, AddRow&& add_row)
{
    int const rows = session.GetRowCount();
    for (int row = 0; row < rows; ++row) {
        if (!add_row(row)) {
            list.RemoveAll();
            return Fail(DAL_ERR_MEMORY, "could not append an entry to the caller's list");
        }
    }
    return DAL_OK;
}

// Runs a SELECT whose column 0 holds ids and appends them to `list` (which
// the caller emptied first). DAL_NO_DATA leaves it empty.
int SelectIdList(CDALSession& session, std::string const& statement, Args values, CIdList& list);

// A DELETE whose finding no row is no failure: DAL_NO_DATA becomes DAL_OK.
int DeleteEvenIfNone(CDALSession& session, std::string const& statement, Args values);

// One UPDATE in a transaction of its own on its own session of the main
// database (Transaction's rules; a failed BEGIN as `on_failed_begin` says).
int UpdateInTransactionOnMain(FailedBegin on_failed_begin, std::string const& statement, Args values);

} // namespace qdal

#endif
