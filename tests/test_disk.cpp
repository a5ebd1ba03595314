// Disc records and disc tracking, against the private cluster.
#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;

namespace {

// A disc as five plain numbers: job, seq_no, status, place, slot.
using Disc = std::array<int, 5>;

Disc Of(ST_DISK_INFO const& d) { return {d.publish_job_id, d.seq_no, d.disk_status, d.pos_1, d.pos_2}; }

std::vector<Disc> Contents(CQlrListDisk const& list)
{
    std::vector<Disc> out;
    for (int i = 0; i < list.GetCount(); ++i)
        out.push_back(Of(*list.Get(i)));
    return out;
}

ST_DISK_INFO Sentinel() { return {-7, -7, DAL_DISK_STATUS_STATE3, DAL_DISK_POS1_PLACE5, -7}; }

class DiskTest : public DbTest {
protected:
    void SetUp() override { Reset({"disk", "publish_job"}); }

    void AddJob(int job, int publisher, int status)
    {
        main().Exec("INSERT INTO publish_job(publish_job_id, publisher_id, publish_status, update_time) VALUES($1, "
                    "$2, $3, '2000-01-01');",
            {job, publisher, status});
    }
    void AddDisc(Disc const& d)
    {
        main().Exec("INSERT INTO disk(publish_job_id, seq_no, disk_status, pos_1, pos_2) VALUES($1, $2, $3, $4, $5);",
            {d[0], d[1], d[2], d[3], d[4]});
    }
    void AddDiscs(std::vector<Disc> const& discs)
    {
        for (Disc const& d : discs)
            AddDisc(d);
    }
    long long OutCount(int job)
    {
        return main().Int("SELECT publish_out_count FROM publish_job WHERE publish_job_id=$1;", {job});
    }
    // A list holding a stale record, to see that an operation empties it.
    static void Prefill(CQlrListDisk& list)
    {
        ASSERT_TRUE(list.Add(99, 99, DAL_DISK_STATUS_STATE1, DAL_DISK_POS1_PLACE3, 99));
    }
};

// ---------------------------------------------------------------------------
// Records

TEST(DiskConv, OnlyDefinedNumbersSurvive)
{
    for (int v : {0, 5, -1, 9, 1000, INT_MIN, INT_MAX})
        EXPECT_EQ(DAL_DISK_STATUS_NONE, DALConvDiskStatus(v)) << v;
    for (int v = 1; v <= 4; ++v)
        EXPECT_EQ(v, DALConvDiskStatus(v));
    for (int v : {0, 7, -1, 1000, INT_MIN})
        EXPECT_EQ(DAL_DISK_POS1_NONE, DALConvDiskPos(v)) << v;
    for (int v = 1; v <= 6; ++v)
        EXPECT_EQ(v, DALConvDiskPos(v));
}

TEST(DiskList, AddKeepsTheFiveValuesInOrder)
{
    CQlrListDisk list;
    ASSERT_TRUE(list.Add(11, 2, DAL_DISK_STATUS_STATE4, DAL_DISK_POS1_PRINTER_TRAY, -5));
    ASSERT_TRUE(list.Add(12, 3, DAL_DISK_STATUS_NONE, DAL_DISK_POS1_STACKER2, 8));
    ASSERT_EQ(2, list.GetCount());
    EXPECT_EQ((Disc{11, 2, 4, 6, -5}), Of(*list.Get(0)));
    EXPECT_EQ((Disc{12, 3, 0, 2, 8}), Of(*list.Get(1)));

    // A record taken off the list belongs to the taker.
    ST_DISK_INFO* head = list.RemoveHead();
    EXPECT_EQ(11, head->publish_job_id);
    delete head;

    // Emptied through the template: the override frees the rest (the leak
    // checker of the sanitizer build sees a record left behind).
    CTmpList<ST_DISK_INFO*>& base = list;
    base.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(DiskList, InitDiskInfoZeroesAndIgnoresNull)
{
    CQlrListDisk::InitDiskInfo(nullptr);
    ST_DISK_INFO info = Sentinel();
    CQlrListDisk::InitDiskInfo(&info);
    EXPECT_EQ((Disc{0, 0, 0, 0, 0}), Of(info));
}

// ---------------------------------------------------------------------------
// Single discs

TEST_F(DiskTest, CreateNumbersAfterTheHighest)
{
    ST_DISK_INFO d1 = Sentinel(), d2 = Sentinel(), d = Sentinel();
    ASSERT_EQ(DAL_OK, DB_Disk::Create(5, d1));
    EXPECT_EQ((Disc{5, 1, 0, 0, 0}), Of(d1));
    ASSERT_EQ(DAL_OK, DB_Disk::Create(5, d2));
    EXPECT_EQ(2, d2.seq_no);

    // Another job counts on its own.
    ASSERT_EQ(DAL_OK, DB_Disk::Create(6, d));
    EXPECT_EQ((Disc{6, 1, 0, 0, 0}), Of(d));

    // The highest number is given out again once deleted...
    ASSERT_EQ(DAL_OK, DB_Disk::Delete(d2));
    ASSERT_EQ(DAL_OK, DB_Disk::Create(5, d));
    EXPECT_EQ(2, d.seq_no);
    // ...a lower one is not.
    ASSERT_EQ(DAL_OK, DB_Disk::Delete(d1));
    ASSERT_EQ(DAL_OK, DB_Disk::Create(5, d));
    EXPECT_EQ(3, d.seq_no);

    EXPECT_EQ("2,3",
        main().Text("SELECT string_agg(seq_no::text, ',' ORDER BY seq_no) FROM disk WHERE publish_job_id=5;"));
    EXPECT_EQ(0, main().Int("SELECT count(*) FROM disk WHERE disk_status<>0 OR pos_1<>0 OR pos_2<>0;"));
}

TEST_F(DiskTest, SetStoresIntegersAndGetConverts)
{
    ST_DISK_INFO d = Sentinel();
    ASSERT_EQ(DAL_OK, DB_Disk::Create(3, d));
    d.disk_status = static_cast<DAL_DISK_STATUS>(9);
    d.pos_1 = DAL_DISK_POS1_STACKER2;
    d.pos_2 = 14;
    ASSERT_EQ(DAL_OK, DB_Disk::Set(d));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"9", "2", "14"}}),
        main().Rows("SELECT disk_status, pos_1, pos_2 FROM disk WHERE publish_job_id=3 AND seq_no=1;"));

    ST_DISK_INFO back = {3, 1, DAL_DISK_STATUS_STATE1, DAL_DISK_POS1_PLACE4, 0};
    ASSERT_EQ(DAL_OK, DB_Disk::Get(back));
    EXPECT_EQ((Disc{3, 1, DAL_DISK_STATUS_NONE, DAL_DISK_POS1_STACKER2, 14}), Of(back));
    EXPECT_EQ(9, main().Int("SELECT disk_status FROM disk;"));

    main().Exec("UPDATE disk SET disk_status=4, pos_1=7;");
    ASSERT_EQ(DAL_OK, DB_Disk::Get(back));
    EXPECT_EQ((Disc{3, 1, DAL_DISK_STATUS_STATE4, DAL_DISK_POS1_NONE, 14}), Of(back));
}

