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
#include "internal/Pool.h"
#include "internal/Report.h"
#include "internal/Stats.h"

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

// Sends what libpq holds for the server without blocking past the
// deadline: 1 sent, 0 the deadline passed, -1 failed.
int FlushWithin(PGconn* conn, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        int const flushed = PQflush(conn);
        if (flushed < 0)
            return -1;
        if (flushed == 0)
            return 1;
        int const ready = WaitSocket(conn, POLLIN | POLLOUT, deadline);
        if (ready <= 0)
            return ready;
        if (!PQconsumeInput(conn))
            return -1;
    }
}

// Waits until PQgetResult would not block: 1 ready, 0 the deadline passed,
// -1 failed (PQgetResult then returns what libpq has).
int AwaitResult(PGconn* conn, std::chrono::steady_clock::time_point deadline)
{
    while (PQisBusy(conn)) {
        int const ready = WaitSocket(conn, POLLIN, deadline);
        if (ready <= 0)
            return ready;
        if (!PQconsumeInput(conn))
            return -1;
    }
    return 1;
}

// The deadline passed with a statement in flight: the report, and the
// connection left for closing.
PGresult* DeadlinePassedInFlight(CallContext& context, PGconn* conn, Outcome outcome, bool& close_connection)
{
    ReportDeadline(context, outcome);
    close_connection = true;
    // Closing must not wait on a full send buffer either.
    PQsetnonblocking(conn, 1);
    return nullptr;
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
    if (std::chrono::steady_clock::now() >= context.deadline) // not sent
        return DeadlinePassedInFlight(context, conn,
            at_deadline == Outcome::CommitUnknown ? Outcome::NotCommitted : at_deadline, close_connection);
    // Sent without blocking, so that a server that reads nothing cannot
    // hold the call past the deadline.
    if (PQsetnonblocking(conn, 1) != 0)
        return nullptr;
    Count(Stat::RoundTrips);
    int const sent = parameters.count > 0
        ? PQsendQueryParams(conn, statement, parameters.count, nullptr, parameters.values, nullptr, nullptr, 0)
        : PQsendQuery(conn, statement);
    if (!sent) {
        PQsetnonblocking(conn, 0);
        return nullptr;
    }
    int const flushed = FlushWithin(conn, context.deadline);
    if (flushed == 0)
        return DeadlinePassedInFlight(context, conn, at_deadline, close_connection);
    if (flushed < 0) {
        PQsetnonblocking(conn, 0);
        return nullptr;
    }
    PGresult* kept = nullptr;
    for (;;) {
        int const ready = AwaitResult(conn, context.deadline);
        if (ready == 0) {
            PQclear(kept);
            return DeadlinePassedInFlight(context, conn, at_deadline, close_connection);
        }
        if (ready < 0) {
            PQsetnonblocking(conn, 0);
            return kept;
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

char const kBegin[] = "BEGIN;";

// One statement of a pipelined batch and its result.
struct Step {
    enum Kind { Plain, Prepare, Prepared } kind;
    char const* text;
    char const* name; // Prepare, Prepared
    Parameters const* parameters;
    PGresult* result;
};

// Sends the steps in one pipeline, with one sync after them, and reads the
// result of each: after a failure the steps that follow hold
// PGRES_PIPELINE_ABORTED (the server skipped them). One round trip. With a
// deadline (non-null) nothing blocks past it: false when it passed, and the
// steps' results are then incomplete.
bool RunBatch(PGconn* conn, Step* steps, int count, std::chrono::steady_clock::time_point const* deadline)
{
    Count(Stat::RoundTrips);
    if (deadline == nullptr && count == 1 && steps[0].kind == Step::Prepared) {
        // A prepared statement alone: libpq's blocking call.
        Parameters const& p = *steps[0].parameters;
        steps[0].result = PQexecPrepared(conn, steps[0].name, p.count, p.values, nullptr, nullptr, 0);
        return true;
    }
    bool sent = (deadline == nullptr || PQsetnonblocking(conn, 1) == 0) && PQenterPipelineMode(conn) == 1;
    for (int i = 0; sent && i < count; ++i) {
        Step const& step = steps[i];
        Parameters const& p = *step.parameters;
        switch (step.kind) {
            case Step::Plain:
                sent = PQsendQueryParams(conn, step.text, p.count, nullptr, p.values, nullptr, nullptr, 0) == 1;
                break;
            case Step::Prepare: sent = PQsendPrepare(conn, step.name, step.text, p.count, nullptr) == 1; break;
            case Step::Prepared:
                sent = PQsendQueryPrepared(conn, step.name, p.count, p.values, nullptr, nullptr, 0) == 1;
                break;
        }
    }
    sent = sent && PQpipelineSync(conn) == 1;
    if (sent) {
        int const flushed = deadline != nullptr ? FlushWithin(conn, *deadline) : (PQflush(conn) == 0 ? 1 : -1);
        if (flushed == 0)
            return false;
        sent = flushed > 0;
    }
    int step = 0;
    bool got = false; // the current step has its result
    while (sent) {
        if (deadline != nullptr) {
            int const ready = AwaitResult(conn, *deadline);
            if (ready == 0)
                return false;
            if (ready < 0)
                break;
        }
        PGresult* result = PQgetResult(conn);
        if (result == nullptr) {
            // A statement's end; a null before any result: the connection failed.
            if (!got || step == count)
                break;
            ++step;
            got = false;
            continue;
        }
        if (PQresultStatus(result) == PGRES_PIPELINE_SYNC) {
            PQclear(result);
            break;
        }
        if (step < count && !got) {
            steps[step].result = result;
            got = true;
        } else {
            PQclear(result); // a further result of the same statement
        }
    }
    // Left in pipeline mode only when the connection failed; it is then
    // closed when the call gives it back.
    PQexitPipelineMode(conn);
    if (deadline != nullptr)
        PQsetnonblocking(conn, 0);
    return true;
}

char const* SqlState(PGresult const* result)
{
    char const* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr ? state : "";
}

// COMMIT goes with this statement (never under a deadline, see Begin).
bool CommitGoesWith(CallContext const& context) { return context.commit_with_change && context.write; }

// A statement that goes with BEGIN or COMMIT, or prepared: as one batch,
// bounded by the call's deadline when it has one.
PGresult* RunPipelined(CallContext& context, PGconn* conn, char const* statement, Parameters const& parameters,
    bool& close_connection)
{
    static Parameters const kNone{};
    PreparedStatements* prepared =
        context.prepare && parameters.reusable && context.link != nullptr ? &context.link->prepared : nullptr;
    for (int attempt = 0;; ++attempt) {
        bool const begin = context.begin_pending;
        bool const commit = CommitGoesWith(context);
        bool fresh = false;
        std::string const* name = prepared != nullptr ? prepared->NameOf(statement, fresh) : nullptr;
        Step steps[4];
        int count = 0, begin_at = -1, prepare_at = -1, commit_at = -1;
        if (begin)
            steps[begin_at = count++] = Step{Step::Plain, kBegin, nullptr, &kNone, nullptr};
        if (name != nullptr && fresh)
            steps[prepare_at = count++] = Step{Step::Prepare, statement, name->c_str(), &parameters, nullptr};
        int const main_at = count++;
        steps[main_at] = name != nullptr ? Step{Step::Prepared, statement, name->c_str(), &parameters, nullptr}
                                         : Step{Step::Plain, statement, nullptr, &parameters, nullptr};
        if (commit)
            steps[commit_at = count++] = Step{Step::Plain, "COMMIT;", nullptr, &kNone, nullptr};
        bool const was_idle = PQtransactionStatus(conn) == PQTRANS_IDLE;
        bool const done = RunBatch(conn, steps, count, context.has_deadline ? &context.deadline : nullptr);
        auto clear_all = [&] {
            for (int i = 0; i < count; ++i)
                PQclear(steps[i].result);
        };
        if (!done) {
            // The deadline passed in flight; the connection is closed.
            if (prepare_at >= 0)
                prepared->Forget(statement);
            clear_all();
            context.begin_pending = false;
            Outcome const outcome = commit ? Outcome::CommitUnknown
                : begin || !was_idle       ? Outcome::NotCommitted
                : context.write            ? Outcome::CommitUnknown
                                           : Outcome::NothingChanged;
            return DeadlinePassedInFlight(context, conn, outcome, close_connection);
        }
        context.begin_pending = false;
        if (begin && !Succeeded(steps[begin_at].result)) {
            // Nothing of the transaction ran; the operation's statements
            // are not sent, and the transaction ends as a failed BEGIN.
            ReportFailure(conn, "BEGIN;", kNone, steps[begin_at].result);
            context.begin_failed = true;
            if (prepare_at >= 0)
                prepared->Forget(statement);
            clear_all();
            return nullptr;
        }
        int failed_at = main_at;
        if (prepare_at >= 0) {
            if (Succeeded(steps[prepare_at].result)) {
                Count(Stat::StatementsPrepared);
            } else {
                prepared->Forget(statement);
                failed_at = prepare_at; // its report is the statement's
            }
        }
        PGresult* result = steps[failed_at].result;
        steps[failed_at].result = nullptr;
        if (commit && Succeeded(result)) {
            context.commit_with_change = false;
            PGresult* committed = steps[commit_at].result;
            context.committed = Succeeded(committed) ? CallContext::Committed::Ok : CallContext::Committed::Failed;
            if (context.committed == CallContext::Committed::Failed) {
                PQclear(context.failed_commit.result);
                context.failed_commit.result = committed;
                steps[commit_at].result = nullptr;
            }
        }
        clear_all();
        if (Succeeded(result))
            return result;
        // A server that lost the connection's prepared statements (a
        // restart behind a pooler, DISCARD ALL): the statement did not run.
        // It is prepared again and run once, where nothing else of a
        // transaction ran before it.
        if (name != nullptr && !fresh && attempt == 0 && std::strcmp(SqlState(result), "26000") == 0) {
            prepared->ForgetAll();
            if (was_idle && !begin) {
                PQclear(result);
                continue;
            }
            if (begin) {
                if (context.has_deadline) {
                    PQclear(
                        RunWithDeadline(context, conn, "ROLLBACK;", kNone, Outcome::NotCommitted, close_connection));
                    if (close_connection) {
                        PQclear(result);
                        return nullptr;
                    }
                } else {
                    PQclear(PQexec(conn, "ROLLBACK;"));
                    Count(Stat::RoundTrips);
                }
                if (PQtransactionStatus(conn) == PQTRANS_IDLE) {
                    context.begin_pending = true;
                    PQclear(result);
                    continue;
                }
            }
        }
        // The connection lost before the statement's result, with COMMIT
        // sent after it: the server may have run both.
        bool const commit_unknown = commit && PQstatus(conn) == CONNECTION_BAD;
        ReportFailure(conn, commit_unknown ? "COMMIT;" : statement, parameters, result);
        return result;
    }
}

} // namespace

CallContext::FailedCommit::~FailedCommit() { PQclear(result); }

void ReportFailedCommit(CallContext& context)
{
    static Parameters const kNone{};
    ReportFailure(context.conn, "COMMIT;", kNone, context.failed_commit.result);
    PQclear(context.failed_commit.result);
    context.failed_commit.result = nullptr;
}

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
    // A transaction whose BEGIN failed sends nothing more.
    if (context.begin_failed)
        return nullptr;
    bool const batched = context.begin_pending || CommitGoesWith(context) ||
        (context.prepare && parameters.reusable && context.link != nullptr);
    // Under a deadline a change outside a transaction runs in one of its
    // own (below), so that the deadline never leaves it to commit later.
    bool const own_transaction =
        context.has_deadline && context.write && PQtransactionStatus(conn) == PQTRANS_IDLE && !context.begin_pending;
    if (batched && !own_transaction)
        return RunPipelined(context, conn, statement, parameters, close_connection);
    PGresult* result;
    if (!context.has_deadline) {
        Count(Stat::RoundTrips);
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
