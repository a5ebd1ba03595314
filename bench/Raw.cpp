/*
 * Runs the raw libpq side of the benchmarks: single statements, pipelined batches and string
 * escaping. A statement with a name is prepared once per connection and then executed by that
 * name, while one without a name is sent as text with its parameters. The record of what is
 * prepared belongs to the thread, so a connection must be used and destroyed on the same thread.
 */
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "Bench.h"

namespace bench {

// libpq gives a NULL field as an empty string, so NULL reads as 0 here.
int RawResult::integer(int row, int column) const
{
    return static_cast<int>(std::strtol(PQgetvalue(res_, row, column), nullptr, 10));
}

long long RawResult::int64(int row, int column) const
{
    return std::strtoll(PQgetvalue(res_, row, column), nullptr, 10);
}

PGconn* KeptConn()
{
    // Opened on the first call and kept; a failed open is not retried, so every later call returns
    // nullptr too.
    static RawConn kept(MainConnInfo());
    return kept.ok() ? kept.get() : nullptr;
}

namespace {

// The statements prepared on each raw connection of this thread (each raw
// connection is used by one thread).
std::set<std::pair<PGconn*, std::string>>& Known()
{
    thread_local std::set<std::pair<PGconn*, std::string>> known;
    return known;
}

// Prepares `statement` on `conn` once; false when that fails.
bool EnsurePrepared(PGconn* conn, RawStatement const& statement)
{
    auto& known = Known();
    auto const key = std::make_pair(conn, std::string(statement.name));
    if (known.count(key) != 0)
        return true;
    PGresult* made =
        PQprepare(conn, statement.name, statement.text, static_cast<int>(statement.values.size()), nullptr);
    bool const ok = PQresultStatus(made) == PGRES_COMMAND_OK;
    PQclear(made);
    // A failed prepare is not recorded, so the next call tries again.
    if (ok)
        known.insert(key);
    return ok;
}

} // namespace

RawConn::~RawConn()
{
    // A later connection may get the same address.
    auto& known = Known();
    // A stale entry would make EnsurePrepared skip the prepare on a new connection at that
    // address, and its execution by name would fail.
    for (auto it = known.begin(); it != known.end();)
        it = it->first == conn_ ? known.erase(it) : std::next(it);
    PQfinish(conn_);
}

PGresult* RawRun(PGconn* conn, RawStatement const& statement)
{
    int const count = static_cast<int>(statement.values.size());
    if (statement.name != nullptr) {
        if (!EnsurePrepared(conn, statement))
            return nullptr;
        return PQexecPrepared(conn, statement.name, count, statement.values.data(), nullptr, nullptr, 0);
    }
    return PQexecParams(conn, statement.text, count, nullptr, statement.values.data(), nullptr, nullptr, 0);
}

RawResults::~RawResults()
{
    for (PGresult* result : results)
        PQclear(result);
}

bool RawPipeline(PGconn* conn, std::vector<RawStatement> const& statements, RawResults& out)
{
    // Prepared before entering pipeline mode, where libpq refuses the blocking PQprepare.
    for (RawStatement const& statement : statements)
        if (statement.name != nullptr && !EnsurePrepared(conn, statement))
            return false;
    if (PQenterPipelineMode(conn) != 1)
        return false;
    for (RawStatement const& statement : statements) {
        int const count = static_cast<int>(statement.values.size());
        int const sent = statement.name != nullptr
            ? PQsendQueryPrepared(conn, statement.name, count, statement.values.data(), nullptr, nullptr, 0)
            : PQsendQueryParams(conn, statement.text, count, nullptr, statement.values.data(), nullptr, nullptr, 0);
        if (sent != 1)
            return false;
    }
    if (PQpipelineSync(conn) != 1)
        return false;
    // Each statement's results end with a null, which the inner loop consumes; the sync result
    // comes after the last one. A failed statement's result is stored as well, so callers must
    // check each status.
    for (size_t i = 0; i < statements.size(); ++i) {
        out.results.push_back(PQgetResult(conn));
        while (PGresult* more = PQgetResult(conn))
            PQclear(more);
    }
    PGresult* sync = PQgetResult(conn);
    bool const synced = PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    return PQexitPipelineMode(conn) == 1 && synced;
}

bool RawEscape(PGconn* conn, char const* text, std::string& escaped)
{
    size_t const length = std::strlen(text);
    // Room for every character doubled plus the terminator: "it's" gets 9 bytes, 5 are written,
    // and the string shrinks to 5.
    escaped.resize(2 * length + 1);
    int error = 0;
    size_t const written = PQescapeStringConn(conn, &escaped[0], text, length, &error);
    escaped.resize(written);
    return error == 0;
}

} // namespace bench
