/*
 * Supplies the benchmarks' connection strings and fills the database they run on. The strings come
 * from environment variables, and setup SQL goes over a short-lived connection that may use a
 * different string from the measured calls. EnsureDataset builds one SQL text, hands it to
 * SetupExec and remembers the size it wrote, so benchmarks sharing a size share the rows. A
 * missing variable or a failed setup ends the process with exit code 2 rather than returning an
 * error.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Bench.h"

namespace bench {

// This name and the constants below are spliced unescaped into the setup SQL, so those used there
// must not contain a single quote.
char const kLoginName[] = "bench";
char const kPassword[] = "bench-password";
char const kSettingSection[] = "BENCH";
char const kSettingKey[] = "VALUE";
char const kSettingCheckTime[] = "9999-12-31 23:59:59";

namespace {

char const* RequiredEnv(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        std::fprintf(stderr, "qdal_bench: %s is not set (scripts/bench sets it)\n", name);
        std::exit(2);
    }
    return value;
}

} // namespace

char const* MainConnInfo()
{
    // Looked up once, on the first call; later changes to the variable have no effect.
    static char const* const conninfo = RequiredEnv("QUELLOR_DAL_MAIN");
    return conninfo;
}

bool ReuseOn()
{
    // As the library reads it: text that is not a number counts as 0.
    char const* pool = std::getenv("QUELLOR_DAL_POOL");
    return pool != nullptr && std::atoi(pool) > 0;
}

char const* SetupConnInfo()
{
    char const* setup = std::getenv("QDAL_BENCH_SETUP");
    // An empty variable counts as unset. MainConnInfo, which exits when its own variable is
    // missing, is reached only on this fallback.
    return setup != nullptr && *setup != '\0' ? setup : MainConnInfo();
}

void SetupExec(std::string const& sql)
{
    RawConn conn(SetupConnInfo());
    if (!conn.ok()) {
        std::fprintf(stderr, "qdal_bench: cannot connect for the setup: %s", PQerrorMessage(conn.get()));
        std::exit(2);
    }
    // PQexec runs a multi-statement text as one implicit transaction and stops at the first error,
    // so this single result covers the whole text and a failure leaves none of it applied.
    RawResult result(conn.get(), sql.c_str());
    if (!result.ok()) {
        std::fprintf(stderr, "qdal_bench: setup failed: %s", PQerrorMessage(conn.get()));
        std::exit(2);
    }
}

void EnsureDataset(int jobs)
{
    // No size matches -1, so the first call writes the rows. A later call with the same size keeps
    // whatever updates the benchmarks have made since.
    static int current = -1;
    if (current == jobs)
        return;
    // Restarted identities make the generated ids run from 1, which the literal ids below rely on.
    // Job 7, for example, gets the time 00:00:07, disk_status 1 + 7 % 4 = 4, pos_1 1 + 7 % 6 = 2
    // and pos_2 7.
    std::string const n = std::to_string(jobs);
    // One description per job, so the detail view joins every row; the jobs
    // are finished, published one second apart; one disc row per job.
    SetupExec("TRUNCATE publish_job, basic_job, disk_image_files, label_files, disk, users RESTART IDENTITY;"
              "INSERT INTO users(login_name, ad_login_name, authority, user_name) "
              "  VALUES ('" +
        std::string(kLoginName) +
        "', 'bench@example.org', 1, 'Bench User');"
        "SELECT quellor_set_password(1, '" +
        std::string(kPassword) +
        "');"
        "INSERT INTO basic_job(job_name, job_id, publication_id, load_stacker, eject_stacker, title, job_type,"
        "    write_data_size, disc_data_size, file_list_file_path, spool_size, publisher_name, publish_mode)"
        "  SELECT 'job ' || g, 'J' || lpad(g::text, 8, '0'), g::text, 1, 2, 'Title of job ' || g, 1,"
        "    '650MB', 681574400, '/spool/' || g || '/files.lst', 681574400, 'Bench User', 0"
        "  FROM generate_series(1, " +
        n +
        ") g;"
        "INSERT INTO publish_job(basic_job_id, publisher_id, publish_count, publish_status, publish_result,"
        "    publish_success_count, flg_publish_ready, publish_ready_time, published_time, create_time, update_time)"
        "  SELECT g, 1, 1, 7, 0, 1, 1, ts, ts + interval '10 minutes', ts, ts"
        "  FROM (SELECT g, timestamp '2024-01-01' + g * interval '1 second' AS ts"
        "        FROM generate_series(1, " +
        n +
        ") g) s;"
        "INSERT INTO disk(publish_job_id, seq_no, disk_status, pos_1, pos_2)"
        "  SELECT g, 1, 1 + g % 4, 1 + g % 6, g % 100 FROM generate_series(1, " +
        n +
        ") g;"
        "INSERT INTO disk_image_files(basic_job_id, seq_no, disk_image_file_path) VALUES"
        "  (1, 1, '/spool/1/disc1.iso'), (1, 2, '/spool/1/disc2.iso');"
        "INSERT INTO label_files(basic_job_id, seq_no, label_file_path) VALUES"
        "  (1, 1, '/spool/1/label1.png'), (1, 2, '/spool/1/label2.png');"
        "INSERT INTO settings(section_name, key_name, value) VALUES ('" +
        std::string(kSettingSection) + "', '" + std::string(kSettingKey) +
        "', '0') ON CONFLICT DO NOTHING;"
        // One setting per thread of the throughput part (keys T0 ... T15).
        "INSERT INTO settings(section_name, key_name, value) SELECT '" +
        std::string(kSettingSection) +
        "', 'T' || g, '0' FROM generate_series(0, 15) g ON CONFLICT DO NOTHING;"
        "ANALYZE;");
    // VACUUM cannot run inside the transaction of a multi-statement text.
    SetupExec("VACUUM (FREEZE) publish_job, basic_job, disk, users;");
    // Reached only when both setup texts succeeded, since SetupExec exits otherwise.
    current = jobs;
}

} // namespace bench
