// Drives the library through a failover (see failover.sh).
//
//   probe write N            N jobs, log entries and setting changes; all must succeed
//   probe recover N SECONDS  retries until the new primary answers, then checks
//                            that the N changes are there and that writes work
//   probe both N SECONDS FLAG  write, create FLAG.written, wait for FLAG, recover
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "quellor_dal.h"

namespace {

char const kSection[] = "PUBLISH_MODE";
char const kKey[] = "MODE";

int Fail(char const* what, int result)
{
    std::fprintf(stderr, "probe: %s returned %d\n", what, result);
    return 1;
}

int Write(int n)
{
    for (int i = 1; i <= n; ++i) {
        int job = 0;
        int r = DB_Job::Create(7, job);
        if (r != DAL_OK)
            return Fail("DB_Job::Create", r);
        if ((r = DB_Job::SetStatus(job, DAL_JOB_STATUS_FINISHED)) != DAL_OK)
            return Fail("DB_Job::SetStatus", r);
        std::string text = "before failover " + std::to_string(i);
        if ((r = DB_Log::Write(static_cast<DAL_LOG_TYPE>(1), 9000, i, 0, 0, &text[0])) != DAL_OK)
            return Fail("DB_Log::Write", r);
        if ((r = DB_Setting::Set(kSection, kKey, i, nullptr)) != DAL_OK)
            return Fail("DB_Setting::Set", r);
    }
    std::printf("probe: %d jobs, log entries and setting changes written\n", n);
    return 0;
}

// The number the statement counts, read through a session of the library.
int Count(char const* statement)
{
    CDALSession session;
    int rows = 0;
    if (!session.Open(std::getenv("QUELLOR_DAL_MAIN")) || session.ExecSelect(statement, rows) != DAL_OK)
        return -1;
    return session.GetIntValue(0, 0);
}

int Recover(int n, int seconds)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int connect_failures = 0;
    for (;;) {
        int value = 0;
        int r = DB_Setting::Get(kSection, kKey, value, nullptr);
        if (r == DAL_OK) {
            if (value != n)
                return Fail("the setting after failover (value)", value);
            break;
        }
        if (r != DAL_ERR_CONNECT)
            return Fail("DB_Setting::Get during the switch", r);
        ++connect_failures;
        if (std::chrono::steady_clock::now() > deadline)
            return Fail("no primary before the deadline; last DB_Setting::Get", r);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int const jobs = Count("SELECT count(*) FROM publish_job WHERE publish_status=7;");
    int const logs = Count("SELECT count(*) FROM logs WHERE event_id=9000;");
    if (jobs != n || logs != n) {
        std::fprintf(stderr, "probe: after failover %d jobs and %d log entries, expected %d\n", jobs, logs, n);
        return 1;
    }
    int job = 0;
    int r = DB_Job::Create(7, job);
    if (r != DAL_OK)
        return Fail("DB_Job::Create on the new primary", r);
    if ((r = DB_Setting::Set(kSection, kKey, n + 1, nullptr)) != DAL_OK)
        return Fail("DB_Setting::Set on the new primary", r);
    std::printf("probe: %d DAL_ERR_CONNECT during the switch, then every change found and writes accepted\n",
        connect_failures);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string const mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 3)
        return Write(std::atoi(argv[2]));
    if (mode == "recover" && argc == 4)
        return Recover(std::atoi(argv[2]), std::atoi(argv[3]));
    if (mode == "both" && argc == 5) {
        // One process through the whole failover, so that with connection
        // reuse on its idle connections to the old primary are still kept
        // when it dies: write, tell the script, wait for its word, recover.
        int const n = std::atoi(argv[2]);
        if (int r = Write(n))
            return r;
        std::string const flag = argv[4];
        std::FILE* ready = std::fopen((flag + ".written").c_str(), "w");
        if (ready == nullptr)
            return Fail("writing the flag file", 0);
        std::fclose(ready);
        for (int i = 0; i < 600 && access(flag.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return Recover(n, std::atoi(argv[3]));
    }
    std::fprintf(stderr, "usage: probe write N | probe recover N SECONDS | probe both N SECONDS FLAG\n");
    return 2;
}
