// Lists in pages: every paged list walked in pages sees each row of the
// whole list once, in the list's order, also while rows are inserted.
#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "Ids.h"
#include "quellor_dal.h"

using qdal_test::DbTest;

namespace {

using qdal_test::Ids;
using qdal_test::JobIds;

// A walk of one list: `page(after, out)` reads the page after the key
// `after` into `out` and returns its result; the key of a row is its
// position in `out`'s terms (an id, or a disc's two numbers folded).
// `between` runs after each of the first ten pages (the inserts of a test;
// after every page, a walk whose inserts land at its end would not end).
template <class Key>
std::vector<Key> Walk(
    std::function<int(Key const&, std::vector<Key>&)> const& page, Key first,
    std::function<void()> const& between = [] {})
{
    std::vector<Key> seen;
    Key after = first;
    for (int pages = 0; pages < 10000; ++pages) {
        std::vector<Key> rows;
        int const result = page(after, rows);
        if (result == DAL_NO_DATA) {
            EXPECT_TRUE(rows.empty());
            return seen;
        }
        EXPECT_EQ(DAL_OK, result) << DALResultName(result);
        if (result != DAL_OK || rows.empty())
            return seen;
        seen.insert(seen.end(), rows.begin(), rows.end());
        after = rows.back();
        if (pages < 10)
            between();
    }
    ADD_FAILURE() << "the walk did not end";
    return seen;
}

// The order key of each row, when the list is ordered by something that may
// tie: rows of equal key come in an order of the library's choosing.
template <class Key> using KeysOf = std::function<std::vector<std::string>(std::vector<Key> const&)>;

// The walk gave the list's rows in the list's order: the same rows, and, when
// the list is ordered by a key that may tie, the same sequence of keys.
template <class Key>
void ExpectSameList(std::vector<Key> const& whole, std::vector<Key> const& seen, KeysOf<Key> const& keys)
{
    if (!keys) {
        EXPECT_EQ(whole, seen);
        return;
    }
    EXPECT_EQ(std::multiset<Key>(whole.begin(), whole.end()), std::multiset<Key>(seen.begin(), seen.end()));
    EXPECT_EQ(keys(whole), keys(seen));
}

// What a walk beside inserts must show: the rows of the whole list taken
// before, each once and in that order, and no row twice.
template <class Key>
void ExpectWalkSees(std::vector<Key> const& whole, std::vector<Key> const& seen, KeysOf<Key> const& keys = nullptr)
{
    std::set<Key> const before(whole.begin(), whole.end());
    std::vector<Key> kept;
    for (Key const& key : seen)
        if (before.count(key))
            kept.push_back(key);
    ExpectSameList(whole, kept, keys);
    EXPECT_EQ(std::set<Key>(seen.begin(), seen.end()).size(), seen.size()) << "a row came twice";
}

class PagesTest : public DbTest {
protected:
    void SetUp() override
    {
        Reset({"publish_job", "basic_job", "disk", "users", "logs"});
        // 400 jobs in every status the lists select, with ties and missing
        // values in the times that order them.
        main().Exec(
            "INSERT INTO basic_job (basic_job_id, flg_republishable_job, flg_delete) "
            "SELECT g, CASE WHEN g % 7 = 0 THEN 1 WHEN g % 31 = 0 THEN 11 + g % 3 ELSE 0 END, 0 "
            "  FROM generate_series(1, 400) g;"
            "INSERT INTO publish_job (publish_job_id, basic_job_id, publisher_id, publish_status, flg_publish_ready,"
            "    publish_ready_time, published_time, flg_delete, flg_republished, job_operation, update_time,"
            "    flg_registered_list) "
            "SELECT g, g, 1 + g % 3, (ARRAY[4, 4, 5, 6, 7, 7, 7, 7, 8, 12])[1 + g % 10],"
            "       CASE WHEN g % 13 = 0 THEN 0 ELSE 1 END,"
            "       CASE WHEN g % 11 = 0 THEN NULL ELSE timestamp '2024-01-01' + (g % 17) * interval '1 minute' END,"
            "       CASE WHEN g % 9 = 0 THEN NULL ELSE timestamp '2024-02-01' + (g % 23) * interval '1 hour' END,"
            "       CASE WHEN g % 19 = 0 THEN 1 ELSE 0 END, CASE WHEN g % 5 = 0 THEN 1 ELSE 0 END, g % 5,"
            "       now() - interval '3 days', g % 2"
            "  FROM generate_series(1, 400) g;"
            "SELECT setval(pg_get_serial_sequence('publish_job', 'publish_job_id'), 400);"
            "SELECT setval(pg_get_serial_sequence('basic_job', 'basic_job_id'), 400);"
            "INSERT INTO disk (publish_job_id, seq_no, pos_1, pos_2) "
            "SELECT 1 + g / 3, 1 + g % 3, g % 7, g FROM generate_series(0, 299) g;"
            "INSERT INTO users (login_name, authority, flg_delete) "
            "SELECT 'u' || g, g % 3, CASE WHEN g % 10 = 0 THEN 1 ELSE 0 END FROM generate_series(1, 60) g;"
            "INSERT INTO logs (event_id) SELECT g FROM generate_series(1, 250) g;");
    }