// Five eleven-character integers make the longest update statement.
TEST_F(DiskTest, SetWithTheLongestIntegers)
{
    AddDisc({INT_MIN, INT_MIN, 0, 0, 0});
    ST_DISK_INFO d = {INT_MIN, INT_MIN, static_cast<DAL_DISK_STATUS>(INT_MIN), static_cast<DAL_DISK_POS1>(INT_MIN),
        INT_MIN};
    ASSERT_EQ(DAL_OK, DB_Disk::Set(d));
    std::string const m = std::to_string(INT_MIN);
    EXPECT_EQ((std::vector<std::vector<std::string>>{{m, m, m}}),
        main().Rows("SELECT disk_status, pos_1, pos_2 FROM disk;"));
    ST_DISK_INFO back = {INT_MIN, INT_MIN, DAL_DISK_STATUS_STATE1, DAL_DISK_POS1_STACKER1, 0};
    ASSERT_EQ(DAL_OK, DB_Disk::Get(back));
    EXPECT_EQ((Disc{INT_MIN, INT_MIN, 0, 0, INT_MIN}), Of(back));
}

TEST_F(DiskTest, MissingDiscIsNoDataAndRecordUntouched)
{
    AddDisc({1, 1, 2, 2, 2});
    AddDisc({2, 2, 2, 2, 2});
    ST_DISK_INFO d = {1, 2, DAL_DISK_STATUS_STATE3, DAL_DISK_POS1_PLACE5, 77};
    EXPECT_EQ(DAL_NO_DATA, DB_Disk::Get(d));
    EXPECT_EQ((Disc{1, 2, 3, 5, 77}), Of(d));
    EXPECT_EQ(DAL_NO_DATA, DB_Disk::Set(d));
    EXPECT_EQ(DAL_NO_DATA, DB_Disk::Delete(d));
    EXPECT_EQ((Disc{1, 2, 3, 5, 77}), Of(d));
    EXPECT_EQ(2, main().Count("SELECT * FROM disk WHERE disk_status=2 AND pos_1=2 AND pos_2=2;"));
}

