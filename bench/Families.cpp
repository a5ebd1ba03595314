// Each operation family: the library's call beside a raw libpq baseline that
// runs the same statements on a connection of its own (connect, execute,
// read, finish), paired call by call (see Pair in Bench.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "quellor_dal.h"

#include "Bench.h"

namespace bench {
namespace {

// ---------------------------------------------------------------------------
// The floor: connect and finish, no statement.

bool ConnectLib()
{
    CDALSession session;
    return session.Open(MainConnInfo());   // closed by the destructor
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

bool GetStatusRaw()
{
    RawConn conn(MainConnInfo());
    if (!conn.ok())
        return false;
    char statement[128];
    std::snprintf(statement, sizeof statement, "SELECT publish_status FROM publish_job WHERE publish_job_id=%d;",
                  kStatusJob);
    RawResult result(conn.get(), statement);
    if (!result.ok() || result.rows() == 0)
        return false;
    int status = result.integer(0, 0);
    benchmark::DoNotOptimize(status);
    return true;
}

// ---------------------------------------------------------------------------
// A single update.

bool SetStatusLib() { return DB_Job::SetStatus(kStatusJob, DAL_JOB_STATUS_FINISHED) == DAL_OK; }

bool SetStatusRaw()
{
    RawConn conn(MainConnInfo());
    if (!conn.ok())
        return false;
    char statement[128];
    std::snprintf(statement, sizeof statement,
                  "UPDATE publish_job SET update_time=now(), publish_status=%d WHERE publish_job_id=%d;",
                  static_cast<int>(DAL_JOB_STATUS_FINISHED), kStatusJob);
    RawResult result(conn.get(), statement);
    return result.ok() && std::strcmp(PQcmdTuples(result.get()), "0") != 0;
}

// ---------------------------------------------------------------------------
// A transaction with its check: DB_Setting::Set with a known update time
// (BEGIN, the locking read, the update, COMMIT).

bool SettingSetLib() { return DB_Setting::Set(kSettingSection, kSettingKey, "1", kSettingCheckTime) == DAL_OK; }

bool SettingSetRaw()
{
    RawConn conn(MainConnInfo());
    if (!conn.ok())
        return false;
    std::string section, key, value;
    if (!RawEscape(conn.get(), kSettingSection, section) || !RawEscape(conn.get(), kSettingKey, key)
        || !RawEscape(conn.get(), "1", value))
        return false;
    if (!RawResult(conn.get(), "BEGIN;").ok())
        return false;
    bool updated = false;
    {
        std::string const lock = "SELECT update_time FROM settings WHERE section_name='" + section
                                 + "' AND key_name='" + key + "' FOR UPDATE;";
        RawResult locked(conn.get(), lock.c_str());
        if (locked.ok() && locked.rows() > 0 && std::strcmp(kSettingCheckTime, locked.text(0, 0)) >= 0) {
            std::string const update = "UPDATE settings SET value='" + value
                                       + "', update_time=clock_timestamp() WHERE section_name='" + section
                                       + "' AND key_name='" + key + "';";
            RawResult result(conn.get(), update.c_str());
            updated = result.ok() && std::strcmp(PQcmdTuples(result.get()), "0") != 0;
        }
    }
    RawResult end(conn.get(), updated ? "COMMIT;" : "ROLLBACK;");
    return updated && end.ok();
}

// ---------------------------------------------------------------------------
// A committed job read whole: four statements, 31 + 28 columns, four files.

bool GetDetailLib()
{
    CQlrJob job;
    return DB_Job::GetDetail(kDetailJob, job) == DAL_OK && job.GetDiskImageFileList().GetCount() == 2
           && job.GetLabelDataFileList().GetCount() == 2;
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

bool GetDetailRaw()
{
    RawConn conn(MainConnInfo());
    if (!conn.ok())
        return false;
    char statement[128];
    std::snprintf(statement, sizeof statement, "SELECT * FROM publish_job WHERE publish_job_id=%d;", kDetailJob);
    int basic_job_id = 0;
    long long sum = 0;
    {
        RawResult publish(conn.get(), statement);
        if (!publish.ok() || publish.rows() == 0)
            return false;
        sum += ReadColumns(publish, kPublishJobKinds);
        basic_job_id = publish.integer(0, 1);
    }
    std::snprintf(statement, sizeof statement, "SELECT * FROM basic_job WHERE basic_job_id=%d;", basic_job_id);
    {
        RawResult basic(conn.get(), statement);
        if (!basic.ok() || basic.rows() == 0)
            return false;
        sum += ReadColumns(basic, kBasicJobKinds);
    }
    int files = 0;
    for (char const* format : {"SELECT seq_no, disk_image_file_path FROM disk_image_files WHERE basic_job_id=%d;",
                               "SELECT seq_no, label_file_path FROM label_files WHERE basic_job_id=%d;"}) {
        std::snprintf(statement, sizeof statement, format, basic_job_id);
        RawResult list(conn.get(), statement);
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
    return DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, kLoginName, kPassword, 1, user_id, result) == DAL_OK
           && result == DAL_LOGIN_RESULT_OK && user_id == 1;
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

bool LoginRaw()
{
    RawConn conn(MainConnInfo());
    if (!conn.ok())
        return false;
    std::string name, password;
    char digest[33];
    if (!RawEscape(conn.get(), kLoginName, name) || !RawEscape(conn.get(), kPassword, password)
        || !Md5Hex(kPassword, digest))
        return false;
    if (!RawResult(conn.get(), "BEGIN;").ok())
        return false;
    bool accepted = false;
    {
        std::string const call = "SELECT * FROM quellor_login(0, '" + name + "', '" + digest + "');";
        RawResult login(conn.get(), call.c_str());
        if (login.ok() && login.rows() > 0 && login.integer(0, 0) == 1) {
            std::string const lookup = "SELECT user_id,authority FROM users WHERE lower(login_name)=lower('" + name
                                       + "') AND flg_delete=0;";
            RawResult user(conn.get(), lookup.c_str());
            accepted = user.ok() && user.rows() > 0 && (user.integer(0, 1) & 1) == 1 && user.integer(0, 0) == 1;
        }
    }
    RawResult end(conn.get(), accepted ? "COMMIT;" : "ROLLBACK;");
    return accepted && end.ok();
}

void Family(char const* name, bool (*lib)(), bool (*raw)())
{
    benchmark::RegisterBenchmark((std::string("family/") + name).c_str(), [lib, raw](benchmark::State& state) {
        EnsureDataset(kFamilyJobs);
        Pair(state, lib, raw);
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
}

} // namespace

void RegisterFamilies()
{
    Family("Connect", ConnectLib, ConnectRaw);
    Family("JobGetStatus", GetStatusLib, GetStatusRaw);
    Family("JobSetStatus", SetStatusLib, SetStatusRaw);
    Family("SettingSet", SettingSetLib, SettingSetRaw);
    Family("JobGetDetail", GetDetailLib, GetDetailRaw);
    Family("JobGetList1000", [] { return JobListLib(kFamilyJobs); }, [] { return JobListRaw(kFamilyJobs); });
    Family("UserLogin", LoginLib, LoginRaw);
}

} // namespace bench
