// Each operation family: the library's call beside a raw libpq baseline that
// runs the same statements, paired call by call (see Pair in Bench.h), in
// two settings:
// - family/NAME, connection reuse off (the library connects per call): the
//   raw side connects, executes, reads and finishes per call;
// - reuse/NAME, connection reuse on (QUELLOR_DAL_POOL > 0): the raw side runs
//   the same statements on one connection that stays open (KeptConn).
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "internal/Columns.h"
#include "quellor_dal.h"

#include "Bench.h"

namespace bench {

namespace {

bool StatusRead(RawResult const& result)
{
    if (!result.ok() || result.rows() == 0)
        return false;
    int status = result.integer(0, 0);
    benchmark::DoNotOptimize(status);
    return true;
}

bool Changed(PGresult* result)
{
    ExecStatusType const s = PQresultStatus(result);
    return (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) && std::strcmp(PQcmdTuples(result), "0") != 0;
}

bool Ok(PGresult* result)
{
    ExecStatusType const s = PQresultStatus(result);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

char const kGetStatus[] = "SELECT publish_status FROM publish_job WHERE publish_job_id=$1;";

} // namespace

bool GetStatusRawOf(PGconn* conn, int job)
{
    std::string const id = std::to_string(job);
    return StatusRead(RawResult(conn, kGetStatus, {id.c_str()}));
}

bool SetStatusRawOf(PGconn* conn, int job)
{
    std::string const status = std::to_string(static_cast<int>(DAL_JOB_STATUS_FINISHED));
    std::string const id = std::to_string(job);
    RawResult result(conn, "UPDATE publish_job SET update_time=now(), publish_status=$1 WHERE publish_job_id=$2;",
        {status.c_str(), id.c_str()});
    return result.ok() && std::strcmp(PQcmdTuples(result.get()), "0") != 0;
}

bool GetStatusRawText(PGconn* conn, int job)
{
    char statement[128];
    std::snprintf(statement, sizeof statement, "SELECT publish_status FROM publish_job WHERE publish_job_id=%d;", job);
    return StatusRead(RawResult(conn, statement));
}

bool GetStatusRawPrepared(PGconn* conn, int job)
{
    std::string const id = std::to_string(job);
    return StatusRead(RawResult(conn, RawStatement{kGetStatus, {id.c_str()}, "get_status"}));
}

char const kSettingLock[] = "SELECT update_time FROM settings WHERE section_name=$1 AND key_name=$2 FOR UPDATE;";
char const kSettingUpdate[] =
    "UPDATE settings SET value=$1, update_time=clock_timestamp() WHERE section_name=$2 AND key_name=$3;";

bool SettingSetRawFourTrips(PGconn* conn, char const* key_name)
{
    std::string section, key, value;
    if (!RawEscape(conn, kSettingSection, section) || !RawEscape(conn, key_name, key) || !RawEscape(conn, "1", value))
        return false;
    if (!RawResult(conn, "BEGIN;").ok())
        return false;
    bool updated = false;
    {
        std::string const lock = "SELECT update_time FROM settings WHERE section_name='" + section +
            "' AND key_name='" + key + "' FOR UPDATE;";
        RawResult locked(conn, lock.c_str());
        if (locked.ok() && locked.rows() > 0 && std::strcmp(kSettingCheckTime, locked.text(0, 0)) >= 0) {
            std::string const update = "UPDATE settings SET value='" + value +
                "', update_time=clock_timestamp() WHERE section_name='" + section + "' AND key_name='" + key + "';";
            RawResult result(conn, update.c_str());
            updated = Changed(result.get());
        }
    }
    RawResult end(conn, updated ? "COMMIT;" : "ROLLBACK;");
    return updated && end.ok();
}

bool SettingSetRawPipelined(PGconn* conn, char const* key, bool prepared)
{
    RawResults read;
    if (!RawPipeline(conn,
            {RawStatement{"BEGIN;", {}},
                RawStatement{kSettingLock, {kSettingSection, key}, prepared ? "setting_lock" : nullptr}},
            read) ||
        !Ok(read.results[0]) || !Ok(read.results[1]))
        return false;
    PGresult* locked = read.results[1];
    if (PQntuples(locked) == 0 || std::strcmp(kSettingCheckTime, PQgetvalue(locked, 0, 0)) < 0) {
        PQclear(PQexec(conn, "ROLLBACK;"));
        return false;
    }
    RawResults write;
    if (!RawPipeline(conn,
            {RawStatement{kSettingUpdate, {"1", kSettingSection, key}, prepared ? "setting_update" : nullptr},
                RawStatement{"COMMIT;", {}}},
            write))
        return false;
    return Changed(write.results[0]) && Ok(write.results[1]);
}

namespace {

// ---------------------------------------------------------------------------
// The floor: connect and finish, no statement.

bool ConnectLib()
{
    CDALSession session;
    return session.Open(MainConnInfo()); // closed by the destructor
}

bool ConnectRaw()
{
    RawConn conn(MainConnInfo());
    return conn.ok();
}

// ---------------------------------------------------------------------------
// A single-value read.

bool GetStatusLib()
{
    DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
    bool const ok = DB_Job::GetStatus(kStatusJob, status) == DAL_OK;
    benchmark::DoNotOptimize(status);
    return ok;
}

bool GetStatusRaw(PGconn* conn) { return GetStatusRawOf(conn, kStatusJob); }

// ---------------------------------------------------------------------------
// A single update.

bool SetStatusLib() { return DB_Job::SetStatus(kStatusJob, DAL_JOB_STATUS_FINISHED) == DAL_OK; }

bool SetStatusRaw(PGconn* conn) { return SetStatusRawOf(conn, kStatusJob); }

// ---------------------------------------------------------------------------
// A transaction with its check: DB_Setting::Set with a known update time
// (BEGIN, the locking read, the update, COMMIT).

bool SettingSetLib() { return DB_Setting::Set(kSettingSection, kSettingKey, "1", kSettingCheckTime) == DAL_OK; }

// As the library sends it: BEGIN with the locking read, COMMIT with the
// update (pipeline mode).
bool SettingSetRaw(PGconn* conn) { return SettingSetRawPipelined(conn, kSettingKey, false); }

// ---------------------------------------------------------------------------
// A committed job read whole: four statements, 31 + 28 columns, four files.

bool GetDetailLib()
{
    CQlrJob job;
    return DB_Job::GetDetail(kDetailJob, job) == DAL_OK && job.GetDiskImageFileList().GetCount() == 2 &&
        job.GetLabelDataFileList().GetCount() == 2;
}

// Touches every value the library reads: integers converted, texts found
// (a raw program reads them in place, so they are not copied).
long long ReadColumns(RawResult const& r, char const* kinds)
{
    long long sum = 0;
    for (int column = 0; kinds[column] != '\0'; ++column) {
        switch (kinds[column]) {
            case 'i': sum += r.integer(0, column); break;
            case 'l': sum += r.int64(0, column); break;
            default: sum += r.length(0, column) + (r.text(0, column)[0] != '\0'); break;
        }
    }
    return sum;
}

// Column kinds by position: i integer, l 64-bit, t text.
char const kPublishJobKinds[] = "iiitttiiiiiiiiiitttttiiiiiitiii";
char const kBasicJobKinds[] = "itttiiiiitiiiitliiiitiiliiii";

// "SELECT <the columns' names> <rest>": the select lists the library names,
// written once here as a raw program would hold them.
template <std::size_t N> std::string NamedSelect(std::array<qdal::columns::Column, N> const& columns, char const* rest)
{
    std::string statement = "SELECT ";
    for (std::size_t i = 0; i < N; ++i)
        statement += (i > 0 ? ", " : "") + std::string(columns[i].name);
    return statement + " " + rest;
}

std::string const& SelectPublishJob()
{
    static std::string const statement =
        NamedSelect(qdal::columns::kPublishJob, "FROM publish_job WHERE publish_job_id=$1;");
    return statement;
}

std::string const& SelectBasicJob()
{
    static std::string const statement = NamedSelect(qdal::columns::kBasicJob, "FROM basic_job WHERE basic_job_id=$1;");
    return statement;
}

bool GetDetailRaw(PGconn* conn)
{
    std::string const job = std::to_string(kDetailJob);
    int basic_job_id = 0;
    long long sum = 0;
    {
        RawResult publish(conn, SelectPublishJob().c_str(), {job.c_str()});
        if (!publish.ok() || publish.rows() == 0)
            return false;
        sum += ReadColumns(publish, kPublishJobKinds);
        basic_job_id = publish.integer(0, 1);
    }
    std::string const basic_id = std::to_string(basic_job_id);
    {
        RawResult basic(conn, SelectBasicJob().c_str(), {basic_id.c_str()});
        if (!basic.ok() || basic.rows() == 0)
            return false;
        sum += ReadColumns(basic, kBasicJobKinds);
    }
    int files = 0;
    for (char const* statement : {"SELECT seq_no, disk_image_file_path FROM disk_image_files WHERE basic_job_id=$1;",
             "SELECT seq_no, label_file_path FROM label_files WHERE basic_job_id=$1;"}) {
        RawResult list(conn, statement, {basic_id.c_str()});
        if (!list.ok())
            return false;
        for (int row = 0; row < list.rows(); ++row, ++files)
            sum += list.integer(row, 0) + list.length(row, 1);
    }
    benchmark::DoNotOptimize(sum);
    return files == 4;
}

// ---------------------------------------------------------------------------
// An id list of 1,000 jobs: DB_Job::GetList(list, DAL_JOB_CON_ALL).

// ---------------------------------------------------------------------------
// Login: escapes, the password's digest, BEGIN, the login function, the user
// look-up, COMMIT. The login function's password check (bcrypt) dominates.

bool LoginLib()
{
    int user_id = 0;
    DAL_LOGIN_RESULT result = DAL_LOGIN_RESULT_DENIED1;
    return DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, kLoginName, kPassword, 1, user_id, result) == DAL_OK &&
        result == DAL_LOGIN_RESULT_OK && user_id == 1;
}

bool Md5Hex(char const* text, char (&hex)[33])
{
    static char const kHex[] = "0123456789abcdef";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text, std::strlen(text), digest, &size, EVP_md5(), nullptr) != 1 || size != 16)
        return false;
    for (unsigned int i = 0; i < 16; ++i) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    hex[32] = '\0';
    return true;
}

