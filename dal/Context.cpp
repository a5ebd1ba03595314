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

void ReportDeadline(CallContext const& context, char const* statement, bool in_transaction)
{
    std::string message = DeadlinePassed(context) + "; the statement was cancelled and the connection closed";
    if (IsCommit(statement))
        message += "; the outcome of COMMIT is unknown: the change may have been committed";
    else if (in_transaction)
        message += "; the transaction was never committed, so nothing of it was applied";
    else if (context.write)
        message += "; the change can have been applied";
    Fail(DAL_ERR_SQL, message, "57014");
}

// Sends the statement and waits for its results until the context's
// deadline. The last result is kept, or the first failed one.
PGresult* RunWithDeadline(CallContext& context, PGconn* conn, char const* statement, Parameters const& parameters,
    bool& close_connection)
{
    bool const in_transaction = PQtransactionStatus(conn) == PQTRANS_INTRANS;
    int const sent = parameters.count > 0
        ? PQsendQueryParams(conn, statement, parameters.count, nullptr, parameters.values, nullptr, nullptr, 0)
        : PQsendQuery(conn, statement);
    if (!sent)
        return nullptr;
    PGresult* kept = nullptr;
    for (;;) {
        while (PQisBusy(conn)) {
            int const ready = WaitSocket(conn, POLLIN, context.deadline);
            if (ready == 0) {
                if (PGcancel* cancel = PQgetCancel(conn)) {
                    char error[256];
                    PQcancel(cancel, error, sizeof error);
                    PQfreeCancel(cancel);
                }
                PQclear(kept);
                ReportDeadline(context, statement, in_transaction);
                close_connection = true;
                return nullptr;
            }
            if (ready < 0 || !PQconsumeInput(conn))
                return kept;
        }
        PGresult* next = PQgetResult(conn);
        if (next == nullptr)
            return kept;
        ExecStatusType const status = PQresultStatus(kept);
        if (kept != nullptr && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            PQclear(next); // the first failure stands
        } else {
            PQclear(kept);
            kept = next;
        }
    }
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
    if (context.has_deadline)
        result = RunWithDeadline(context, conn, statement, parameters, close_connection);
    else
        result = ExecStatement(conn, statement, parameters);
    if (close_connection)
        return result;
    ExecStatusType const status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    // Fail scrubs the call's passwords from every text.
    bool const lost = PQstatus(conn) == CONNECTION_BAD;
    if (lost && IsCommit(statement)) {
        std::string const why = CallText(PQerrorMessage(conn));
        Fail(DAL_ERR_SQL,
            "the connection was lost during COMMIT; the outcome is unknown: the change may have been committed (" +
                why + ")",
            Field(result, PG_DIAG_SQLSTATE));
    } else if (result != nullptr && !Field(result, PG_DIAG_MESSAGE_PRIMARY).empty()) {
        std::string message = Field(result, PG_DIAG_MESSAGE_PRIMARY);
        if (char const* argument = RefusedArgument(result, parameters))
            message = std::string("argument '") + argument + "' was refused by the server: " + message;
        Fail(DAL_ERR_SQL, message, Field(result, PG_DIAG_SQLSTATE), Field(result, PG_DIAG_MESSAGE_DETAIL),
            Field(result, PG_DIAG_MESSAGE_HINT));
    } else {
        Fail(DAL_ERR_SQL, PQerrorMessage(conn));
    }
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
    if (date_ok && zone_ok)
        return true;
    char const* statement = date_ok ? "SET TimeZone TO 'UTC';"
        : zone_ok                   ? "SET DateStyle TO 'ISO, YMD';"
                                    : "SET DateStyle TO 'ISO, YMD'; SET TimeZone TO 'UTC';";
    PGresult* result;
    bool close = false;
    if (context != nullptr) {
        result = RunCallStatement(*context, conn, statement, Parameters{}, close);
    } else {
        result = PQexec(conn, statement);
    }
    bool const ok = !close && PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    return ok;
}

} // namespace qdal
