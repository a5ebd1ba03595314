#ifndef QUELLOR_DAL_INTERNAL_CONTEXT_H
#define QUELLOR_DAL_INTERNAL_CONTEXT_H

#include <chrono>
#include <string>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace qdal {

// The values bound to one statement: `count` texts (null for SQL NULL) and,
// for each, the caller's argument it comes from (null for the library's own
// values; `names` itself may be null).
struct Parameters {
    int count = 0;
    char const* const* values = nullptr;
    char const* const* names = nullptr;
    // The library's own statement text (an operation's Select or Run): it
    // may be prepared and kept on the connection.
    bool reusable = false;
};

struct Connection;

// What the session layer needs to know about the call a connection serves:
// set by the frame for the connection it hands to an operation, so that the
// operation's statements honour the call's deadline and leave a failure
// report. A caller's own CDALSession has no context and runs as before.
struct CallContext {
    PGconn* conn = nullptr;
    std::string const* conninfo = nullptr; // for scrubbing its password from messages
    // Its secrets, collected when the call's first text is scrubbed.
    std::vector<std::string> secrets;
    bool secrets_known = false;
    bool has_deadline = false;
    std::chrono::steady_clock::time_point deadline{};
    int timeout_seconds = 0;
    // The statement in flight is a change (INSERT, UPDATE, DELETE): a
    // deadline report then says whether it can have been applied.
    bool write = false;

    // What lives with the connection (its prepared statements); null when
    // none. `prepare`: the operations' statements are prepared on it.
    Connection* link = nullptr;
    bool prepare = false;

    // The call's transaction (Transaction in Frame.h): BEGIN goes with the
    // next statement; `begin_failed` when it failed there, so that nothing
    // more of the transaction is sent. With `commit_with_change`, COMMIT
    // goes with the next change; `committed` says how it went.
    enum class Committed { No, Ok, Failed };
    bool begin_pending = false;
    bool begin_failed = false;
    bool commit_with_change = false;
    Committed committed = Committed::No;
    // A COMMIT that went with a change and failed: its result, reported
    // when the transaction ends (the body's own steps report success
    // before that).
    struct FailedCommit {
        PGresult* result = nullptr;
        FailedCommit() = default;
        FailedCommit(FailedCommit const&) = delete;
        FailedCommit& operator=(FailedCommit const&) = delete;
        ~FailedCommit();
    } failed_commit;
};

// Makes the report of the failed COMMIT the call's transaction kept.
void ReportFailedCommit(CallContext& context);

// "the call's deadline of N s passed", which each deadline report begins with.
std::string DeadlinePassed(CallContext const& context);

// The context of the call in progress on this thread; null outside one.
CallContext* CurrentContext();
// Sets it, returning the one it replaces (restored when the call ends).
CallContext* SwapContext(CallContext* context);

// Makes a call's context the thread's current one for its life and
// restores the enclosing call's after, also when construction throws.
class ContextScope {
public:
    explicit ContextScope(CallContext* context)
        : previous_(SwapContext(context))
    {
    }
    ~ContextScope() { SwapContext(previous_); }
    ContextScope(ContextScope const&) = delete;
    ContextScope& operator=(ContextScope const&) = delete;

private:
    CallContext* previous_;
};

// Connects for a call: with PQconnectdb without a deadline, else with
// libpq's asynchronous connect, waited for until the deadline (`timed_out`
// set when it passed). Null only when libpq could not allocate its handle.
PGconn* ConnectForCall(std::string const& conninfo, CallContext const& context, bool& timed_out);

// Runs one statement with libpq's blocking calls: PQexecParams with its
// values bound as parameters, PQexec when there are none.
PGresult* ExecStatement(PGconn* conn, char const* statement, Parameters const& parameters);

// Runs one statement of a call (values bound as parameters when there are
// any): with PQexec/PQexecParams without a deadline, else sent
// asynchronously and waited for until the deadline, past which it is
// cancelled and `close_connection` set. A failure leaves its report; a value
// the server refused is named by its argument. Returns the result (null
// when none came).
PGresult* RunCallStatement(CallContext& context, PGconn* conn, char const* statement, Parameters const& parameters,
    bool& close_connection);

// What every connection the library opens gets: its own notice receiver (the
// server's messages go to the log handler, never to stderr), handed the
// connection's own state as its argument and released with the connection,
// and the pinned
// rendering (DateStyle ISO, YMD and TimeZone UTC), set only when the server
// reported other values. With a context, the SET honours its deadline.
// False when the session could not be pinned (the report says why).
bool PrepareConnection(PGconn* conn, CallContext* context);

// Reads what arrived on an idle connection (notices, parameter changes,
// notifications). False when the connection is lost or the server sent an
// error, which on an idle connection means it is about to close it (the
// notice receiver notes it in the connection's state), and for a connection
// PrepareConnection did not prepare.
bool ConsumeIdleInput(PGconn* conn);

} // namespace qdal

#endif
