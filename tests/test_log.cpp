// The event log.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;

namespace {

// Gives each test a reset logs table and reads the stored rows back with plain SQL, so that
// DB_Log::Write is judged without the library's own read.
class LogTest : public DbTest {
protected:
    void SetUp() override { Reset({"logs"}); }
    // Removes what a failure test adds to the table, even when it stopped early.
    void TearDown() override
    {
        // The trigger goes first, because PostgreSQL refuses to drop a function that a trigger
        // still uses. IF EXISTS lets the same text run after tests that added nothing.
        main().Exec("DROP TRIGGER IF EXISTS t_refuse_commit ON logs; DROP FUNCTION IF EXISTS t_refuse_commit();"
                    "ALTER TABLE logs DROP CONSTRAINT IF EXISTS t_refuse_insert;");
    }

    // The query has no ORDER BY, so the result suits a table with one row, as in the test that
    // calls it.
    std::vector<std::vector<std::string>> Logged()
    {
        return main().Rows("SELECT log_type, event_id, detail_id, ext_id1, ext_id2, ext_info FROM logs;");
    }
};

DAL_LOG_TYPE Type(int n) { return static_cast<DAL_LOG_TYPE>(n); }

TEST_F(LogTest, WritesOneRowWithTheNumbersAndTheText)
{
    // 500 times the seven characters of the piece make 3500, with 500 quotes and 500 backslashes
    // that must come back unchanged.
    std::string long_text;
    for (int i = 0; i < 500; ++i)
        long_text += "it's \\ ";
    // The smallest int is written as -2147483647 - 1 because 2147483648 on its own does not fit an
    // int.
    struct Case {
        int type, event, detail, ext1, ext2;
        char const* text;
        // What the table must hold afterwards. It differs from text just for nullptr, which is
        // stored as the empty text.
        char const* stored;
    } const cases[] = {
        {1, 10, 20, 30, 40, "job 'A' done", "job 'A' done"},
        {-5, -1, -20, -2147483647 - 1, 2147483647, "back\\slash", "back\\slash"},
        {0, 0, 0, 0, 0, "", ""},
        {2, 3, 4, 5, 6, nullptr, ""},
        {7, 8, 9, 10, 11, long_text.c_str(), long_text.c_str()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.stored);
        Reset({"logs"});
        // Write takes a writable char*, so the text is copied with its closing zero, hence the +
        // 1. The buffer has to live until the comparison at the end of the round; a null text
        // skips the copy and stays nullptr.
        std::vector<char> buffer;
        char* text = nullptr;
        if (c.text) {
            buffer.assign(c.text, c.text + std::string(c.text).size() + 1);
            text = buffer.data();
        }
        EXPECT_EQ(DAL_OK, DB_Log::Write(Type(c.type), c.event, c.detail, c.ext1, c.ext2, text));
        auto const rows = Logged();
        ASSERT_EQ(1u, rows.size());
        EXPECT_EQ((std::vector<std::string>{std::to_string(c.type), std::to_string(c.event), std::to_string(c.detail),
                      std::to_string(c.ext1), std::to_string(c.ext2), c.stored}),
            rows[0]);
        if (c.text) { // the caller's text is left as it was
            EXPECT_STREQ(c.text, text);
        }
    }
}

TEST_F(LogTest, WritesAppendAndFillTheOtherColumnsByDefault)
{
    char first[] = "first", second[] = "second";
    EXPECT_EQ(DAL_OK, DB_Log::Write(Type(1), 1, 0, 0, 0, first));
    EXPECT_EQ(DAL_OK, DB_Log::Write(Type(1), 2, 0, 0, 0, second));
    // The ids 1 and 2 count on Reset restarting the numbering. A row whose log_time was left null
    // would be dropped by the WHERE and show up as missing.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"1", "first"}, {"2", "second"}}),
        main().Rows("SELECT log_id, ext_info FROM logs WHERE log_time IS NOT NULL ORDER BY log_id;"));
}

TEST_F(LogTest, AFailedWriteLeavesNoRow)
{
    // An insert the table refuses, and an insert refused only at COMMIT.
    main().Exec("ALTER TABLE logs ADD CONSTRAINT t_refuse_insert CHECK (event_id <> -998);"
                "CREATE FUNCTION t_refuse_commit() RETURNS trigger LANGUAGE plpgsql AS "
                "$$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$;"
                "CREATE CONSTRAINT TRIGGER t_refuse_commit AFTER INSERT ON logs "
                "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN (NEW.event_id = -999) "
                "EXECUTE FUNCTION t_refuse_commit();");
    // The byte 0xFF is part of no valid UTF-8 text, so here the value itself gets the insert
    // refused, not a rule of the table.
    char bad_text[] = "\xff not UTF-8";
    char text[] = "event";
    EXPECT_EQ(DAL_ERR_SQL, DB_Log::Write(Type(1), 1, 0, 0, 0, bad_text));
    EXPECT_EQ(DAL_ERR_SQL, DB_Log::Write(Type(1), -998, 0, 0, 0, text));
    // The trigger is deferred, so the INSERT succeeds and the exception comes at the commit. The
    // result must therefore tell how the commit went, not just the INSERT.
    EXPECT_EQ(DAL_ERR_SQL, DB_Log::Write(Type(1), -999, 0, 0, 0, text));
    {
        qdal_test::ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
        EXPECT_EQ(DAL_ERR_CONNECT, DB_Log::Write(Type(1), 1, 0, 0, 0, text));
    }
    EXPECT_EQ(0, main().Count("SELECT 1 FROM logs;"));

    // The refusals were the table's: an ordinary write still goes through.
    EXPECT_EQ(DAL_OK, DB_Log::Write(Type(1), 5, 0, 0, 0, text));
    EXPECT_EQ(1, main().Count("SELECT 1 FROM logs WHERE event_id = 5;"));
}