    // A job that lands in some list: the statuses cycle through receiving,
    // queued, waiting, finished (published now, so newest) and publishing.
    void InsertJob()
    {
        static int const kStatus[] = {4, 4, 6, 7, 5};
        int const n = inserted_++;
        main().Exec("INSERT INTO publish_job (publisher_id, publish_status, flg_publish_ready, publish_ready_time,"
                    " published_time) VALUES (1, $1, $2, now(), now());",
            {kStatus[n % 5], n % 5 == 0 ? 0 : 1});
    }

    // The time that orders a job list (null for the lists by id).
    KeysOf<int> TimeKeys(DAL_JOB_CON con)
    {
        char const* column = nullptr;
        switch (con) {
            case DAL_JOB_CON_QUEUED:
            case DAL_JOB_CON_QUEUED_UNREGISTERED:
            case DAL_JOB_CON_BUSY: column = "publish_ready_time"; break;
            case DAL_JOB_CON_HISTORY:
            case DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST:
            case DAL_JOB_CON_REPUBLISHABLE: column = "published_time"; break;
            default: return nullptr;
        }
        return [this, column](std::vector<int> const& ids) {
            std::vector<std::string> keys;
            for (int id : ids)
                keys.push_back(main().Text(std::string("SELECT COALESCE(") + column +
                        "::text, '-') FROM publish_job WHERE publish_job_id = $1;",
                    {id}));
            return keys;
        };
    }

