// The plans of the list and count statements on a long history: each reads
// the large tables through an index, unless it returns (nearly) the whole
// table. The server explains every statement the library runs (auto_explain
// at NOTICE level, so the plan comes back to the library's log handler), on
// a seeded history with its statistics: 20,000 jobs, or as many as
// QDAL_HISTORY_PLAN_JOBS says. Below a million jobs the small tables (2,000
// discs) are cheaper to read whole than through an index, so the server is
// told to avoid reading a table whole wherever an index can serve the
// statement (enable_seqscan off): a statement that no index fits still
// shows a sequential scan and fails. From a million on, the plans are the
// server's own choice; scripts/bench runs it so.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;
using qdal_test::ScopedEnv;

namespace {

std::mutex g_mutex;
std::string g_plans;

void Capture(void*, int, char const* text)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_plans += text;
    g_plans += "\n";
}

std::string TakePlans()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string plans;
    plans.swap(g_plans);
    return plans;
}

using qdal_test::ReadFile;

class PlansTest : public DbTest {
protected:
    static int Jobs()
    {
        char const* jobs = std::getenv("QDAL_HISTORY_PLAN_JOBS");
        return jobs != nullptr && std::atoi(jobs) > 0 ? std::atoi(jobs) : 20000;
    }

    void SetUp() override
    {
        int const kJobs = Jobs();
        std::string const seed = ReadFile(std::string(QDAL_SOURCE_DIR) + "/bench/history_seed.sql");
        ASSERT_FALSE(seed.empty());
        ASSERT_TRUE(main().Exec("SELECT set_config('qdal.seed_jobs', '" + std::to_string(kJobs) + "', false);" + seed));
        DALSetLogHandler(&Capture, nullptr);
        TakePlans();
    }
    void TearDown() override { DALSetLogHandler(nullptr, nullptr); }
};

// The first scan in `plans` of a whole index of a large table: an index
// scan without an index condition, on an index that is not partial (a
// partial index holds only the rows of its condition). Empty when none.
std::string WholeIndexScan(std::string const& plans, std::vector<std::string> const& partial)
{
    std::regex const scan("^( *)(->  )?(Index|Index Only) Scan (Backward )?using (\\w+) on "
                          "(publish_job|basic_job|disk|logs|job_republishable)\\b");
    std::vector<std::string> lines;
    std::stringstream in(plans);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        if (!std::regex_search(lines[i], match, scan))
            continue;
        size_t const depth = lines[i].find_first_not_of(" ->");
        bool has_condition = false;
        for (size_t j = i + 1; j < lines.size(); ++j) {
            size_t const d = lines[j].find_first_not_of(" ->");
            if (d <= depth || lines[j].find("->") != std::string::npos)
                break;
            if (lines[j].find("Index Cond:") != std::string::npos)
                has_condition = true;
        }
        std::string const index = match[5];
        if (!has_condition && std::find(partial.begin(), partial.end(), index) == partial.end())
            return lines[i];
    }
    return "";
}

struct Case {
    char const* name;
    bool whole_table; // returns (nearly) every row of its table: may read it whole
    std::function<int()> call;
    char const* index = nullptr; // an index the plans must read, if any
};