TEST_F(DiskTest, PrinterTray)
{
    AddDisc({1, 1, 1, 2, 4});
    ST_DISK_INFO d = Sentinel();
    EXPECT_EQ(DAL_NO_DATA, DB_Disk::GetPrinterTrayDisk(d));
    EXPECT_EQ((Disc{0, 0, 0, 0, 0}), Of(d));

    AddDisc({4, 2, 3, 6, 1});
    AddDisc({5, 1, 9, 6, 2});
    d = Sentinel();
    ASSERT_EQ(DAL_OK, DB_Disk::GetPrinterTrayDisk(d));
    // The first row the database gives for the same query, converted.
    std::vector<std::vector<std::string>> rows = main().Rows("SELECT * FROM disk WHERE pos_1=6;");
    ASSERT_EQ(2u, rows.size());
    Disc first;
    for (int c = 0; c < 5; ++c)
        first[c] = std::stoi(rows[0][c]);
    first[2] = DALConvDiskStatus(first[2]);
    EXPECT_EQ(first, Of(d));
}

TEST_F(DiskTest, BulkDeletes)
{
    EXPECT_EQ(DAL_NO_DATA, DB_Disk::DeleteStackerDisk());
    EXPECT_EQ(DAL_NO_DATA, DB_Disk::DeleteAll());

    AddDiscs({{1, 1, 0, 1, 1}, {1, 2, 0, 2, 1}, {1, 3, 0, 3, 1}, {1, 4, 0, 6, 1}, {1, 5, 0, 0, 1}});
    EXPECT_EQ(DAL_OK, DB_Disk::DeleteStackerDisk());
    EXPECT_EQ("0,3,6", main().Text("SELECT string_agg(pos_1::text, ',' ORDER BY pos_1) FROM disk;"));
    EXPECT_EQ(DAL_NO_DATA, DB_Disk::DeleteStackerDisk());

    EXPECT_EQ(DAL_OK, DB_Disk::DeleteAll());
    EXPECT_EQ(0, main().Count("SELECT * FROM disk;"));
    EXPECT_EQ(DAL_NO_DATA, DB_Disk::DeleteAll());
}

// ---------------------------------------------------------------------------
// Lists