    int inserted_ = 0;
    int users_added_ = 0;
};

// Every selector of the id list, walked in pages of 7 with a job inserted
// after each page.
TEST_F(PagesTest, JobListPagesSeeEveryJobOnceInTheListsOrder)
{
    for (int condition = DAL_JOB_CON_ALL; condition <= DAL_JOB_CON_REPUBLISH_PENDING; ++condition) {
        if (condition == DAL_JOB_CON_BUSY)
            continue;
        SCOPED_TRACE("condition " + std::to_string(condition));
        auto const con = static_cast<DAL_JOB_CON>(condition);
        CIdList whole_list;
        int const whole_result = DB_Job::GetList(whole_list, con);
        ASSERT_TRUE(whole_result == DAL_OK || whole_result == DAL_NO_DATA);
        std::vector<int> whole = Ids(whole_list);
        // Lists without an order of their own come by id in pages.
        bool const unordered = condition == DAL_JOB_CON_RECEIVING_STALE ||
            (condition >= DAL_JOB_CON_OPERATION1 && condition <= DAL_JOB_CON_OPERATION4) ||
            condition == DAL_JOB_CON_ACTIVE8_NO_DISC || condition == DAL_JOB_CON_REPUBLISH_PENDING;
        if (unordered)
            std::sort(whole.begin(), whole.end());

        std::function<int(int const&, std::vector<int>&)> const page = [&](int const& after, std::vector<int>& out) {
            CIdList list;
            list.AddTail(-1); // emptied by the call
            int const result = DB_Job::GetListPage(list, con, after, 7);
            out = Ids(list);
            EXPECT_LE(out.size(), 7u);
            return result;
        };
        KeysOf<int> const keys = TimeKeys(con);
        ExpectSameList(whole, Walk<int>(page, 0), keys);
        ExpectWalkSees(whole, Walk<int>(page, 0, [&] { InsertJob(); }), keys);
    }
}

TEST_F(PagesTest, DetailListPagesSeeEveryJobOnceInTheListsOrder)
{
    for (DAL_JOB_CON con : {DAL_JOB_CON_ALL, DAL_JOB_CON_WAIT_FOR_TAKEOUT, DAL_JOB_CON_HISTORY,
             DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST, DAL_JOB_CON_BUSY}) {
        SCOPED_TRACE("condition " + std::to_string(con));
        CQlrListJob whole_list;
        ASSERT_EQ(DAL_OK, DB_Job::GetDetailList(whole_list, con));
        std::vector<int> const whole = JobIds(whole_list);
        std::function<int(int const&, std::vector<int>&)> const page = [&](int const& after, std::vector<int>& out) {
            CQlrListJob list;
            int const result = DB_Job::GetDetailListPage(list, con, after, 9);
            out = JobIds(list);
            return result;
        };
        KeysOf<int> const keys = TimeKeys(con);
        ExpectSameList(whole, Walk<int>(page, 0), keys);
        ExpectWalkSees(whole, Walk<int>(page, 0, [&] { InsertJob(); }), keys);
    }
}

TEST_F(PagesTest, DetailListPageAppendsAndFillsTheElements)
{
    CQlrListJob list;
    ASSERT_EQ(DAL_OK, DB_Job::GetDetailListPage(list, DAL_JOB_CON_WAIT_FOR_TAKEOUT, 0, 2));
    ASSERT_EQ(DAL_OK, DB_Job::GetDetailListPage(list, DAL_JOB_CON_WAIT_FOR_TAKEOUT, 13, 2));
    EXPECT_EQ((std::vector<int>{3, 13, 23, 33}), JobIds(list));
    EXPECT_EQ(6, list.Get(3)->GetPublishJob().publish_status);
}

TEST_F(PagesTest, DiscPagesSeeEveryDiscOnceByKey)
{
    int next = 0;
    for (DAL_DISK_CON con : {DAL_DISK_CON_ALL, DAL_DISK_CON_STACKER}) {
        SCOPED_TRACE("con " + std::to_string(con));
        using Key = std::pair<int, int>;
        CQlrListDisk whole_list;
        ASSERT_EQ(DAL_OK, DB_Disk::GetList(whole_list, con));
        std::vector<Key> whole;
        for (int i = 0; i < whole_list.GetCount(); ++i)
            whole.emplace_back(whole_list.Get(i)->publish_job_id, whole_list.Get(i)->seq_no);
        std::sort(whole.begin(), whole.end());
        std::function<int(Key const&, std::vector<Key>&)> const page = [&](Key const& after, std::vector<Key>& out) {
            CQlrListDisk list;
            int const result = DB_Disk::GetListPage(list, con, after.first, after.second, 8);
            out.clear();
            for (int i = 0; i < list.GetCount(); ++i)
                out.emplace_back(list.Get(i)->publish_job_id, list.Get(i)->seq_no);
            return result;
        };
        ExpectSameList<Key>(whole, Walk<Key>(page, Key(0, 0)), nullptr);
        ExpectWalkSees(whole, Walk<Key>(page, Key(0, 0), [&] {
            // A disc of an early job (before the walk's place) and of a late one.
            ++next;
            main().Exec("INSERT INTO disk (publish_job_id, seq_no, pos_1) VALUES (1, $1, 1), (500, $1, 2);",
                {100 + next});
        }));
    }
}

TEST_F(PagesTest, UserPagesSeeEveryUserOnceById)
{
    for (DAL_USER_CON con : {DAL_USER_CON_ALL, DAL_USER_CON_AUTHORITY1, DAL_USER_CON_EXPIRE_NOTICE}) {
        SCOPED_TRACE("con " + std::to_string(con));
        CIdList whole_list;
        int const whole_result = DB_User::GetList(whole_list, con);
        ASSERT_TRUE(whole_result == DAL_OK || whole_result == DAL_NO_DATA);
        std::vector<int> const whole = Ids(whole_list);
        std::function<int(int const&, std::vector<int>&)> const page = [&](int const& after, std::vector<int>& out) {
            CIdList list;
            int const result = DB_User::GetListPage(list, con, after, 4);
            out = Ids(list);
            return result;
        };
        ExpectSameList<int>(whole, Walk<int>(page, 0), nullptr);
        ExpectWalkSees(whole, Walk<int>(page, 0, [&] {
            main().Exec("INSERT INTO users (login_name, authority) VALUES ($1, 1);",
                {"new" + std::to_string(++users_added_)});
        }));
    }
}

// The expiry list's range of days, at its edges (the condition is written
// twice: as the days between and as a range of the index).
TEST_F(PagesTest, ExpiryListKeepsItsDayBounds)
{
    Reset({"users"});
    main().Exec("INSERT INTO users (user_id, login_name, passwd_update_time) VALUES "
                "(1, 'd149', current_date - 149 + time '23:59:59'), (2, 'd150', current_date - 150),"
                "(3, 'd150late', current_date - 150 + time '23:59:59'), (4, 'd180', current_date - 180),"
                "(5, 'd181', current_date - 181 + time '23:59:59');");
    CIdList list;
    ASSERT_EQ(DAL_OK, DB_User::GetList(list, DAL_USER_CON_EXPIRE_NOTICE));
    EXPECT_EQ((std::vector<int>{2, 3, 4}), Ids(list));
}

TEST_F(PagesTest, LogPagesSeeEveryRowOnceById)
{
    std::vector<long long> whole;
    for (auto const& row : main().Rows("SELECT log_id FROM logs ORDER BY log_id;"))
        whole.push_back(std::stoll(row[0]));
    std::function<int(long long const&, std::vector<long long>&)> const page = [&](long long const& after,
                                                                                   std::vector<long long>& out) {
        CQlrListLog list;
        int const result = DB_Log::GetList(after, 16, list);
        out.clear();
        for (int i = 0; i < list.GetCount(); ++i)
            out.push_back(list.Get(i)->log_id);
        return result;
    };
    ExpectWalkSees(whole, Walk<long long>(page, 0, [&] { main().Exec("INSERT INTO logs (event_id) VALUES (1);"); }));
}

// Inserts from other threads during the walks of the whole and of the
// newest-first history.
TEST_F(PagesTest, WalksBesideConcurrentInsertsSeeEveryEarlierJob)
{
    std::atomic<bool> stop{false};
    std::atomic<int> created{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&] {
            while (!stop) {
                int id = 0;
                if (DB_Job::Create(1, id) == DAL_OK &&
                    DB_Job::SetTakeOutResult(id, DAL_JOB_STATUS_FINISHED, 0) == DAL_OK &&
                    DB_Job::SetResult(id, 0, 0) == DAL_OK)
                    ++created;
            }
        });
    for (DAL_JOB_CON con : {DAL_JOB_CON_ALL, DAL_JOB_CON_HISTORY, DAL_JOB_CON_FINISHED}) {
        SCOPED_TRACE("condition " + std::to_string(con));
        CIdList whole_list;
        ASSERT_EQ(DAL_OK, DB_Job::GetList(whole_list, con));
        // The seeded jobs, which nobody changes: the writers' own jobs move
        // through the lists (a finished job gets its time after its status).
        std::vector<int> whole;
        for (int id : Ids(whole_list))
            if (id <= 400)
                whole.push_back(id);
        std::function<int(int const&, std::vector<int>&)> const page = [&](int const& after, std::vector<int>& out) {
            CIdList list;
            int const result = DB_Job::GetListPage(list, con, after, 5);
            out = Ids(list);
            return result;
        };
        // The writers' jobs change their times while the walk goes on, so
        // they may come twice (DB_Pages.h): only the seeded ones are checked.
        std::vector<int> seeded;
        for (int id : Walk<int>(page, 0))
            if (id <= 400)
                seeded.push_back(id);
        ExpectWalkSees(whole, seeded, TimeKeys(con));
    }
    stop = true;
    for (auto& writer : writers)
        writer.join();
    EXPECT_GT(created.load(), 0);
}