// The rows of a list as "log_id event_id ext_info" texts.
std::vector<std::string> Summary(CQlrListLog const& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        ST_LOG_INFO const* row = list.Get(i);
        // ext_info is appended to a std::string and so must not be null. GetList gives the empty
        // text for SQL NULL, which makes row 3 read "3 10 " with a space at its end.
        out.push_back(std::to_string(row->log_id) + " " + std::to_string(row->event_id) + " " + row->ext_info);
    }
    return out;
}

class LogReadTest : public LogTest {
protected:
    // Five rows, ids 1 to 5, events 10, 20, 10, 20, 10, written an hour
    // apart from 2026-12-25 20:00:00 on; row 3 has no text.
    void SetUp() override
    {
        LogTest::SetUp();
        // The columns follow from n: row 2 gets 19:00 + 2 hours = 21:00, event 20, detail 4, the
        // ext ids -2 and 200 and the text "row 2 it's". Inserting explicit ids does not move the
        // sequence, so setval does; the next id it gives is 6.
        main().Exec("INSERT INTO logs (log_id, log_time, log_type, event_id, detail_id, ext_id1, ext_id2, ext_info) "
                    "SELECT n, timestamp '2026-12-25 19:00:00' + n * interval '1 hour', 1, "
                    "CASE WHEN n % 2 = 1 THEN 10 ELSE 20 END, n * 2, -n, n * 100, "
                    "CASE WHEN n = 3 THEN NULL ELSE 'row ' || n || ' it''s' END FROM generate_series(1, 5) AS n;"
                    "SELECT setval(pg_get_serial_sequence('logs', 'log_id'), 5);");
    }
};

TEST_F(LogReadTest, ReadsEveryColumnOfARow)
{
    CQlrListLog list;
    // The first number is the id to read after, not the id to read: after 1, at most one row,
    // gives row 2.
    ASSERT_EQ(DAL_OK, DB_Log::GetList(1, 1, list));
    ASSERT_EQ(1, list.GetCount());
    ST_LOG_INFO const& row = *list.Get(0);
    EXPECT_EQ(2, row.log_id);
    EXPECT_STREQ("2026-12-25 21:00:00", row.log_time);
    EXPECT_EQ(1, row.log_type);
    EXPECT_EQ(20, row.event_id);
    EXPECT_EQ(4, row.detail_id);
    EXPECT_EQ(-2, row.ext_id1);
    EXPECT_EQ(200, row.ext_id2);
    EXPECT_STREQ("row 2 it's", row.ext_info);
    // A row's text belongs to the list: the result it was read from is gone.
    EXPECT_EQ(DAL_OK, DB_Log::GetList(2, 1, list));
    // Row 3 stands at position 0, so the second call emptied the list before filling it. The
    // reference row belongs to the old contents and must not be used from that call on.
    EXPECT_STREQ("", list.Get(0)->ext_info); // SQL NULL reads as the empty text
}

