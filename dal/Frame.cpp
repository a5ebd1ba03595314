#include "internal/Frame.h"

#include <chrono>

#include <libpq-fe.h>

#include "internal/Pool.h"
#include "internal/Session.h"

namespace qdal {

void SetDeadline(CallContext& context, Tuning const& tuning)
{
    if (tuning.timeout_seconds > 0) {
        context.has_deadline = true;
        context.timeout_seconds = tuning.timeout_seconds;
        context.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(tuning.timeout_seconds);
    }
}

PGconn* OpenPinnedConnection(std::string const& conninfo, ConnSource const& source, CallContext& context,
    char const* name)
{
    bool timed_out = false;
    PGconn* conn = ConnectForCall(conninfo, context, timed_out);
    if (conn == nullptr) {
        Fail(DAL_ERR_CONNECT, std::string("could not allocate a connection to the ") + name + " database");
        return nullptr;
    }
    // The session owns the connection until it is handed on, also when a
    // text below cannot be built.
    CDALSession owner;
    SessionAccess::Adopt(owner, conn);
    std::string const where = std::string("the ") + name + " database (connection string from " + source.source +
        (source.from_default ? ", as no configuration gives one" : "") + ")";
    if (timed_out || PQstatus(conn) != CONNECTION_OK) {
        // Only libpq's words are scrubbed of the call's secrets.
        std::string message = timed_out ? DeadlinePassed(context) + " while connecting to " + where
                                        : "could not connect to " + where + ": " + CallText(PQerrorMessage(conn));
        owner.Close();
        Fail(DAL_ERR_CONNECT, std::move(message));
        return nullptr;
    }
    if (!PrepareConnection(conn, &context)) {
        std::string why;
        DAL_ERROR_INFO info;
        if (CopyReport(info))
            why = ": " + info.message;
        owner.Close();
        Fail(DAL_ERR_CONNECT, "could not set the session's date style and time zone on " + where + why);
        return nullptr;
    }
    return SessionAccess::Release(owner);
}

CallConnection::CallConnection(Database database)
    : config_(CurrentConfiguration())
    , scope_(&context_)
    , pool_size_(0)
    , pool_idle_(0)
{
    char const* const name = database == Database::Main ? "main" : "panel";
    std::string const refusal = config_->Refusal(database);
    if (!refusal.empty()) {
        Fail(DAL_ERR_CONNECT, "no connection string for the " + std::string(name) + " database: " + refusal);
        return;
    }
    source_ = &config_->For(database);
    Tuning const& tuning = config_->tuning;
    pool_size_ = tuning.pool;
    pool_idle_ = tuning.pool_idle_seconds;
    context_.conninfo = &source_->conninfo;
    SetDeadline(context_, tuning);
    // The context names its connection once it is ready for the operation's
    // statements.
    if (!Connect(name))
        return;
    context_.conn = session_.Connection();
    context_.link = link_.get();
    // Prepared statements are kept only on connections that are kept.
    context_.prepare = tuning.prepare != 0 && pool_size_ > 0;
}

bool CallConnection::Connect(char const* name)
{
    ConnSource const& source = *source_;
    if (pool_size_ > 0) {
        // A kept connection was pinned when it was opened, and only the
        // library's own operations, which change no session setting, use it.
        link_ = TakeIdleConnection(source.id, pool_idle_);
        if (link_) {
            SessionAccess::Adopt(session_, link_->conn);
            link_->conn = nullptr; // the session's during the call
            return true;
        }
    }
    link_ = NewConnection();
    PGconn* conn = OpenPinnedConnection(source.conninfo, source, context_, name);
    if (conn == nullptr)
        return false;
    SessionAccess::Adopt(session_, conn);
    Count(Stat::ConnectionsOpened);
    return true;
}

CallConnection::~CallConnection()
{
    if (!link_)
        return;
    // Null when the call closed the connection (a deadline) or handed it to
    // a caller's session.
    link_->conn = SessionAccess::Release(session_);
    GiveBackConnection(source_->id, std::move(link_), pool_size_, pool_idle_);
}

int SelectIntOnMain(char const* statement, Args values, int& value)
{
    return OnMain([&](CDALSession& s) -> int {
        int result = Select(s, statement, values);
        if (result == DAL_OK)
            value = s.GetIntValue(0, 0);
        return result;
    });
}

int ChangeOnMain(char const* statement, Args values)
{
    return OnMain([&](CDALSession& s) -> int { return Run(s, statement, values); });
}

namespace {

// The call's context when `session` is its session; null for another.
CallContext* ContextOf(CDALSession& session)
{
    CallContext* context = CurrentContext();
    return context != nullptr && context->conn != nullptr && context->conn == session.Connection() ? context : nullptr;
}

} // namespace

int Begin(CDALSession& session, FailedBegin on_failed_begin, CommitWith commit)
{
    CallContext* context = ContextOf(session);
    if (context != nullptr) {
        // Sent with the body's first statement. COMMIT goes with the last
        // change only without a deadline: a deadline that passes while the
        // change runs must be able to say that nothing was committed.
        context->begin_pending = true;
        context->begin_failed = false;
        context->commit_with_change = commit == CommitWith::LastChange && !context->has_deadline;
        context->committed = CallContext::Committed::No;
        return DAL_OK;
    }
    if (session.Exec("BEGIN;"))
        return DAL_OK;
    if (on_failed_begin == FailedBegin::ThenRollback)
        session.Exec("ROLLBACK;");
    return DAL_ERR_SQL;
}

int EndTransaction(CDALSession& session, int result, FailedBegin on_failed_begin)
{
    if (CallContext* context = ContextOf(session)) {
        bool const never_sent = context->begin_pending;
        bool const begin_failed = context->begin_failed;
        CallContext::Committed const committed = context->committed;
        context->begin_pending = false;
        context->begin_failed = false;
        context->commit_with_change = false;
        context->committed = CallContext::Committed::No;
        if (begin_failed) {
            if (on_failed_begin == FailedBegin::ThenRollback)
                session.Exec("ROLLBACK;");
            return DAL_ERR_SQL;
        }
        if (never_sent)
            return result; // the body sent no statement: there is no transaction to end
        if (committed == CallContext::Committed::Ok)
            return result;
        if (committed == CallContext::Committed::Failed) {
            ReportFailedCommit(*context);
            return DAL_ERR_SQL;
        }
    }
    if (result != DAL_OK) {
        Rollback(session);
        return result;
    }
    return Commit(session);
}

int Commit(CDALSession& session) { return session.Exec("COMMIT;") ? DAL_OK : DAL_ERR_SQL; }

void Rollback(CDALSession& session) { session.Exec("ROLLBACK;"); }

int SelectIdList(CDALSession& session, std::string const& statement, Args values, CIdList& list)
{
    int const result = Select(session, statement, values);
    if (result != DAL_OK)
        return result;
    return FillList(session, list, [&](int row) { return list.AddTail(session.GetIntValue(row, 0)); });
}

int DeleteEvenIfNone(CDALSession& session, std::string const& statement, Args values)
{
    int const result = Run(session, statement, values);
    return result == DAL_NO_DATA ? static_cast<int>(DAL_OK) : result;
}

int UpdateInTransactionOnMain(FailedBegin on_failed_begin, std::string const& statement, Args values)
{
    return OnMain([&](CDALSession& s) -> int {
        return Transaction(
            s, [&]() -> int { return Run(s, statement, values); }, on_failed_begin, CommitWith::LastChange);
    });
}

} // namespace qdal