bool LoginRaw(PGconn* conn)
{
    // The password is checked in the connection's encoding, as the library
    // does, but never sent.
    std::string password;
    char digest[33];
    if (!RawEscape(conn, kPassword, password) || !Md5Hex(kPassword, digest))
        return false;
    // BEGIN with the login function's call, as the library sends them.
    RawResults login;
    if (!RawPipeline(conn,
            {RawStatement{"BEGIN;", {}},
                RawStatement{"SELECT * FROM quellor_login($1::integer, $2::text, $3::text);",
                    {"0", kLoginName, digest}}},
            login) ||
        !Ok(login.results[0]))
        return false;
    bool accepted = false;
    PGresult* answer = login.results[1];
    if (Ok(answer) && PQntuples(answer) > 0 && std::atoi(PQgetvalue(answer, 0, 0)) == 1) {
        RawResult user(conn, "SELECT user_id,authority FROM users WHERE lower(login_name)=lower($1) AND flg_delete=0;",
            {kLoginName});
        accepted = user.ok() && user.rows() > 0 && (user.integer(0, 1) & 1) == 1 && user.integer(0, 0) == 1;
    }
    RawResult end(conn, accepted ? "COMMIT;" : "ROLLBACK;");
    return accepted && end.ok();
}

// The raw side of family/: a connection of its own per call.
template <bool (*Raw)(PGconn*)> bool OnNewConn()
{
    RawConn conn(MainConnInfo());
    return conn.ok() && Raw(conn.get());
}

