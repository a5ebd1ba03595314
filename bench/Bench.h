// Shared pieces of the benchmarks: the connection strings, the data set the
// benchmarks run on, and the raw libpq helpers of the baselines.
#ifndef QDAL_BENCH_BENCH_H
#define QDAL_BENCH_BENCH_H

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include "quellor_dal.h"

namespace bench {

// The string the library connects with (QUELLOR_DAL_MAIN): the raw
// baselines use the same one.
char const* MainConnInfo();

// Where the data set is written (QDAL_BENCH_SETUP, else QUELLOR_DAL_MAIN):
// scripts/bench points it at the server itself even when the library goes
// through PgBouncer.
char const* SetupConnInfo();

// The rows every benchmark runs on, written with plain SQL:
// - `jobs` publish jobs (ids 1..jobs), each with its own description, in
//   status 7, and `jobs` disc rows;
// - job kDetailJob committed with two disc image files and two label files;
// - the user "bench" (user_id 1) with the password kPassword;
// - the setting kSettingSection/kSettingKey.
// Rewritten only when the process's last data set had another size.
void EnsureDataset(int jobs);

constexpr int kDetailJob = 1;       // GetDetail reads this one
constexpr int kStatusJob = 2;       // GetStatus / SetStatus in the families
constexpr int kThreadJobBase = 100; // thread t of the throughput part uses kThreadJobBase + t
constexpr int kFamilyJobs = 1000;   // size of the data set of the families and of the throughput part
// The job and the setting key of thread `thread` of the multi-threaded
// parts: each thread has its own, so that no update waits for another's
// row lock.
inline int ThreadJob(int thread) { return kThreadJobBase + thread; }
inline std::string ThreadKey(int thread) { return "T" + std::to_string(thread); }
extern char const kLoginName[];
extern char const kPassword[];
extern char const kSettingSection[];
extern char const kSettingKey[];
// An update time that sorts after every stored one: the settings check always passes.
extern char const kSettingCheckTime[];

// The raw baselines of DB_Job::GetStatus and DB_Job::SetStatus on job
// `job`: the library's statements, run and read with plain libpq the way the
// library runs them (PQexecParams, the values bound).
bool GetStatusRawOf(PGconn* conn, int job);
bool SetStatusRawOf(PGconn* conn, int job);
// GetStatus as a hand-written program would: the value formatted into the
// text and run with PQexec; and with the statement prepared once on the
// connection (PQprepare, then PQexecPrepared).
bool GetStatusRawText(PGconn* conn, int job);
bool GetStatusRawPrepared(PGconn* conn, int job);
// The Set-shaped transaction on setting `key`, raw: four round trips
// (BEGIN; SELECT ... FOR UPDATE; UPDATE; COMMIT; values formatted in,
// PQexec), and as the library runs it (BEGIN with the read, COMMIT with the
// update, in pipeline mode, values bound; `prepared`: PQexecPrepared).
bool SettingSetRawFourTrips(PGconn* conn, char const* key);
bool SettingSetRawPipelined(PGconn* conn, char const* key, bool prepared);

// Statements run with plain libpq, values bound: alone (PQexecParams or,
// with `name`, PQexecPrepared after a PQprepare once per connection), or
// several in one pipeline (results in `results`, each cleared by the
// caller's RawResults). Null values are SQL NULL.
struct RawStatement {
    char const* text;
    std::vector<char const*> values;
    char const* name = nullptr; // prepared under this name when set
};
PGresult* RawRun(PGconn* conn, RawStatement const& statement);
class RawResults {
public:
    ~RawResults();
    std::vector<PGresult*> results;
};
bool RawPipeline(PGconn* conn, std::vector<RawStatement> const& statements, RawResults& out);

// Raw libpq: a connection of the baseline's own, finished on every path.
class RawConn {
public:
    explicit RawConn(char const* conninfo)
        : conn_(PQconnectdb(conninfo))
    {
    }
    ~RawConn();
    RawConn(RawConn const&) = delete;
    RawConn& operator=(RawConn const&) = delete;
    bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }
    PGconn* get() const { return conn_; }

private:
    PGconn* conn_;
};

// A result, cleared on every path.
class RawResult {
public:
    RawResult(PGconn* conn, char const* statement)
        : res_(PQexec(conn, statement))
    {
    }
    RawResult(PGconn* conn, RawStatement const& statement)
        : res_(RawRun(conn, statement))
    {
    }
    // The same with `values` bound as text parameters ($1, ...), as the
    // library binds a caller's values.
    RawResult(PGconn* conn, char const* statement, std::initializer_list<char const*> values)
        : res_(PQexecParams(conn, statement, static_cast<int>(values.size()), nullptr, values.begin(), nullptr, nullptr,
              0))
    {
    }
    ~RawResult() { PQclear(res_); }
    RawResult(RawResult const&) = delete;
    RawResult& operator=(RawResult const&) = delete;
    // Command-OK or tuples-OK, as the library tests it.
    bool ok() const
    {
        ExecStatusType s = PQresultStatus(res_);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    int rows() const { return PQntuples(res_); }
    char const* text(int row, int column) const { return PQgetvalue(res_, row, column); }
    int length(int row, int column) const { return PQgetlength(res_, row, column); }
    int integer(int row, int column) const;
    long long int64(int row, int column) const;
    PGresult* get() const { return res_; }

private:
    PGresult* res_;
};

// The one raw connection of the reuse families: opened on first use and kept
// open for the rest of the process, as a program that holds its connection
// would. Null when it cannot be opened.
PGconn* KeptConn();

// PQescapeStringConn into a string sized for it; false when refused.
bool RawEscape(PGconn* conn, char const* text, std::string& escaped);

// Runs SQL on a connection of its own; aborts the program with the server's
// message when it fails (only the setup uses it).
void SetupExec(std::string const& sql);

// Runs the benchmark's iterations as pairs: one library call and one raw
// call each, in alternating order, each timed on its own. Reports per
// repetition the medians lib_us and raw_us, their ratio, the client CPU
// medians lib_cpu_us and raw_cpu_us, and the number of pairs. A call that
// returns false ends the benchmark with an error.
void Pair(benchmark::State& state, std::function<bool()> const& lib, std::function<bool()> const& raw);

// The median of `values` (reordered; 0 when empty).
double Median(std::vector<double>& values);

// Connections the library opened per thousand of its calls since `before`
// (its statistics then), summed over the threads; 0 without calls. Above 0
// in a reuse run means some thread connected inside a timed loop.
double OpenedPer1k(DAL_STATISTICS const& before);

// The connection reuse the run was started with (QUELLOR_DAL_POOL > 0):
// the reuse/ benchmarks need it, the others refuse to run with it.
bool ReuseOn();

// DB_Job::GetList(DAL_JOB_CON_ALL) and its raw baseline on `conn`; true when
// the call succeeded with `rows` ids (the families and the list scale share
// them).
bool JobListLib(int rows);
bool JobListRaw(PGconn* conn, int rows);

// Registration of each part, in the order they should run.

void RegisterFamilies();
void RegisterThroughput();
void RegisterLockstep();
void RegisterScale();

} // namespace bench

#endif
