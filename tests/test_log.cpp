// The event log.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;

namespace {

class LogTest : public DbTest {
protected:
    void SetUp() override { Reset({"logs"}); }
    // Removes what a failure test adds to the table, even when it stopped early.
    void TearDown() override
    {
        main().Exec("DROP TRIGGER IF EXISTS t_refuse_commit ON logs; DROP FUNCTION IF EXISTS t_refuse_commit();"
                    "ALTER TABLE logs DROP CONSTRAINT IF EXISTS t_refuse_insert;");
    }

    std::vector<std::vector<std::string>> Logged()
    {
        return main().Rows("SELECT log_type, event_id, detail_id, ext_id1, ext_id2, ext_info FROM logs;");
    }
};

DAL_LOG_TYPE Type(int n) { return static_cast<DAL_LOG_TYPE>(n); }

TEST_F(LogTest, WritesOneRowWithTheNumbersAndTheText)
{
    std::string long_text;
    for (int i = 0; i < 500; ++i)
        long_text += "it's \\ ";
    struct Case {
        int type, event, detail, ext1, ext2;
        char const* text;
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
    char bad_text[] = "\xff not UTF-8";
    char text[] = "event";
    EXPECT_EQ(DAL_ERR_SQL, DB_Log::Write(Type(1), 1, 0, 0, 0, bad_text));
    EXPECT_EQ(DAL_ERR_SQL, DB_Log::Write(Type(1), -998, 0, 0, 0, text));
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

} // namespace
