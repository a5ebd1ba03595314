// What happens at every connection and at every statement of a call: the
// notice receiver, the pinned session, the deadline and the failure report of
// a statement.
#include "internal/Context.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <libpq-events.h>
#include <libpq-fe.h>
#include <poll.h>

#include "internal/Config.h"
#include "internal/Log.h"
#include "internal/Report.h"

namespace qdal {

namespace {

thread_local CallContext* t_context = nullptr;

// What the notice receiver learns about its connection, one per connection:
// its argument, and the connection's instance data for ConsumeIdleInput.
// Kept on the C heap beside libpq's own data of the connection and released
// by libpq's connection-destroy event (PQfinish).
struct ConnectionState {
    bool farewell; // an error arrived outside a statement
};

int ConnectionEvents(PGEventId event, void* /*info*/, void* pass_through)
{
    if (event == PGEVT_CONNDESTROY)
        std::free(pass_through);
    return 1;
}

ConnectionState* StateOf(PGconn* conn) { return static_cast<ConnectionState*>(PQinstanceData(conn, ConnectionEvents)); }

std::string Field(PGresult const* result, int code)
{
    char const* text = result != nullptr ? PQresultErrorField(result, code) : nullptr;
    return text != nullptr ? text : "";
}

// The server's messages by their severity. Messages of severity LOG are the
// server's log lines sent to a client that lowered client_min_messages; they
// carry statement texts (a login's among them) and are dropped.
void PassNotice(PGresult const* notice)
{
    std::string const severity = Field(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    int level;
    if (severity == "LOG")
        return;
    if (severity.compare(0, 5, "DEBUG") == 0)
        level = DAL_LOG_DEBUG;
    else if (severity == "NOTICE" || severity == "INFO")
        level = DAL_LOG_NOTICE;
    else if (severity == "WARNING")
        level = DAL_LOG_WARNING;
    else
        level = DAL_LOG_ERROR; // FATAL or PANIC of a server that ends the connection
    char const* operation = CurrentOperation();
    Log(level,
        MessageLine(operation != nullptr ? operation : "", severity.empty() ? std::string("NOTICE") : severity,
            Field(notice, PG_DIAG_SQLSTATE), CallText(Field(notice, PG_DIAG_MESSAGE_PRIMARY)),
            CallText(Field(notice, PG_DIAG_MESSAGE_DETAIL)), CallText(Field(notice, PG_DIAG_MESSAGE_HINT))));
}

void ReceiveNotice(void* state, PGresult const* notice)
{
    // An error that arrives outside a statement is the server's farewell
    // before it closes the connection.
    if (char const* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED)) {
        if (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0 ||
            std::strcmp(severity, "ERROR") == 0)
            static_cast<ConnectionState*>(state)->farewell = true;
    }
    if (!HasLogHandler())
        return;
    // Called from inside libpq: nothing may be thrown through it. A notice
    // that cannot be built for want of memory is dropped.
    try {
        PassNotice(notice);
    } catch (...) {
    }
}

// The caller's argument whose bound value the server refused while taking
// the parameters (its error context then names "portal parameter $N"); null
// when the failure was another, or the value was the library's own.
char const* RefusedArgument(PGresult const* result, Parameters const& parameters)
{
    char const* context = PQresultErrorField(result, PG_DIAG_CONTEXT);
    if (context == nullptr || parameters.names == nullptr)
        return nullptr;
    char const* at = std::strstr(context, "portal parameter $");
    if (at == nullptr)
        return nullptr;
    long const number = std::strtol(at + std::strlen("portal parameter $"), nullptr, 10);
    if (number < 1 || number > parameters.count)
        return nullptr;
    return parameters.names[number - 1];
}

bool IsCommit(char const* statement) { return std::strcmp(statement, "COMMIT;") == 0; }

// Waits until the socket is ready for `events` or the deadline passes.
// 1 ready, 0 deadline passed, -1 failed.
int WaitSocket(PGconn* conn, short events, std::chrono::steady_clock::time_point deadline)
{
    int const fd = PQsocket(conn);
    if (fd < 0)
        return -1;
    for (;;) {
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return 0;
        pollfd p{fd, events, 0};
        int const n = poll(&p, 1, left > 60000 ? 60000 : static_cast<int>(left));
        if (n > 0)
            return 1;
        if (n < 0 && errno != EINTR)
            return -1;
    }
}

// What a statement ended by the deadline may have done.
enum class Outcome {
    NothingChanged, // a read outside a transaction
    NotCommitted,   // inside a transaction that is never committed
    CommitUnknown   // COMMIT was sent
};

void ReportDeadline(CallContext const& context, Outcome outcome)
{
    std::string message = DeadlinePassed(context) + "; the statement was ended and the connection closed";
    switch (outcome) {
        case Outcome::NothingChanged: break;
        case Outcome::NotCommitted:
            message += "; the transaction was never committed, so nothing of it was applied";
            break;
        case Outcome::CommitUnknown:
            message += "; the outcome of COMMIT is unknown: the change may have been committed";
            break;
    }
    Fail(DAL_ERR_SQL, message, "57014");
}

// Sends the statement and waits for its results until the context's
// deadline. The last result is kept, or the first failed one. At the
// deadline the connection is left for closing (`close_connection`): no
// cancel request, which libpq sends with blocking calls that nothing bounds
// (a stopped server never answers it). A statement still running on the
// server then ends when the server finds its client gone
// (client_connection_check_interval, set when the connection was pinned);
// a change sent on its own runs in a transaction of its own (see
// RunCallStatement), which nothing commits once the connection is closed.
PGresult* RunWithDeadline(CallContext& context, PGconn* conn, char const* statement, Parameters const& parameters,
    Outcome at_deadline, bool& close_connection)
{
    auto const passed = [&](Outcome outcome) -> PGresult* {
        ReportDeadline(context, outcome);
        close_connection = true;
        // Closing must not wait on a full send buffer either.
        PQsetnonblocking(conn, 1);
        return nullptr;
    };
    if (std::chrono::steady_clock::now() >= context.deadline) // not sent
        return passed(at_deadline == Outcome::CommitUnknown ? Outcome::NotCommitted : at_deadline);
    // Sent without blocking, so that a server that reads nothing cannot
    // hold the call past the deadline.
    if (PQsetnonblocking(conn, 1) != 0)
        return nullptr;
    int const sent = parameters.count > 0
        ? PQsendQueryParams(conn, statement, parameters.count, nullptr, parameters.values, nullptr, nullptr, 0)
        : PQsendQuery(conn, statement);
    if (!sent) {
        PQsetnonblocking(conn, 0);
        return nullptr;
    }
    for (;;) {
        int const flushed = PQflush(conn);
        if (flushed < 0) {
            PQsetnonblocking(conn, 0);
            return nullptr;
        }
        if (flushed == 0)
            break;
        int const ready = WaitSocket(conn, POLLIN | POLLOUT, context.deadline);
        if (ready == 0)
            return passed(at_deadline);
        if (ready < 0 || !PQconsumeInput(conn)) {
            PQsetnonblocking(conn, 0);
            return nullptr;
        }
    }
    PGresult* kept = nullptr;
    for (;;) {
        while (PQisBusy(conn)) {
            int const ready = WaitSocket(conn, POLLIN, context.deadline);
            if (ready == 0) {
                PQclear(kept);
                return passed(at_deadline);
            }
            if (ready < 0 || !PQconsumeInput(conn)) {
                PQsetnonblocking(conn, 0);
                return kept;
            }
        }
        PGresult* next = PQgetResult(conn);
        if (next == nullptr) {
            PQsetnonblocking(conn, 0);
            return kept;
        }
        ExecStatusType const status = PQresultStatus(kept);
        if (kept != nullptr && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            PQclear(next); // the first failure stands
        } else {
            PQclear(kept);
            kept = next;
        }
    }
}

bool Succeeded(PGresult const* result)
{
    ExecStatusType const status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Leaves the report of a statement that failed.
void ReportFailure(PGconn* conn, char const* statement, Parameters const& parameters, PGresult const* result)
{
    // The server's and libpq's texts are scrubbed of the call's secrets.
    bool const lost = PQstatus(conn) == CONNECTION_BAD;
    if (lost && IsCommit(statement)) {
        std::string const why = CallText(PQerrorMessage(conn));
        Fail(DAL_ERR_SQL,
            "the connection was lost during COMMIT; the outcome is unknown: the change may have been committed (" +
                why + ")",
            Field(result, PG_DIAG_SQLSTATE));
    } else if (result != nullptr && !Field(result, PG_DIAG_MESSAGE_PRIMARY).empty()) {
        std::string message = CallText(Field(result, PG_DIAG_MESSAGE_PRIMARY));
        if (char const* argument = RefusedArgument(result, parameters))
            message = std::string("argument '") + argument + "' was refused by the server: " + message;
        Fail(DAL_ERR_SQL, message, Field(result, PG_DIAG_SQLSTATE), CallText(Field(result, PG_DIAG_MESSAGE_DETAIL)),
            CallText(Field(result, PG_DIAG_MESSAGE_HINT)));
    } else {
        FailWithServerText(DAL_ERR_SQL, PQerrorMessage(conn));
    }
}

// A change outside a transaction, under a deadline: run in a transaction of
// its own, so that a change the deadline ends is never applied later (a
// statement waiting for a lock would otherwise go on once the lock is
// released, after the call reported it ended).
PGresult* RunChangeInOwnTransaction(CallContext& context, PGconn* conn, char const* statement,
    Parameters const& parameters, bool& close_connection)
{
    PGresult* begin = RunWithDeadline(context, conn, "BEGIN;", Parameters{}, Outcome::NotCommitted, close_connection);
    if (close_connection || !Succeeded(begin)) {
        if (!close_connection)
            ReportFailure(conn, "BEGIN;", Parameters{}, begin);
        return begin;
    }
    PQclear(begin);
    PGresult* result = RunWithDeadline(context, conn, statement, parameters, Outcome::NotCommitted, close_connection);
    if (close_connection)
        return result;
    if (!Succeeded(result)) {
        ReportFailure(conn, statement, parameters, result);
        PQclear(RunWithDeadline(context, conn, "ROLLBACK;", Parameters{}, Outcome::NotCommitted, close_connection));
        return result;
    }
    PGresult* commit =
        RunWithDeadline(context, conn, "COMMIT;", Parameters{}, Outcome::CommitUnknown, close_connection);
    if (close_connection) {
        PQclear(result);
        return commit;
    }
    if (!Succeeded(commit)) {
        ReportFailure(conn, "COMMIT;", Parameters{}, commit);
        PQclear(result);
        return commit;
    }
    PQclear(commit);
    return result;
}

} // namespace

CallContext* CurrentContext() { return t_context; }

std::string DeadlinePassed(CallContext const& context)
{
    return "the call's deadline of " + std::to_string(context.timeout_seconds) + " s passed";
}

PGconn* ConnectForCall(std::string const& conninfo, CallContext const& context, bool& timed_out)
{
    timed_out = false;
    if (!context.has_deadline)
        return PQconnectdb(conninfo.c_str());
    PGconn* conn = PQconnectStart(conninfo.c_str());
    if (conn == nullptr || PQstatus(conn) == CONNECTION_BAD)
        return conn;
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK && status != PGRES_POLLING_FAILED) {
        int const ready = WaitSocket(conn, status == PGRES_POLLING_READING ? POLLIN : POLLOUT, context.deadline);
        if (ready <= 0) {
            timed_out = ready == 0;
            break;
        }
        status = PQconnectPoll(conn);
    }
    return conn;
}

bool ConsumeIdleInput(PGconn* conn)
{
    ConnectionState* state = StateOf(conn);
    if (state == nullptr)
        return false; // not a connection the library prepared
    state->farewell = false;
    // PQisBusy parses what PQconsumeInput read, which passes a server error
    // to the notice receiver.
    bool const ok = PQconsumeInput(conn) != 0 && !PQisBusy(conn) && PQstatus(conn) == CONNECTION_OK && !state->farewell;
    state->farewell = false;
    return ok;
}

CallContext* SwapContext(CallContext* context)
{
    CallContext* previous = t_context;
    t_context = context;
    return previous;
}

PGresult* ExecStatement(PGconn* conn, char const* statement, Parameters const& parameters)
{
    return parameters.count > 0
        ? PQexecParams(conn, statement, parameters.count, nullptr, parameters.values, nullptr, nullptr, 0)
        : PQexec(conn, statement);
}

PGresult* RunCallStatement(CallContext& context, PGconn* conn, char const* statement, Parameters const& parameters,
    bool& close_connection)
{
    close_connection = false;
    PGresult* result;
    if (!context.has_deadline) {
        result = ExecStatement(conn, statement, parameters);
    } else {
        bool const in_transaction = PQtransactionStatus(conn) != PQTRANS_IDLE;
        if (context.write && !in_transaction)
            return RunChangeInOwnTransaction(context, conn, statement, parameters, close_connection);
        Outcome const outcome = IsCommit(statement) ? Outcome::CommitUnknown
            : in_transaction                        ? Outcome::NotCommitted
                                                    : Outcome::NothingChanged;
        result = RunWithDeadline(context, conn, statement, parameters, outcome, close_connection);
    }
    if (close_connection || Succeeded(result))
        return result;
    ReportFailure(conn, statement, parameters, result);
    return result;
}

bool PrepareConnection(PGconn* conn, CallContext* context)
{
    auto* state = static_cast<ConnectionState*>(std::calloc(1, sizeof(ConnectionState)));
    if (state == nullptr)
        return false;
    if (!PQregisterEventProc(conn, ConnectionEvents, "quellor_dal", state)) {
        std::free(state);
        return false;
    }
    PQsetInstanceData(conn, ConnectionEvents, state);
    PQsetNoticeReceiver(conn, ReceiveNotice, state);
    char const* datestyle = PQparameterStatus(conn, "DateStyle");
    char const* timezone = PQparameterStatus(conn, "TimeZone");
    bool const date_ok = datestyle != nullptr && std::strcmp(datestyle, "ISO, YMD") == 0;
    bool const zone_ok =
        timezone != nullptr && (std::strcmp(timezone, "UTC") == 0 || std::strcmp(timezone, "Etc/UTC") == 0);
    // Under a deadline the server checks that the client is still there
    // while a statement runs, so that a statement of a call that closed its
    // connection at the deadline ends soon after (a server from 14 on).
    bool const check_client = context != nullptr && context->has_deadline && PQserverVersion(conn) >= 140000;
    std::string statement;
    if (!date_ok)
        statement += "SET DateStyle TO 'ISO, YMD'; ";
    if (!zone_ok)
        statement += "SET TimeZone TO 'UTC'; ";
    if (check_client)
        statement += "SET client_connection_check_interval TO '1s'; ";
    if (statement.empty())
        return true;
    statement.pop_back();
    PGresult* result;
    bool close = false;
    if (context != nullptr) {
        result = RunCallStatement(*context, conn, statement.c_str(), Parameters{}, close);
    } else {
        result = PQexec(conn, statement.c_str());
    }
    bool const ok = !close && PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    return ok;
}

} // namespace qdal
