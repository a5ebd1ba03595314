// Calls of the library across a restart of its server, with connection
// reuse and prepared statements on (see restart.sh).
//
//   probe FLAG   calls, creates FLAG.before, waits for FLAG.after, calls again
//
// Every call must succeed. After the restart the kept connection is found
// stale and the statements are prepared again on the new one.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <unistd.h>

#include "quellor_dal.h"

namespace {

bool Calls(int job, int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
        int r = DB_Job::SetStatus(job, i % 2 == 0 ? DAL_JOB_STATUS_FINISHED : DAL_JOB_STATUS_STATE0);
        if (r == DAL_OK)
            r = DB_Job::GetStatus(job, status);
        if (r == DAL_OK)
            r = DB_Setting::Set("PUBLISH_MODE", "MODE", i % 2, nullptr);
        if (r != DAL_OK) {
            DAL_ERROR_INFO info;
            std::fprintf(stderr, "probe: call %d returned %s: %s\n", i, DALResultName(r),
                DALGetLastError(info) ? info.message.c_str() : "");
            return false;
        }
    }
    return true;
}

DAL_STATISTICS Now()
{
    DAL_STATISTICS stats;
    DALGetStatistics(stats);
    return stats;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: probe FLAG\n");
        return 2;
    }
    std::string const flag = argv[1];
    int job = 0;
    if (DB_Job::Create(7, job) != DAL_OK || !Calls(job, 5))
        return 1;
    DAL_STATISTICS const before = Now();
    if (before.statements_prepared == 0 || before.connections_reused == 0) {
        std::fprintf(stderr, "probe: nothing prepared or reused before the restart\n");
        return 1;
    }
    std::fclose(std::fopen((flag + ".before").c_str(), "w"));
    for (int i = 0; access((flag + ".after").c_str(), F_OK) != 0; ++i) {
        if (i == 1200) {
            std::fprintf(stderr, "probe: no restart within 120 s\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!Calls(job, 5))
        return 1;
    DAL_STATISTICS const after = Now();
    std::printf("probe: after the restart %llu stale, %llu opened, %llu prepared\n",
        after.connections_closed_stale - before.connections_closed_stale,
        after.connections_opened - before.connections_opened, after.statements_prepared - before.statements_prepared);
    if (after.connections_closed_stale == before.connections_closed_stale ||
        after.statements_prepared == before.statements_prepared) {
        std::fprintf(stderr, "probe: the restart was not noticed, or nothing was prepared again\n");
        return 1;
    }
    return 0;
}