TEST_F(LogReadTest, SelectsBySinceIdTimeEventAndTakesTheFirstOrTheLastRows)
{
    // Starts from a zeroed condition and sets five fields. event_id counts only when by_event is
    // set, which is how event 0 can be asked for while a plain 0 selects nothing by event.
    auto con = [](long long after, char const* since, int event, bool by_event, bool last) {
        ST_LOG_CON c{};
        c.after_log_id = after;
        c.since_time = since;
        c.event_id = event;
        c.by_event = by_event;
        c.last = last;
        return c;
    };
    // In the case with everything at once, ids after 1, times from 21:30 on and event 10 leave
    // rows 3 and 5; the last one of these is row 5.
    struct Case {
        char const* what;
        ST_LOG_CON con;
        int max_rows;
        std::vector<std::string> rows;
    } const cases[] = {
        {"every row", con(0, nullptr, 0, false, false), 100,
            {"1 10 row 1 it's", "2 20 row 2 it's", "3 10 ", "4 20 row 4 it's", "5 10 row 5 it's"}},
        {"the first two", con(0, nullptr, 0, false, false), 2, {"1 10 row 1 it's", "2 20 row 2 it's"}},
        {"since an id", con(3, nullptr, 0, false, false), 100, {"4 20 row 4 it's", "5 10 row 5 it's"}},
        {"the last two, oldest first", con(0, nullptr, 0, false, true), 2, {"4 20 row 4 it's", "5 10 row 5 it's"}},
        {"since a time, inclusive", con(0, "2026-12-25 22:00:00", 0, false, false), 100,
            {"3 10 ", "4 20 row 4 it's", "5 10 row 5 it's"}},
        {"one event", con(0, nullptr, 20, true, false), 100, {"2 20 row 2 it's", "4 20 row 4 it's"}},
        {"event 0 is an event like any other", con(0, nullptr, 0, true, false), 100, {}},
        {"everything at once", con(1, "2026-12-25 21:30:00", 10, true, true), 1, {"5 10 row 5 it's"}},
        {"a text that could change the statement is a value", con(0, "2026-12-25 20:00:00' OR '1'='1", 0, false, false),
            100, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        CQlrListLog list;
        list.Add(ST_LOG_INFO{99, nullptr, 0, 0, 0, 0, 0, nullptr}); // emptied first
        int const result = DB_Log::GetList(c.con, c.max_rows, list);
        // The case is recognized by its description, so those words must stay in it if it is
        // reworded.
        if (std::string(c.what).find("could change") != std::string::npos) {
            EXPECT_EQ(DAL_ERR_SQL, result); // no timestamp: refused by the server, whole
            EXPECT_EQ(5, main().Count("SELECT 1 FROM logs"));
        } else {
            EXPECT_EQ(c.rows.empty() ? DAL_NO_DATA : DAL_OK, result);
        }
        // This holds for the refused statement too: the row 99 put in beforehand must be gone even
        // when the query fails.
        EXPECT_EQ(c.rows, Summary(list));
    }
}

TEST_F(LogReadTest, RefusesNoRowsAndReportsAFailureWithAnEmptyList)
{
    CQlrListLog list;
    list.Add(ST_LOG_INFO{99, nullptr, 0, 0, 0, 0, 0, nullptr});
    // The call is refused for its row limit of 0, yet the list is emptied all the same, so a
    // caller cannot take old rows for new ones.
    EXPECT_EQ(DAL_ERR_PARAM, DB_Log::GetList(0, 0, list));
    EXPECT_TRUE(list.IsEmpty());
    DAL_ERROR_INFO info;
    ASSERT_TRUE(DALGetLastError(info));
    EXPECT_NE(info.message.find("max_rows"), std::string::npos) << info.message;

    // Id 5 is the last row, so nothing comes after it: that is DAL_NO_DATA, not an error.
    EXPECT_EQ(DAL_NO_DATA, DB_Log::GetList(5, 10, list));
    EXPECT_TRUE(list.IsEmpty());
    {
        qdal_test::ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
        EXPECT_EQ(DAL_ERR_CONNECT, DB_Log::GetList(0, 10, list));
    }
    main().Exec("ALTER TABLE logs RENAME TO t_logs_away");
    // The result is kept and the table gets its name back before anything is checked, so a failed
    // check cannot leave later tests without logs.
    int const missing = DB_Log::GetList(0, 10, list);
    main().Exec("ALTER TABLE t_logs_away RENAME TO logs");
    EXPECT_EQ(DAL_ERR_SQL, missing);
    ASSERT_TRUE(DALGetLastError(info));
    // PostgreSQL's code for an undefined table.
    EXPECT_EQ("42P01", info.sqlstate);
}

TEST(LogList, CopiesAndReleasesItsRecords)
{
    char text[] = "kept by the caller";
    char time[] = "2026-12-25 21:02:04";
    ST_LOG_INFO info{7, time, 1, 2, 3, 4, 5, text};
    CQlrListLog list;
    ASSERT_TRUE(list.Add(info));
    ASSERT_TRUE(list.Add(ST_LOG_INFO{8, nullptr, 0, 0, 0, 0, 0, nullptr}));
    // Changing the caller's buffer after Add shows that the list holds a copy and not the pointer.
    text[0] = 'K';
    EXPECT_STREQ("kept by the caller", list.Get(0)->ext_info);
    EXPECT_NE(text, list.Get(0)->ext_info);
    EXPECT_STREQ(time, list.Get(0)->log_time);
    // A null text stays null in a record added by hand, unlike a NULL read from the table, which
    // becomes the empty text.
    EXPECT_EQ(nullptr, list.Get(1)->ext_info);
    ST_LOG_INFO* taken = list.RemoveHead();
    // A record taken off belongs to the caller. FreeLogInfo clears its contents but leaves the
    // record itself, so the delete below is still needed.
    CQlrListLog::FreeLogInfo(taken);
    EXPECT_EQ(nullptr, taken->ext_info);
    EXPECT_EQ(0, taken->log_id);
    delete taken;
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
}

} // namespace
