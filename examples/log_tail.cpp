// Prints the last entries of the event log, then each new one for a few
// seconds, as a monitor of the publishing server would: DB_Log::GetList
// with the newest rows first, then the rows after the last one seen.
//
//     log_tail [SECONDS]        (default 3; the connection strings as for every program)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <quellor_dal.h>

namespace {

void Print(CQlrListLog const& rows, long long& last_seen)
{
    for (int i = 0; i < rows.GetCount(); ++i) {
        ST_LOG_INFO const* row = rows.Get(i);
        std::printf("%s UTC  #%lld  event %d  detail %d  %s\n", row->log_time, row->log_id, row->event_id,
            row->detail_id, row->ext_info);
        last_seen = row->log_id;
    }
}

} // namespace

int main(int argc, char** argv)
{
    int const seconds = argc > 1 ? std::atoi(argv[1]) : 3;
    long long last_seen = 0;

    CQlrListLog rows;
    ST_LOG_CON newest{};
    newest.last = true; // the last 5 rows, oldest first
    int result = DB_Log::GetList(newest, 5, rows);
    if (result != DAL_OK && result != DAL_NO_DATA) {
        DAL_ERROR_INFO why;
        std::fprintf(stderr, "log_tail: %s: %s\n", DALResultName(result),
            DALGetLastError(why) ? why.message.c_str() : "no report");
        return 1;
    }
    Print(rows, last_seen);

    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        result = DB_Log::GetList(last_seen, 100, rows); // only what came since
        if (result == DAL_OK)
            Print(rows, last_seen);
        else if (result != DAL_NO_DATA)
            std::fprintf(stderr, "log_tail: %s, trying again\n", DALResultName(result));
    }
    return 0;
}