TEST_F(PlansTest, ListsAndCountsReadTheLargeTablesThroughIndexes)
{
    // Every connection the library opens from here on explains its statements.
    int const kJobs = Jobs();
    std::string const options =
        std::string("-c session_preload_libraries=auto_explain -c auto_explain.log_min_duration=0 "
                    "-c auto_explain.log_level=notice") +
        (kJobs < 1000000 ? " -c enable_seqscan=off" : "");
    ScopedEnv explain("PGOPTIONS", options.c_str());
    DALCloseIdleConnections();

    int const last = kJobs;           // an active job (waiting for take-out)
    int const middle = kJobs / 2 + 1; // a finished one
    std::vector<Case> cases;
    for (int c = DAL_JOB_CON_ALL; c <= DAL_JOB_CON_REPUBLISH_PENDING; ++c) {
        if (c == DAL_JOB_CON_BUSY)
            continue;
        auto const con = static_cast<DAL_JOB_CON>(c);
        // The republishable list returns the whole of job_republishable.
        bool const whole = c == DAL_JOB_CON_ALL || c == DAL_JOB_CON_FINISHED || c == DAL_JOB_CON_HISTORY ||
            c == DAL_JOB_CON_REPUBLISHABLE;
        // Its pages walk the kept set's index in the list's order.
        char const* const index = c == DAL_JOB_CON_REPUBLISHABLE ? "job_republishable_order_idx" : nullptr;
        cases.push_back({"DB_Job::GetList", whole, [con] {
                             CIdList list;
                             return DB_Job::GetList(list, con);
                         }});
        cases.push_back({"DB_Job::GetListPage (first)", false,
            [con] {
                CIdList list;
                return DB_Job::GetListPage(list, con, 0, 100);
            },
            index});
        cases.push_back({"DB_Job::GetListPage (later)", false,
            [con, middle] {
                CIdList list;
                return DB_Job::GetListPage(list, con, middle, 100);
            },
            index});
    }
    for (DAL_JOB_CON con : {DAL_JOB_CON_ALL, DAL_JOB_CON_WAIT_FOR_TAKEOUT, DAL_JOB_CON_HISTORY,
             DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST, DAL_JOB_CON_BUSY}) {
        bool const whole = con == DAL_JOB_CON_ALL || con == DAL_JOB_CON_HISTORY;
        cases.push_back({"DB_Job::GetDetailList", whole, [con] {
                             CQlrListJob list;
                             return DB_Job::GetDetailList(list, con);
                         }});
        for (int after : {0, middle, last})
            cases.push_back({"DB_Job::GetDetailListPage", false, [con, after] {
                                 CQlrListJob list;
                                 return DB_Job::GetDetailListPage(list, con, after, 100);
                             }});
    }
    for (int c = DAL_JOB_HISTORY_CON_FINISHED; c <= DAL_JOB_HISTORY_CON_RECEIVING; ++c)
        cases.push_back({"DB_Job::GetJobHistoryCount", false, [c] {
                             unsigned long count = 0;
                             return DB_Job::GetJobHistoryCount(count, static_cast<DAL_JOB_HISTORY_CON>(c));
                         }});
    cases.push_back({"DB_Job::GetReceivngJobList", false, [] {
                         CIdList list;
                         return DB_Job::GetReceivngJobList(list, 60);
                     }});
    cases.push_back({"DB_Job::GetDetailListForLog", false, [] {
                         CQlrListJob list;
                         return DB_Job::GetDetailListForLog(list);
                     }});
    for (DAL_DISK_CON con : {DAL_DISK_CON_ALL, DAL_DISK_CON_STACKER}) {
        cases.push_back({"DB_Disk::GetList", con == DAL_DISK_CON_ALL, [con] {
                             CQlrListDisk list;
                             return DB_Disk::GetList(list, con);
                         }});
        cases.push_back({"DB_Disk::GetListPage", false, [con, middle] {
                             CQlrListDisk list;
                             return DB_Disk::GetListPage(list, con, middle, 0, 100);
                         }});
    }
    cases.push_back({"DB_Disk::GetStacker2DiskInfo", false, [] {
                         CQlrListDisk list;
                         return DB_Disk::GetStacker2DiskInfo(list);
                     }});
    cases.push_back({"DB_Disk::GetList (publisher)", false, [] {
                         CQlrListDisk list;
                         return DB_Disk::GetList(3, list);
                     }});
    cases.push_back({"DB_Disk::GetListWaitForTakeOut", false, [] {
                         CQlrListDisk list;
                         return DB_Disk::GetListWaitForTakeOut(list);
                     }});
    cases.push_back({"DB_Disk::GetPrinterTrayDisk", false, [] {
                         ST_DISK_INFO disc{};
                         return DB_Disk::GetPrinterTrayDisk(disc);
                     }});
    cases.push_back({"DB_Disk::GetDistributeCount", false, [] {
                         int top = 0;
                         unsigned long count = 0;
                         return DB_Disk::GetDistributeCount(3, top, count);
                     }});
    for (DAL_USER_CON con : {DAL_USER_CON_ALL, DAL_USER_CON_AUTHORITY1, DAL_USER_CON_EXPIRE_NOTICE}) {
        cases.push_back({"DB_User::GetList", con == DAL_USER_CON_ALL, [con] {
                             CIdList list;
                             return DB_User::GetList(list, con);
                         }});
        cases.push_back({"DB_User::GetListPage", false, [con] {
                             CIdList list;
                             return DB_User::GetListPage(list, con, 50, 20);
                         }});
    }
    cases.push_back({"DB_Log::GetList", false, [kJobs] {
                         CQlrListLog list;
                         return DB_Log::GetList(kJobs / 2, 100, list);
                     }});
    cases.push_back({"DB_Job::GetPurgeCount", false, [] {
                         unsigned long count = 0;
                         return DB_Job::GetPurgeCount("2020-01-20", count);
                     }});
    cases.push_back({"DB_Job::PurgeHistory", false, [] {
                         unsigned long purged = 0;
                         return DB_Job::PurgeHistory("2020-01-20", 100, purged);
                     }});

    // The tables whose growth the plans must not follow ("disk" alone, not
    // disk_image_files).
    std::regex const seq_scan("Seq Scan on (publish_job|basic_job|disk|logs|job_republishable)\\b");
    std::vector<std::string> partial;
    for (auto const& row : main().Rows("SELECT indexrelid::regclass::text FROM pg_index WHERE indpred IS NOT NULL;"))
        partial.push_back(row[0]);
    int explained = 0;
    for (Case const& c : cases) {
        int const result = c.call();
        std::string const plans = TakePlans();
        SCOPED_TRACE(std::string(c.name) + "\n" + plans);
        EXPECT_TRUE(result == DAL_OK || result == DAL_NO_DATA) << DALResultName(result);
        EXPECT_NE(std::string::npos, plans.find("Query Text")) << "no plan came back";
        if (plans.find("Query Text") != std::string::npos)
            ++explained;
        if (!c.whole_table) {
            EXPECT_FALSE(std::regex_search(plans, seq_scan)) << "a large table read whole";
            std::string const whole_index = WholeIndexScan(plans, partial);
            EXPECT_EQ("", whole_index) << "a large table read whole through an index";
        }
        if (c.index != nullptr) {
            EXPECT_TRUE(std::regex_search(plans, std::regex(std::string("Index (Only )?Scan using ") + c.index + " ")))
                << "not read through " << c.index;
        }
    }
    EXPECT_EQ(static_cast<int>(cases.size()), explained);
}

} // namespace
