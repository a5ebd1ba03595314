// The watch: LISTEN on a connection of its own, and a wait that wakes when a
// notifying transaction commits (the triggers of the schema, see schema/main.sql).
#include "quellor_dal/DALWatch.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include "quellor_dal/DALResult.h"

#include "internal/Config.h"
#include "internal/Context.h"
#include "internal/Frame.h"
#include "internal/Log.h"
#include "internal/Report.h"

namespace {

// The channels the schema's triggers notify, by topic.
struct Topic {
    unsigned int bit;
    char const* channel;
};
Topic const kTopics[] = {
    {DAL_WATCH_JOBS, "quellor_jobs"},
    {DAL_WATCH_DISCS, "quellor_discs"},
    {DAL_WATCH_USERS, "quellor_users"},
    {DAL_WATCH_SETTINGS, "quellor_settings"},
    {DAL_WATCH_STATUS, "quellor_status"},
    {DAL_WATCH_LOG, "quellor_log"},
    {DAL_WATCH_PANEL, "quellor_panel"},
};

unsigned int TopicOf(char const* channel)
{
    for (Topic const& topic : kTopics)
        if (std::strcmp(topic.channel, channel) == 0)
            return topic.bit;
    return 0;
}

// "{1,32}": the topic bits as an array literal.
std::string TopicList(unsigned int topics)
{
    std::string list;
    for (Topic const& topic : kTopics)
        if ((topics & topic.bit) != 0)
            list += (list.empty() ? "{" : ",") + std::to_string(topic.bit);
    return list + "}";
}

struct ConnFinish {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using Conn = std::unique_ptr<PGconn, ConnFinish>;

char const* NameOf(qdal::Database database) { return database == qdal::Database::Main ? "main" : "panel"; }

} // namespace

struct DAL_WATCH {
    qdal::Database database;
    unsigned int topics;
    Conn conn;            // null while lost
    bool owe_all = false; // the next wait reports every topic
    pid_t pid = getpid(); // the process that opened it
};

namespace {

using Clock = std::chrono::steady_clock;

// The statements of a watch's connection, through the call's statement path
// (deadline, failure report).
struct Run {
    Run(qdal::CallContext& c, PGconn* p)
        : context(c)
        , conn(p)
    {
    }
    qdal::CallContext& context;
    PGconn* conn;
    bool closed = false;
    std::string text; // column 0 of row 0 of the last statement ("" for NULL or none)

    bool Statement(char const* statement, int count = 0, char const* const* values = nullptr)
    {
        qdal::Parameters parameters;
        parameters.count = count;
        parameters.values = values;
        PGresult* result = qdal::RunCallStatement(context, conn, statement, parameters, closed);
        ExecStatusType const status = PQresultStatus(result);
        bool const ok = !closed && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
        text = ok && status == PGRES_TUPLES_OK && PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
        PQclear(result);
        return ok;
    }
    std::string const& Text() const { return text; }
    // The result of a failed statement: the report says why.
    int Failure() const { return closed || PQstatus(conn) != CONNECTION_OK ? DAL_ERR_CONNECT : DAL_ERR_SQL; }
};

// The call of a watch's own statements: the watch's connection string and
// the call's deadline (the configured timeout, else `fallback_seconds` when
// that is above 0), set as the thread's call context for the statement path.
struct WatchCall {
    WatchCall(qdal::Database database, int fallback_seconds)
        : source(qdal::WatchConnSourceFor(database, &tuning))
    {
        if (tuning.timeout_seconds <= 0 && fallback_seconds > 0)
            tuning.timeout_seconds = fallback_seconds;
        context.conninfo = &source.conninfo;
        qdal::SetDeadline(context, tuning);
    }
    WatchCall(WatchCall const&) = delete;
    WatchCall& operator=(WatchCall const&) = delete;

