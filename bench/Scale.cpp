// Lists as they grow: the same statement over 1,000, 10,000 and 100,000
// rows, the library's call paired with a raw libpq baseline that reads the
// same values (see Pair in Bench.h). scripts/bench divides the times by the
// row count: the time per added row must stay flat.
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
}

} // namespace bench
