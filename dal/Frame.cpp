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
}

bool CallConnection::Connect(char const* name)
{
    ConnSource const& source = *source_;
    if (pool_size_ > 0) {
        // A kept connection was pinned when it was opened, and only the
        // library's own operations, which change no session setting, use it.
        if (PGconn* idle = TakeIdleConnection(source.id, pool_idle_)) {
            SessionAccess::Adopt(session_, idle);
            return true;
        }
    }
    PGconn* conn = OpenPinnedConnection(source.conninfo, source, context_, name);
    if (conn == nullptr)
        return false;
    SessionAccess::Adopt(session_, conn);
    return true;
}

CallConnection::~CallConnection()
{
    PGconn* conn = SessionAccess::Release(session_);
    if (conn == nullptr)
        return;
    if (pool_size_ > 0)
        GiveBackConnection(source_->id, conn, pool_size_, pool_idle_);
    else
        PQfinish(conn);
}

int SelectIntOnMain(std::string const& statement, Args values, int& value)
{
    return OnMain([&](CDALSession& s) -> int {
        int result = Select(s, statement, values);
        if (result == DAL_OK)
            value = s.GetIntValue(0, 0);
        return result;
    });
}

int ChangeOnMain(std::string const& statement, Args values)
{
    return OnMain([&](CDALSession& s) -> int { return Run(s, statement, values); });
}

int Begin(CDALSession& session, FailedBegin on_failed_begin)
{
    if (session.Exec("BEGIN;"))
        return DAL_OK;
    if (on_failed_begin == FailedBegin::ThenRollback)
        session.Exec("ROLLBACK;");
    return DAL_ERR_SQL;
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
            s, [&]() -> int { return Run(s, statement, values); }, on_failed_begin);
    });
}

} // namespace qdal
