// Each throwing allocation of a set of operations fails in turn. This program
// replaces the global allocation functions, which valgrind supplies itself,
// so it is not run under valgrind (the sanitizer build checks it for leaks).
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define QDAL_TEST_THROWING_HOOK
#include "AllocationHook.h"
#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::ScopedEnv;

namespace {

class AllocationTest : public qdal_test::DbTest {
protected:
    void SetUp() override
    {
        Reset({"publish_job", "settings"});
        qdal_test::SeedJob(main(), 1, 4);
        qdal_test::SeedSetting(main(), "S", "K", "old");
    }
};

// Each throwing allocation of a set of operations fails in turn: the call
// then leaves as std::bad_alloc and nothing else, releases what it
// allocated (the sanitizers and valgrind check) and leaves no connection open.
TEST_F(AllocationTest, FailedAllocationLeavesAsBadAllocAndClosesTheConnection)
{
    if (!qdal_test::AllocationHooksWork())
        GTEST_SKIP() << "allocation hooks do not work under valgrind";
    struct Op {
        char const* name;
        std::function<int()> call;
    };
    std::vector<Op> const ops = {
        {"DB_Job::GetStatus",
            [] {
                DAL_JOB_STATUS s;
                return DB_Job::GetStatus(1, s);
            }},
        {"DB_Setting::Set", [] { return DB_Setting::Set("S", "K", "v", nullptr); }},
        {"DB_Setting::Get",
            [] {
                std::string v, t;
                return DB_Setting::Get("S", "K", v, &t);
            }},
        {"DB_Job::GetList",
            [] {
                CIdList ids;
                return DB_Job::GetList(ids, DAL_JOB_CON_ALL);
            }},
        {"DB_Job::GetDetail",
            [] {
                CQlrJob job;
                return DB_Job::GetDetail(1, job);
            }},
    };
    for (char const* pool : {"0", "2"}) {
        ScopedEnv pool_env("QUELLOR_DAL_POOL", pool);
        for (auto const& op : ops) {
            for (long n = 1; n < 10000; ++n) {
                SCOPED_TRACE(std::string(op.name) + " allocation " + std::to_string(n) + " pool " + pool);
                bool threw = false;
                bool other = false;
                DAL_STATISTICS before;
                DALGetStatistics(before);
                {
                    qdal_test::ThrowingAllocation failing(n);
                    try {
                        op.call();
                    } catch (std::bad_alloc const&) {
                        threw = true;
                    } catch (...) {
                        other = true;
                    }
                }
                if (other) {
                    ADD_FAILURE() << "another exception";
                    return;
                }
                if (!threw)
                    break; // the call made fewer than n allocations
                // Counted as a call left by an exception, not as a call.
                DAL_STATISTICS after;
                DALGetStatistics(after);
                EXPECT_EQ(before.exceptions + 1, after.exceptions);
                EXPECT_EQ(before.calls, after.calls);
                // No transaction left open, no connection left in use (the
                // server may take a moment to end a closed one's backend).
                std::string busy;
                qdal_test::Eventually(
                    [&] {
                        busy = main().Text("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                           "AND pid <> pg_backend_pid() AND backend_type = 'client backend' "
                                           "AND state <> 'idle'");
                        return busy == "0";
                    },
                    200);
                EXPECT_EQ("0", busy);
            }
        }
        DALCloseIdleConnections();
    }
}

} // namespace