TEST_F(PagesTest, RefusesWhatIsNoPage)
{
    CIdList ids;
    ids.AddTail(5);
    EXPECT_EQ(DAL_ERR_PARAM, DB_Job::GetListPage(ids, DAL_JOB_CON_ALL, 0, 0));
    EXPECT_TRUE(ids.IsEmpty());
    EXPECT_EQ(DAL_ERR_PARAM, DB_Job::GetListPage(ids, DAL_JOB_CON_BUSY, 0, 10));
    EXPECT_EQ(DAL_ERR_PARAM, DB_Job::GetListPage(ids, static_cast<DAL_JOB_CON>(21), 0, 10));
    // A list ordered by a time needs the job it continues after.
    EXPECT_EQ(DAL_ERR_PARAM, DB_Job::GetListPage(ids, DAL_JOB_CON_HISTORY, 9999, 10));
    // By id it does not.
    EXPECT_EQ(DAL_NO_DATA, DB_Job::GetListPage(ids, DAL_JOB_CON_ALL, 9999, 10));
    CQlrListJob jobs;
    EXPECT_EQ(DAL_ERR_PARAM, DB_Job::GetDetailListPage(jobs, DAL_JOB_CON_FINISHED, 0, 10));
    EXPECT_EQ(DAL_ERR_PARAM, DB_Job::GetDetailListPage(jobs, DAL_JOB_CON_ALL, 0, -1));
    EXPECT_TRUE(jobs.IsEmpty());
    CQlrListDisk discs;
    EXPECT_EQ(DAL_ERR_PARAM, DB_Disk::GetListPage(discs, static_cast<DAL_DISK_CON>(2), 0, 0, 10));
    EXPECT_EQ(DAL_ERR_PARAM, DB_Disk::GetListPage(discs, DAL_DISK_CON_ALL, 0, 0, 0));
    EXPECT_EQ(DAL_ERR_PARAM, DB_User::GetListPage(ids, static_cast<DAL_USER_CON>(3), 0, 10));
    EXPECT_EQ(DAL_ERR_PARAM, DB_User::GetListPage(ids, DAL_USER_CON_ALL, 0, 0));
}

} // namespace