// The raw side of reuse/: the one connection that stays open.
template <bool (*Raw)(PGconn*)> bool OnKeptConn()
{
    PGconn* conn = KeptConn();
    return conn != nullptr && Raw(conn);
}

// The server processes of this database, other than `conn`'s own, that
// started after `since` (a time this session rendered), as "pid,pid,...".
// Older ones (PgBouncer's, the setup's, the raw baseline's) are not the
// library's.
std::string NewBackends(PGconn* conn, std::string const& since)
{
    std::string escaped;
    if (!RawEscape(conn, since.c_str(), escaped))
        return "?";
    std::string const query =
        "SELECT coalesce(string_agg(pid::text, ',' ORDER BY pid), '') FROM pg_stat_activity "
        "WHERE backend_type = 'client backend' AND datname = current_database() AND pid <> pg_backend_pid() "
        "AND backend_start > '" +
        escaped + "'::timestamptz;";
    RawResult result(conn, query.c_str());
    return result.ok() && result.rows() == 1 ? result.text(0, 0) : "?";
}

// Reuse takes effect: the library holds exactly one backend that started
// after the first of these checks, before its first call (its idle
// connection serves every later benchmark of the run), and ten further calls
// use that same one. Otherwise the reuse/ figures would measure new
// connections.
bool ReuseHolds(bool (*lib)(), std::string& why)
{
    // The raw baseline's connection is opened first, so that it is older
    // than `since`. The checks themselves run on a connection of their own:
    // a session that has read pg_stat_activity executed the baseline's
    // updates about 30 µs faster than one that has not (seen in the
    // server's log), which the pairs would read as the library's cost.
    static RawConn checker(MainConnInfo());
    PGconn* const conn = checker.ok() ? checker.get() : nullptr;
    if (KeptConn() == nullptr || conn == nullptr) {
        why = "the raw connection could not be opened";
        return false;
    }
    static std::string since;
    if (since.empty()) {
        RawResult now(conn, "SELECT clock_timestamp()::text;");
        if (!now.ok() || now.rows() != 1) {
            why = "could not read the server's time";
            return false;
        }
        since = now.text(0, 0);
    }
    if (!lib()) {
        why = "the library call failed";
        return false;
    }
    std::string const first = NewBackends(conn, since);
    for (int call = 0; call < 10; ++call) {
        if (!lib()) {
            why = "the library call failed";
            return false;
        }
    }
    std::string const then = NewBackends(conn, since);
    if (first.empty() || first.find(',') != std::string::npos || then != first) {
        why = "connection reuse has no effect: the library's new backends were [" + first + "] after one call, [" +
            then + "] after 10 more";
        return false;
    }
    return true;
}

