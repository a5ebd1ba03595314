// Lists as they grow: the same statement over 1,000, 10,000 and 100,000
// rows, the library's call paired with a raw libpq baseline that reads the
// same values (see Pair in Bench.h). scripts/bench divides the times by the
// row count: the time per added row must stay flat.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "quellor_dal.h"

#include "Bench.h"

namespace bench {
namespace {

int const kSizes[] = {1000, 10000, 100000};

// ---------------------------------------------------------------------------
// DB_Job::GetDetailList(list, DAL_JOB_CON_ALL): 19 columns of the detail
// view a row, one CQlrJob each. The raw baseline reads the same values in
// place (integers converted, texts found).

bool DetailListLib(int rows)
{
    CQlrListJob list;
    return DB_Job::GetDetailList(list, DAL_JOB_CON_ALL) == DAL_OK && list.GetCount() == rows;
}

char const kDetailListStatement[] =
    "SELECT publish_job_id, publish_status, status_factor, publish_count, publish_success_count,publisher_name, "
    "publisher_login_name, job_type, load_stacker, eject_stacker,process_time, publish_error_count, job_name, "
    "publish_result,ext_result, print_mode, job_id , publish_mode, publish_out_count FROM view_job_detail "
    "ORDER BY publish_job_id;";

struct RawDetail {
    int values[15];
    char const* texts[4];
};

bool DetailListRaw(int rows)
{
    static int const kIntColumns[15] = {0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 13, 14, 15, 17, 18};
    static int const kTextColumns[4] = {5, 6, 12, 16};
    RawConn conn(MainConnInfo());
    if (!conn.ok())
        return false;
    RawResult result(conn.get(), kDetailListStatement);
    if (!result.ok())
        return false;
    std::vector<RawDetail> list;
    for (int row = 0; row < result.rows(); ++row) {
        RawDetail d;
        for (int i = 0; i < 15; ++i)
            d.values[i] = result.integer(row, kIntColumns[i]);
        for (int i = 0; i < 4; ++i)
            d.texts[i] = result.text(row, kTextColumns[i]);
        list.push_back(d);
    }
    benchmark::DoNotOptimize(list.data());
    return static_cast<int>(list.size()) == rows;
}

// ---------------------------------------------------------------------------
// DB_Disk::GetList(list, DAL_DISK_CON_ALL): its select list of disk's five
// integers a row, one record each.

bool DiskListLib(int rows)
{
    CQlrListDisk list;
    return DB_Disk::GetList(list, DAL_DISK_CON_ALL) == DAL_OK && list.GetCount() == rows;
}

struct RawDisk {
    int publish_job_id, seq_no, disk_status, pos_1, pos_2;
};

bool DiskListRaw(int rows)
{
    RawConn conn(MainConnInfo());
    if (!conn.ok())
        return false;
    RawResult result(conn.get(), "SELECT publish_job_id, seq_no, disk_status, pos_1, pos_2 FROM disk;");
    if (!result.ok())
        return false;
    std::vector<RawDisk> list;
    for (int row = 0; row < result.rows(); ++row)
        list.push_back(RawDisk{result.integer(row, 0), result.integer(row, 1), result.integer(row, 2),
            result.integer(row, 3), result.integer(row, 4)});
    benchmark::DoNotOptimize(list.data());
    return static_cast<int>(list.size()) == rows;
}

// ---------------------------------------------------------------------------
// A CIdList read by Get from position 0 to the end (no database).

void IdListGet(benchmark::State& state)
{
    int const entries = static_cast<int>(state.range(0));
    CIdList list;
    for (int i = 0; i < entries; ++i)
        list.AddTail(i);
    for (auto _ : state) {
        long long sum = 0;
        for (int position = 0; position < list.GetCount(); ++position)
            sum += list.Get(position);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

void Scale(char const* name, bool (*lib)(int), bool (*raw)(int), int rows)
{
    benchmark::RegisterBenchmark((std::string("scale/") + name + "/" + std::to_string(rows)).c_str(),
        [lib, raw, rows](benchmark::State& state) {
            if (ReuseOn()) {
                state.SkipWithError("scale/ runs with connection reuse off");
                return;
            }
            EnsureDataset(rows);
            Pair(
                state, [lib, rows] { return lib(rows); }, [raw, rows] { return raw(rows); });
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace

// ---------------------------------------------------------------------------
// DB_Job::GetList(list, DAL_JOB_CON_ALL): one id a row.

bool JobListLib(int rows)
{
    CIdList list;
    return DB_Job::GetList(list, DAL_JOB_CON_ALL) == DAL_OK && list.GetCount() == rows;
}

bool JobListRaw(PGconn* conn, int rows)
{
    RawResult result(conn, "SELECT publish_job_id FROM publish_job ORDER BY publish_job_id;");
    if (!result.ok())
        return false;
    std::vector<int> list;
    for (int row = 0; row < result.rows(); ++row)
        list.push_back(result.integer(row, 0));
    benchmark::DoNotOptimize(list.data());
    return static_cast<int>(list.size()) == rows;
}

namespace {

bool JobListRawConnected(int rows)
{
    RawConn conn(MainConnInfo());
    return conn.ok() && JobListRaw(conn.get(), rows);
}

} // namespace

void RegisterHistory();

void RegisterScale()
{
    // By size first, so the data set is rewritten once per size.
    for (int rows : kSizes) {
        Scale("JobGetList", JobListLib, JobListRawConnected, rows);
        Scale("JobGetDetailList", DetailListLib, DetailListRaw, rows);
        Scale("DiskGetList", DiskListLib, DiskListRaw, rows);
    }
    for (int rows : kSizes)
        benchmark::RegisterBenchmark("scale/IdListGet", IdListGet)->Arg(rows)->Unit(benchmark::kMicrosecond);
    RegisterHistory();
}

} // namespace bench

// ---------------------------------------------------------------------------
// Years of history: the lists, counts and pages over a server that has run
// for years (bench/history_seed.sql at 1,000 and at 1,000,000 jobs), with
// connection reuse on, so that a call costs its statements. scripts/bench
// --history runs them; bench/history_report.py compares the sizes: an
// operation whose answer does not grow must not grow (a queue, a count, a
// page), a full list must not cost more per row.

namespace bench {
namespace {

int const kHistorySizes[] = {1000, 1000000};

void EnsureHistory(int jobs)
{
    static int current = -1;
    if (current == jobs)
        return;
    std::ifstream in(QDAL_HISTORY_SEED);
    std::stringstream seed;
    seed << in.rdbuf();
    if (seed.str().empty()) {
        std::fprintf(stderr, "qdal_bench: cannot read %s\n", QDAL_HISTORY_SEED);
        std::exit(2);
    }
    SetupExec("SELECT set_config('qdal.seed_jobs', '" + std::to_string(jobs) + "', false);" + seed.str());
    // The visibility map, so that the counts and pages may read indexes only.
    SetupExec("VACUUM (ANALYZE) publish_job, basic_job, disk, users, logs, job_history_count;");
    current = jobs;
}

// One operation: its call (the rows it returned in `rows`, -1 on failure)
// and whether its answer grows with the history.
struct HistoryOp {
    char const* name;
    bool full_list;
    std::function<int(int jobs)> call;
};

int Rows(int result, int count) { return result == DAL_OK ? count : (result == DAL_NO_DATA ? 0 : -1); }

std::function<int(int)> IdList(DAL_JOB_CON con)
{
    return [con](int) {
        CIdList list;
        int const result = DB_Job::GetList(list, con);
        return Rows(result, list.GetCount());
    };
}

std::function<int(int)> IdPage(DAL_JOB_CON con)
{
    return [con](int jobs) {
        CIdList list;
        int const result = DB_Job::GetListPage(list, con, jobs / 2, 100);
        return Rows(result, list.GetCount());
    };
}

std::function<int(int)> DetailList(DAL_JOB_CON con)
{
    return [con](int) {
        CQlrListJob list;
        int const result = DB_Job::GetDetailList(list, con);
        return Rows(result, list.GetCount());
    };
}

std::function<int(int)> Count(DAL_JOB_HISTORY_CON con)
{
    return [con](int) {
        unsigned long count = 0;
        return Rows(DB_Job::GetJobHistoryCount(count, con), 1);
    };
}

std::vector<HistoryOp> HistoryOps()
{
    return {
        // What does not grow with the history.
        {"GetList/QUEUED", false, IdList(DAL_JOB_CON_QUEUED)},
        {"GetList/RECEIVING", false, IdList(DAL_JOB_CON_RECEIVING)},
        {"GetList/IN_PROGRESS", false, IdList(DAL_JOB_CON_IN_PROGRESS)},
        {"GetList/WAIT_FOR_TAKEOUT", false, IdList(DAL_JOB_CON_WAIT_FOR_TAKEOUT)},
        {"GetList/RECEIVING_STALE", false, IdList(DAL_JOB_CON_RECEIVING_STALE)},
        {"GetList/OPERATION1", false, IdList(DAL_JOB_CON_OPERATION1)},
        {"GetList/UNFINISHED", false, IdList(DAL_JOB_CON_UNFINISHED)},
        {"GetList/ACTIVE8_NO_DISC", false, IdList(DAL_JOB_CON_ACTIVE8_NO_DISC)},
        {"GetList/REPUBLISH_PENDING", false, IdList(DAL_JOB_CON_REPUBLISH_PENDING)},
        {"GetJobHistoryCount/FINISHED", false, Count(DAL_JOB_HISTORY_CON_FINISHED)},
        {"GetJobHistoryCount/NOT_REPUBLISHABLE", false, Count(DAL_JOB_HISTORY_CON_NOT_REPUBLISHABLE)},
        {"GetJobHistoryCount/BUSY", false, Count(DAL_JOB_HISTORY_CON_BUSY)},
        {"GetJobHistoryCount/RECEIVING", false, Count(DAL_JOB_HISTORY_CON_RECEIVING)},
        {"GetDetailList/BUSY", false, DetailList(DAL_JOB_CON_BUSY)},
        {"GetDetailList/WAIT_FOR_TAKEOUT", false, DetailList(DAL_JOB_CON_WAIT_FOR_TAKEOUT)},
        {"GetDetailListForLog", false,
            [](int) {
                CQlrListJob list;
                int const result = DB_Job::GetDetailListForLog(list);
                return Rows(result, list.GetCount());
            }},
        {"GetListPage/ALL", false, IdPage(DAL_JOB_CON_ALL)},
        {"GetListPage/FINISHED", false, IdPage(DAL_JOB_CON_FINISHED)},
        {"GetListPage/HISTORY", false, IdPage(DAL_JOB_CON_HISTORY)},
        {"GetListPage/REPUBLISHABLE", false, IdPage(DAL_JOB_CON_REPUBLISHABLE)},
        {"GetDetailListPage/HISTORY", false,
            [](int jobs) {
                CQlrListJob list;
                int const result = DB_Job::GetDetailListPage(list, DAL_JOB_CON_HISTORY, jobs / 2, 100);
                return Rows(result, list.GetCount());
            }},
        {"DB_Disk::GetListPage", false,
            [](int jobs) {
                CQlrListDisk list;
                int const result = DB_Disk::GetListPage(list, DAL_DISK_CON_ALL, jobs / 4, 0, 100);
                return Rows(result, list.GetCount());
            }},
        {"DB_Disk::GetList/STACKER", false,
            [](int) {
                CQlrListDisk list;
                int const result = DB_Disk::GetList(list, DAL_DISK_CON_STACKER);
                return Rows(result, list.GetCount());
            }},
        {"DB_Disk::GetListWaitForTakeOut", false,
            [](int) {
                CQlrListDisk list;
                int const result = DB_Disk::GetListWaitForTakeOut(list);
                return Rows(result, list.GetCount());
            }},
        {"DB_User::GetListPage", false,
            [](int jobs) {
                CIdList list;
                int const result = DB_User::GetListPage(list, DAL_USER_CON_ALL, jobs / 400, 100);
                return Rows(result, list.GetCount());
            }},
        {"DB_Log::GetList (page)", false,
            [](int jobs) {
                CQlrListLog list;
                int const result = DB_Log::GetList(jobs / 2, 100, list);
                return Rows(result, list.GetCount());
            }},
        {"GetPurgeCount (first month)", false,
            [](int) {
                unsigned long count = 0;
                return Rows(DB_Job::GetPurgeCount("2020-01-01 12:00", count), 1);
            }},
        {"GetStatus", false,
            [](int jobs) {
                DAL_JOB_STATUS status;
                return Rows(DB_Job::GetStatus(jobs - 1, status), 1);
            }},
        // The full lists: their answer grows with the history.
        {"GetList/ALL", true, IdList(DAL_JOB_CON_ALL)},
        {"GetList/FINISHED", true, IdList(DAL_JOB_CON_FINISHED)},
        {"GetList/HISTORY", true, IdList(DAL_JOB_CON_HISTORY)},
        {"GetList/REPUBLISHABLE", true, IdList(DAL_JOB_CON_REPUBLISHABLE)},
        {"GetDetailList/ALL", true, DetailList(DAL_JOB_CON_ALL)},
        {"GetDetailList/HISTORY", true, DetailList(DAL_JOB_CON_HISTORY)},
        {"DB_Disk::GetList/ALL", true,
            [](int) {
                CQlrListDisk list;
                int const result = DB_Disk::GetList(list, DAL_DISK_CON_ALL);
                return Rows(result, list.GetCount());
            }},
        {"DB_User::GetList/ALL", true,
            [](int) {
                CIdList list;
                int const result = DB_User::GetList(list, DAL_USER_CON_ALL);
                return Rows(result, list.GetCount());
            }},
        {"DB_User::GetList/AUTHORITY1", true,
            [](int) {
                CIdList list;
                int const result = DB_User::GetList(list, DAL_USER_CON_AUTHORITY1);
                return Rows(result, list.GetCount());
            }},
    };
}

void RunHistoryOp(benchmark::State& state, HistoryOp const& op, int jobs)
{
    if (!ReuseOn()) {
        state.SkipWithError("history/ runs with connection reuse on (QUELLOR_DAL_POOL)");
        return;
    }
    EnsureHistory(jobs);
    int rows = op.call(jobs); // the first call opens the kept connection
    for (auto _ : state) {
        rows = op.call(jobs);
        if (rows < 0) {
            state.SkipWithError("the call failed");
            return;
        }
    }
    state.counters["rows"] = rows;
    state.counters["full_list"] = op.full_list ? 1 : 0;
    state.counters["jobs"] = jobs;
}

// Writers under 16 threads against the kept history count and the kept
// republishable jobs, each thread on rows of its own:
// - SetStatusAcrossHistory moves a history job into the queue and back with
//   DB_Job::SetStatus: every call changes the history count (the slot of its
//   connection) and fires the republishable set's trigger on publish_job;
// - SetRepublishableStatus sets and clears the flag of a history job's
//   description: every call moves the job into or out of the republishable
//   set (the description's files are discarded, so the count of
//   descriptions does not change).
// A variant turns the update triggers of the count or of the set off for
// the run, for comparison (rebuilding what they keep after).
enum class Kept { Shipped, NoCount, NoRepublishable };

void SwitchTriggers(Kept kept, bool on)
{
    if (kept == Kept::Shipped)
        return;
    char const* const kind = kept == Kept::NoCount ? "count" : "republishable";
    std::string sql;
    for (char const* table : {"publish_job", "basic_job"})
        sql += std::string("ALTER TABLE ") + table + (on ? " ENABLE" : " DISABLE") + " TRIGGER " + table + "_" + kind +
            "_update;";
    if (on)
        sql += kept == Kept::NoCount ? "SELECT quellor_history_recount();" : "SELECT quellor_republishable_rebuild();";
    SetupExec(sql);
}

void HistoryWrites(benchmark::State& state, bool flag_family, Kept kept)
{
    if (!ReuseOn()) {
        state.SkipWithError("history/ runs with connection reuse on (QUELLOR_DAL_POOL)");
        return;
    }
    if (state.thread_index() == 0) {
        EnsureHistory(1000000);
        SwitchTriggers(kept, false);
    }
    // Finished jobs whose descriptions start without the flag.
    int const job = (flag_family ? 202 : 102) + state.thread_index();
    bool set = false;
    for (auto _ : state) {
        set = !set;
        int const result = flag_family ? DB_Job::SetRepublishableStatus(job, set ? 1 : 0)
                                       : DB_Job::SetStatus(job, set ? DAL_JOB_STATUS_WAITING : DAL_JOB_STATUS_FINISHED);
        if (result != DAL_OK) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    if (set) {
        if (flag_family)
            DB_Job::SetRepublishableStatus(job, 0);
        else
            DB_Job::SetStatus(job, DAL_JOB_STATUS_FINISHED);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
        SwitchTriggers(kept, true);
}

} // namespace

void RegisterHistory()
{
    // By size first, so the data set is written once per size.
    for (int jobs : kHistorySizes)
        for (HistoryOp const& op : HistoryOps()) {
            auto* b =
                benchmark::RegisterBenchmark((std::string("history/") + op.name + "/" + std::to_string(jobs)).c_str(),
                    [op, jobs](benchmark::State& state) { RunHistoryOp(state, op, jobs); });
            b->Unit(benchmark::kMicrosecond)->UseRealTime();
            // A full list of a million rows takes seconds: a few calls.
            b->Iterations(op.full_list && jobs >= 1000000 ? 3 : 200);
        }
    struct WriteRun {
        char const* name;
        bool flag_family;
        Kept kept;
    };
    for (WriteRun const& run : {WriteRun{"SetStatusAcrossHistory/shipped", false, Kept::Shipped},
             WriteRun{"SetStatusAcrossHistory/no_count", false, Kept::NoCount},
             WriteRun{"SetStatusAcrossHistory/no_republishable", false, Kept::NoRepublishable},
             WriteRun{"SetRepublishableStatus/shipped", true, Kept::Shipped},
             WriteRun{"SetRepublishableStatus/no_republishable", true, Kept::NoRepublishable}})
        benchmark::RegisterBenchmark((std::string("history-writes/") + run.name).c_str(),
            [run](benchmark::State& state) { HistoryWrites(state, run.flag_family, run.kept); })
            ->Threads(16)
            ->MinTime(2.0)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
}

} // namespace bench