TEST_F(DiskTest, ListsSelectAndOrder)
{
    AddJob(1, 10, 6);
    AddJob(2, 10, 5); // not waiting
    AddJob(3, 20, 6);
    AddJob(4, 10, 6);
    AddDiscs({
        {1, 1, 1, 2, 2}, {1, 2, 9, 2, 8}, // status 9 reads as 0
        {2, 1, 0, 2, 5}, {3, 1, 0, 2, 6}, {3, 2, 0, 3, 7}, {4, 1, 0, 1, 9}, {4, 2, 0, 2, 4},
        {5, 1, 0, 6, 3}, // no job row
    });

    struct Case {
        char const* name;
        std::function<int(CQlrListDisk&)> call;
        int result;
        bool ordered;
        std::vector<Disc> discs;
    };
    Case const cases[] = {
        {"all", [](CQlrListDisk& l) { return DB_Disk::GetList(l, DAL_DISK_CON_ALL); }, DAL_OK, false,
            {{1, 1, 1, 2, 2}, {1, 2, 0, 2, 8}, {2, 1, 0, 2, 5}, {3, 1, 0, 2, 6}, {3, 2, 0, 3, 7}, {4, 1, 0, 1, 9},
                {4, 2, 0, 2, 4}, {5, 1, 0, 6, 3}}},
        {"stackers", [](CQlrListDisk& l) { return DB_Disk::GetList(l, DAL_DISK_CON_STACKER); }, DAL_OK, false,
            {{1, 1, 1, 2, 2}, {1, 2, 0, 2, 8}, {2, 1, 0, 2, 5}, {3, 1, 0, 2, 6}, {4, 1, 0, 1, 9}, {4, 2, 0, 2, 4}}},
        {"stacker 2", [](CQlrListDisk& l) { return DB_Disk::GetStacker2DiskInfo(l); }, DAL_OK, true,
            {{1, 2, 0, 2, 8}, {3, 1, 0, 2, 6}, {2, 1, 0, 2, 5}, {4, 2, 0, 2, 4}, {1, 1, 1, 2, 2}}},
        {"publisher 10", [](CQlrListDisk& l) { return DB_Disk::GetList(10, l); }, DAL_OK, true,
            {{1, 2, 0, 2, 8}, {4, 2, 0, 2, 4}, {1, 1, 1, 2, 2}}},
        {"publisher 20", [](CQlrListDisk& l) { return DB_Disk::GetList(20, l); }, DAL_OK, true, {{3, 1, 0, 2, 6}}},
        {"publisher 99", [](CQlrListDisk& l) { return DB_Disk::GetList(99, l); }, DAL_NO_DATA, true, {}},
        {"wait for take-out", [](CQlrListDisk& l) { return DB_Disk::GetListWaitForTakeOut(l); }, DAL_OK, true,
            {{4, 1, 0, 1, 9}, {1, 2, 0, 2, 8}, {3, 2, 0, 3, 7}, {3, 1, 0, 2, 6}, {4, 2, 0, 2, 4}, {1, 1, 1, 2, 2}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CQlrListDisk list;
        Prefill(list);
        EXPECT_EQ(c.result, c.call(list));
        std::vector<Disc> got = Contents(list);
        std::vector<Disc> want = c.discs;
        if (!c.ordered) {
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(want, got);
    }
}

TEST_F(DiskTest, EmptyTableListsNothing)
{
    CQlrListDisk list;
    Prefill(list);
    EXPECT_EQ(DAL_NO_DATA, DB_Disk::GetList(list, DAL_DISK_CON_ALL));
    EXPECT_TRUE(list.IsEmpty());
    Prefill(list);
    EXPECT_EQ(DAL_NO_DATA, DB_Disk::GetListWaitForTakeOut(list));
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(DiskTest, InvalidSelectorEmptiesTheList)
{
    AddDisc({1, 1, 0, 1, 1});
    for (int con : {2, -1, 100}) {
        CQlrListDisk list;
        Prefill(list);
        Prefill(list);
        EXPECT_EQ(DAL_ERR_PARAM, DB_Disk::GetList(list, static_cast<DAL_DISK_CON>(con))) << con;
        EXPECT_TRUE(list.IsEmpty()) << con;
    }
}

// ---------------------------------------------------------------------------
// Counting

TEST_F(DiskTest, TakeOutCountsEachStackerDiscOnce)
{
    AddJob(1, 10, 6);
    AddJob(2, 10, 6);
    AddJob(3, 10, 6);
    AddDiscs({{1, 1, 0, 1, 1}, {1, 2, 0, 1, 2}, {1, 3, 0, 2, 1}, {2, 1, 0, 2, 2}, {3, 1, 0, 3, 1}, {3, 2, 0, 6, 1}});
    EXPECT_EQ(DAL_OK, DB_Disk::TakeOutStackerDisk());
    EXPECT_EQ(3, OutCount(1));
    EXPECT_EQ(1, OutCount(2));
    EXPECT_EQ(0, OutCount(3));
    EXPECT_EQ("1,2",
        main().Text("SELECT string_agg(publish_job_id::text, ',' ORDER BY publish_job_id) FROM publish_job "
                    "WHERE update_time<>'2000-01-01';"));
    EXPECT_EQ(6, main().Count("SELECT * FROM disk;")); // rows are kept
}

TEST_F(DiskTest, TakeOutWithEmptyStackersChangesNothing)
{
    AddJob(1, 10, 6);
    AddDiscs({{1, 1, 0, 3, 1}, {1, 2, 0, 6, 1}});
    EXPECT_EQ(DAL_NO_DATA, DB_Disk::TakeOutStackerDisk());
    EXPECT_EQ(0, OutCount(1));
    EXPECT_EQ(0, main().Count("SELECT * FROM publish_job WHERE update_time<>'2000-01-01';"));
}

TEST_F(DiskTest, TakeOutStopsAtADiscWhoseJobIsGone)
{
    AddJob(1, 10, 6);
    AddJob(2, 10, 6);
    AddDiscs({{1, 1, 0, 1, 1}, {1, 2, 0, 2, 1}, {99, 1, 0, 1, 2}, {2, 1, 0, 2, 3}, {1, 3, 0, 1, 4}});

    // Expected counts follow the order in which the database gives the rows.
    std::vector<std::vector<std::string>> rows = main().Rows("SELECT * FROM disk WHERE pos_1=1 OR pos_1=2;");
    long long want[3] = {0, 0, 0};
    for (auto const& row : rows) {
        int job = std::stoi(row[0]);
        if (job == 99)
            break;
        ++want[job];
    }
    EXPECT_EQ(DAL_NO_DATA, DB_Disk::TakeOutStackerDisk());
    EXPECT_EQ(want[1], OutCount(1));
    EXPECT_EQ(want[2], OutCount(2));
}

TEST_F(DiskTest, DistributeCount)
{
    AddJob(1, 10, 6);
    AddJob(2, 20, 6);
    AddJob(3, 10, 5); // the publisher's, not waiting
    auto slots = [](int job, int from, int to, int place) {
        std::vector<Disc> discs;
        for (int s = from; s <= to; ++s)
            discs.push_back({job, 100 + s, 0, place, s});
        return discs;
    };
    auto join = [](std::vector<std::vector<Disc>> parts) {
        std::vector<Disc> all;
        for (auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        char const* name;
        std::vector<Disc> discs;
        int result;
        int top;
        unsigned long count; // 12345: not written
    };
    Case const cases[] = {
        {"waiting at 4 to 7 of 1 to 10", join({slots(2, 1, 3, 2), slots(1, 4, 7, 2), slots(2, 8, 10, 2)}), DAL_OK, 10,
            7},
        {"none of the publisher waiting in stacker 2",
            join({slots(2, 1, 3, 2), slots(3, 4, 7, 2), slots(2, 8, 10, 2), slots(1, 12, 12, 1)}), DAL_NO_DATA, 10,
            12345},
        {"stacker 2 empty", join({slots(1, 5, 5, 1), slots(2, 2, 2, 3)}), DAL_NO_DATA, 0, 12345},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Reset({"disk"});
        AddDiscs(c.discs);
        int top = -1;
        unsigned long count = 12345;
        EXPECT_EQ(c.result, DB_Disk::GetDistributeCount(10, top, count));
        EXPECT_EQ(c.top, top);
        EXPECT_EQ(c.count, count);
    }
}

// ---------------------------------------------------------------------------
// Failures: no connection, and a failing statement (the table is away).

struct Op {
    char const* name;
    std::function<int(CQlrListDisk&, ST_DISK_INFO&)> call;
    bool zeroes_record;
    bool fills_list;
};

std::vector<Op> AllOps()
{
    return {
        {"Create", [](CQlrListDisk&, ST_DISK_INFO& d) { return DB_Disk::Create(1, d); }, false, false},
        {"Get", [](CQlrListDisk&, ST_DISK_INFO& d) { return DB_Disk::Get(d); }, false, false},
        {"Set", [](CQlrListDisk&, ST_DISK_INFO& d) { return DB_Disk::Set(d); }, false, false},
        {"Delete", [](CQlrListDisk&, ST_DISK_INFO& d) { return DB_Disk::Delete(d); }, false, false},
        {"GetPrinterTrayDisk", [](CQlrListDisk&, ST_DISK_INFO& d) { return DB_Disk::GetPrinterTrayDisk(d); }, true,
            false},
        {"DeleteStackerDisk", [](CQlrListDisk&, ST_DISK_INFO&) { return DB_Disk::DeleteStackerDisk(); }, false, false},
        {"DeleteAll", [](CQlrListDisk&, ST_DISK_INFO&) { return DB_Disk::DeleteAll(); }, false, false},
        {"GetList all", [](CQlrListDisk& l, ST_DISK_INFO&) { return DB_Disk::GetList(l, DAL_DISK_CON_ALL); }, false,
            true},
        {"GetList stackers", [](CQlrListDisk& l, ST_DISK_INFO&) { return DB_Disk::GetList(l, DAL_DISK_CON_STACKER); },
            false, true},
        {"GetStacker2DiskInfo", [](CQlrListDisk& l, ST_DISK_INFO&) { return DB_Disk::GetStacker2DiskInfo(l); }, false,
            true},
        {"GetList publisher", [](CQlrListDisk& l, ST_DISK_INFO&) { return DB_Disk::GetList(10, l); }, false, true},
        {"GetListWaitForTakeOut", [](CQlrListDisk& l, ST_DISK_INFO&) { return DB_Disk::GetListWaitForTakeOut(l); },
            false, true},
        {"TakeOutStackerDisk", [](CQlrListDisk&, ST_DISK_INFO&) { return DB_Disk::TakeOutStackerDisk(); }, false,
            false},
        {"GetDistributeCount",
            [](CQlrListDisk&, ST_DISK_INFO& d) {
                unsigned long count = 0;
                return DB_Disk::GetDistributeCount(10, d.pos_2,
                    count); // the top slot: written only after its query succeeds
            },
            false, false},
    };
}

void ExpectEveryOpFails(int expected)
{
    for (Op const& op : AllOps()) {
        SCOPED_TRACE(op.name);
        CQlrListDisk list;
        ASSERT_TRUE(list.Add(1, 1, DAL_DISK_STATUS_NONE, DAL_DISK_POS1_STACKER1, 1));
        ST_DISK_INFO d = Sentinel();
        EXPECT_EQ(expected, op.call(list, d));
        EXPECT_EQ(op.fills_list ? 0 : 1, list.GetCount());
        EXPECT_EQ(op.zeroes_record ? (Disc{0, 0, 0, 0, 0}) : Of(Sentinel()), Of(d));
    }
}

TEST_F(DiskTest, EveryOperationReportsNoConnection)
{
    qdal_test::ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    ExpectEveryOpFails(DAL_ERR_CONNECT);
    CQlrListDisk list;
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Disk::GetList(list, static_cast<DAL_DISK_CON>(2)));
}

TEST_F(DiskTest, EveryOperationReportsAFailedStatement)
{
    AddJob(1, 10, 6);
    AddDisc({1, 1, 0, 1, 1});
    main().Exec("ALTER TABLE disk RENAME TO disk_away;");
    ExpectEveryOpFails(DAL_ERR_SQL);
    main().Exec("ALTER TABLE disk_away RENAME TO disk;");
    EXPECT_EQ(0, OutCount(1));
}

TEST_F(DiskTest, TakeOutReportsAFailedUpdate)
{
    AddJob(1, 10, 6);
    AddDisc({1, 1, 0, 1, 1});
    main().Exec("ALTER TABLE publish_job RENAME TO publish_job_away;");
    EXPECT_EQ(DAL_ERR_SQL, DB_Disk::TakeOutStackerDisk());
    main().Exec("ALTER TABLE publish_job_away RENAME TO publish_job;");
}

} // namespace