    qdal::Tuning tuning;
    qdal::ConnSource source;
    qdal::CallContext context;
    qdal::ContextScope scope{&context};
};

// Makes the schema's flags say which topics some watch listens for (the
// caller has just taken or given back its locks): DAL_OK, also on a schema
// without flags (before version 5 of the main database, 3 of the panel's).
int Refresh(Run& run)
{
    if (!run.Statement("SELECT pg_catalog.to_regprocedure('quellor_watch_refresh()') IS NOT NULL;"))
        return run.Failure();
    if (run.Text() != "t")
        return DAL_OK;
    return run.Statement("SELECT quellor_watch_refresh();") ? DAL_OK : run.Failure();
}

// Connects the watch and listens for its topics: DAL_OK, or the failure
// (with its report) and no connection.
int Connect(DAL_WATCH& watch)
{
    watch.conn.reset();
    WatchCall call(watch.database, 0);
    qdal::CallContext& context = call.context;
    char const* const name = NameOf(watch.database);
    if (!call.source.ok)
        return qdal::Fail(DAL_ERR_CONNECT,
            "no connection string for the watch of the " + std::string(name) + " database: " + call.source.error);
    Conn conn(qdal::OpenPinnedConnection(call.source.conninfo, call.source, context, name));
    if (!conn)
        return DAL_ERR_CONNECT;
    // The channel names are the library's own constants.
    std::string statement;
    for (Topic const& topic : kTopics)
        if ((watch.topics & topic.bit) != 0)
            statement += std::string("LISTEN ") + topic.channel + ";";
    Run run(context, conn.get());
    if (!run.Statement(statement.c_str()))
        return run.Failure();
    // The triggers notify a topic while its flag is raised and a session
    // holds its sixteen advisory locks shared (schema/main.sql); the locks
    // are held until the session ends. The refresh raises the flags (older
    // schemas have none: their triggers look for the locks themselves).
    std::string const topics = TopicList(watch.topics);
    char const* values[] = {topics.c_str()};
    if (!run.Statement("SELECT pg_advisory_lock_shared(1903520311, t * 16 + s) "
                       "FROM unnest($1::integer[]) t, generate_series(0, 15) s;",
            1, values))
        return run.Failure();
    int const refreshed = Refresh(run);
    if (refreshed != DAL_OK)
        return refreshed;
    // A writer whose transaction began before the flag was raised may have
    // looked and found it lowered: wait for the transactions of this
    // database's client sessions in progress now to end.
    if (!run.Statement("SELECT array_agg(l.virtualxid)::text FROM pg_catalog.pg_locks l "
                       "JOIN pg_catalog.pg_stat_activity a ON a.pid = l.pid "
                       "WHERE l.locktype = 'virtualxid' AND l.granted AND l.pid <> pg_catalog.pg_backend_pid() "
                       "AND a.backend_type = 'client backend' AND a.datname = pg_catalog.current_database();"))
        return run.Failure();
    std::string const running = run.Text();
    if (!running.empty()) {
        char const* args[] = {running.c_str()};
        auto const give_up = context.has_deadline ? context.deadline : Clock::now() + std::chrono::seconds(10);
        for (int pause_ms = 1;; pause_ms = pause_ms < 50 ? pause_ms * 2 : 50) {
            if (!run.Statement("SELECT count(*) FROM pg_catalog.pg_locks "
                               "WHERE locktype = 'virtualxid' AND virtualxid = ANY ($1::text[]);",
                    1, args))
                return run.Failure();
            if (run.Text() == "0")
                break;
            if (Clock::now() >= give_up) {
                watch.owe_all = true; // their changes may go unreported: the first wait reports all
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        }
    }
    watch.conn = std::move(conn);
    return DAL_OK;
}

// Reopens a lost connection: DAL_OK with every topic and DAL_WATCH_REOPENED.
int Reopen(DAL_WATCH& watch, unsigned int& changed)
{
    int const result = Connect(watch);
    if (result != DAL_OK)
        return result;
    changed = watch.topics | DAL_WATCH_REOPENED;
    qdal::Log(DAL_LOG_WARNING,
        std::string("DALWatchWait: the watch's connection to the ") + NameOf(watch.database) +
            " database was lost and has been reopened; every topic of the watch is reported, as changes may "
            "have been missed meanwhile");
    return DAL_OK;
}

// The topics of the notifications that have arrived; false when the
// connection is lost.
bool Collect(PGconn* conn, unsigned int& changed)
{
    bool const alive = qdal::ConsumeIdleInput(conn);
    while (PGnotify* notify = PQnotifies(conn)) {
        changed |= TopicOf(notify->relname);
        PQfreemem(notify);
    }
    return alive;
}

} // namespace

int DALWatchOpen(int which, unsigned int topics, DAL_WATCH** watch)
{
    return qdal::Operation("DALWatchOpen", [&]() -> int {
        if (watch == nullptr)
            return qdal::FailParam("watch", "is null");
        *watch = nullptr;
        if (which != 0 && which != 1)
            return qdal::FailParam("which", "must be 0 (main) or 1 (panel)");
        unsigned int const allowed = which == 0 ? DAL_WATCH_ALL_MAIN : DAL_WATCH_PANEL;
        if (topics == 0 || (topics & ~allowed) != 0)
            return qdal::FailParam("topics",
                which == 0 ? "must be one or more of the main database's topics (DAL_WATCH_ALL_MAIN)"
                           : "must be DAL_WATCH_PANEL on the panel database");
        std::unique_ptr<DAL_WATCH> made(
            new DAL_WATCH{which == 0 ? qdal::Database::Main : qdal::Database::Panel, topics, nullptr});
        int const result = Connect(*made);
        if (result == DAL_OK)
            *watch = made.release();
        return result;
    });
}

int DALWatchWait(DAL_WATCH* watch, int timeout_ms, unsigned int* changed)
{
    return qdal::Operation("DALWatchWait", [&]() -> int {
        if (watch == nullptr)
            return qdal::FailParam("watch", "is null");
        if (changed == nullptr)
            return qdal::FailParam("changed", "is null");
        *changed = 0;
        if (!watch->conn)
            return Reopen(*watch, *changed);
        if (watch->owe_all) {
            watch->owe_all = false;
            *changed = watch->topics;
            return DAL_OK;
        }
        auto const until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
        for (;;) {
            unsigned int found = 0;
            if (!Collect(watch->conn.get(), found)) {
                watch->conn.reset();
                return Reopen(*watch, *changed);
            }
            found &= watch->topics;
            if (found != 0) {
                *changed = found;
                return DAL_OK;
            }
            int wait = -1;
            if (timeout_ms >= 0) {
                auto const left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                        .count();
                if (left <= 0)
                    return DAL_NO_DATA;
                // Rounded up, so that the wait never ends before its time.
                wait = static_cast<int>(left) + 1;
            }
            pollfd p{PQsocket(watch->conn.get()), POLLIN, 0};
            if (poll(&p, 1, wait) < 0 && errno != EINTR) {
                watch->conn.reset();
                return Reopen(*watch, *changed);
            }
        }
    });
}

int DALWatchSocket(DAL_WATCH* watch) { return watch != nullptr && watch->conn ? PQsocket(watch->conn.get()) : -1; }

void DALWatchClose(DAL_WATCH* watch)
{
    if (watch == nullptr)
        return;
    std::unique_ptr<DAL_WATCH> const owned(watch);
    // A connection already lost has given its locks back (the next watch's
    // refresh lowers what it left raised). A child of fork must not speak on
    // its parent's connection: giving back the locks there would end the
    // parent's watch without its knowing.
    if (!owned->conn || owned->pid != getpid() || !qdal::ConsumeIdleInput(owned->conn.get()))
        return;
    // Close returns nothing: the thread's report stays as it was, and a
    // failure here goes to the log handler only. Left raised, a flag costs
    // writers a look at the locks until the next watch's refresh lowers it.
    qdal::HandlerReportScope const kept;
    qdal::Operation("DALWatchClose", [&]() -> int {
        // Bounded even without a deadline: closing must not hang on a server that stopped answering.
        WatchCall call(owned->database, 5);
        Run run(call.context, owned->conn.get());
        if (!run.Statement("SELECT pg_catalog.pg_advisory_unlock_all();"))
            return run.Failure();
        return Refresh(run);
    });
}