void Family(char const* name, bool (*lib)(), bool (*raw)())
{
    benchmark::RegisterBenchmark((std::string("family/") + name).c_str(),
        [lib, raw](benchmark::State& state) {
            if (ReuseOn()) {
                state.SkipWithError("family/ runs with connection reuse off: unset QUELLOR_DAL_POOL");
                return;
            }
            EnsureDataset(kFamilyJobs);
            Pair(state, lib, raw);
        })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

void ReuseFamily(char const* name, bool (*lib)(), bool (*raw)())
{
    benchmark::RegisterBenchmark((std::string("reuse/") + name).c_str(),
        [lib, raw](benchmark::State& state) {
            if (!ReuseOn()) {
                state.SkipWithError("reuse/ runs with connection reuse on: set QUELLOR_DAL_POOL");
                return;
            }
            EnsureDataset(kFamilyJobs);
            static std::string why;
            if (!ReuseHolds(lib, why)) {
                state.SkipWithError(why.c_str());
                return;
            }
            Pair(state, lib, raw);
        })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

bool JobListRaw1000(PGconn* conn) { return JobListRaw(conn, kFamilyJobs); }
bool JobListLib1000() { return JobListLib(kFamilyJobs); }

struct FamilyEntry {
    char const* name;
    bool (*lib)();
    bool (*raw_new)();  // on a connection of its own per call
    bool (*raw_kept)(); // on the connection that stays open
};

} // namespace

void RegisterFamilies()
{
    // Reuse does not apply to a caller's CDALSession::Open: Connect is a
    // family/ benchmark only.
    Family("Connect", ConnectLib, ConnectRaw);
    FamilyEntry const families[] = {
        {"JobGetStatus", GetStatusLib, OnNewConn<GetStatusRaw>, OnKeptConn<GetStatusRaw>},
        {"JobSetStatus", SetStatusLib, OnNewConn<SetStatusRaw>, OnKeptConn<SetStatusRaw>},
        {"SettingSet", SettingSetLib, OnNewConn<SettingSetRaw>, OnKeptConn<SettingSetRaw>},
        {"JobGetDetail", GetDetailLib, OnNewConn<GetDetailRaw>, OnKeptConn<GetDetailRaw>},
        {"JobGetList1000", JobListLib1000, OnNewConn<JobListRaw1000>, OnKeptConn<JobListRaw1000>},
        {"UserLogin", LoginLib, OnNewConn<LoginRaw>, OnKeptConn<LoginRaw>},
    };
    for (FamilyEntry const& f : families)
        Family(f.name, f.lib, f.raw_new);
    for (FamilyEntry const& f : families)
        ReuseFamily(f.name, f.lib, f.raw_kept);
}

} // namespace bench
