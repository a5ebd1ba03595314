// The settings store: reads, checked changes, batches and the setting list.
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;
using qdal_test::ScopedEnv;

namespace {

// Runs the settings calls against a live PostgreSQL table and checks the return code, the out
// arguments and the row that is left. Put and Stored go straight to the table by SQL, so the
// starting state and the final check do not rest on the calls under test. The fixture's main()
// connection is also the one that holds a row lock in the two concurrency tests, while writer
// threads queue behind it and LockWaiters looks on from another connection. The two SettingList
// tests at the end work on records in memory and need no database.
class SettingTest : public DbTest {
protected:
    void SetUp() override
    {
        Reset({"settings"});
        qdal_test::SeedPublishMode(main());
    }
    // Removes what a failure test adds to the table, even when it stopped early.
    void TearDown() override
    {
        // The order matters: the trigger depends on its function, so PostgreSQL would refuse to
        // drop the function first. IF EXISTS lets this run after tests that added none of these
        // objects.
        main().Exec("DROP TRIGGER IF EXISTS t_refuse_commit ON settings; DROP FUNCTION IF EXISTS t_refuse_commit();"
                    "ALTER TABLE settings DROP CONSTRAINT IF EXISTS t_refuse_value;");
    }

    // Adds one setting; `time` is an SQL expression of the test's own (a
    // literal, now() or NULL).
    void Put(char const* section, char const* key, qdal_test::Param const& value, std::string const& time)
    {
        // The time is pasted into the statement because a bound parameter is only a value: now()
        // sent as $4 would not be evaluated. A literal must therefore bring its own SQL quotes.
        // The other three are bound, so quotes, backslashes and a null value need no escaping.
        main().Exec("INSERT INTO settings (section_name, key_name, value, update_time) VALUES ($1, $2, $3, " + time +
                ");",
            {section, key, value});
    }

    // Waits (a bounded while) until `count` backends of this database wait
    // on a lock, as seen from a connection of its own; returns how many did
    // at the last look.
    int LockWaiters(int count)
    {
        // main() is inside an open transaction when this is called, and in a transaction
        // pg_stat_activity by default keeps repeating its first look. A separate connection sees
        // new waiters on each poll.
        qdal_test::Db watcher(qdal_test::MainConnInfo());
        int waiting = 0;
        qdal_test::Eventually(
            [&] {
                // Waits for a row show up under the type 'Lock', both for the first waiter and for
                // those queued behind it. The datname filter keeps waiters in other databases out
                // of the count.
                waiting = static_cast<int>(watcher.Int("SELECT count(*) FROM pg_stat_activity WHERE "
                                                       "datname = current_database() AND wait_event_type = 'Lock';"));
                return waiting >= count;
            },
            3000);
        // The count is returned rather than asserted here, so that a caller can first release the
        // row and join its threads, and only then fail the test.
        return waiting;
    }

    // A column name cannot be a bound parameter, so it is joined into the text; pass only fixed
    // names. Reading update_time this way gives the server's own text form, which the tests
    // compare with what Get returns.
    std::string Stored(char const* section, char const* key, char const* column = "value")
    {
        return main().Text(std::string("SELECT ") + column + " FROM settings WHERE section_name=$1 AND key_name=$2;",
            {section, key});
    }
};

TEST_F(SettingTest, GetReadsValueAndUpdateTime)
{
    Put("DISPLAY", "TITLE", "hello", "'2024-01-02 03:04:05.5'");
    std::string value, time;
    EXPECT_EQ(DAL_OK, DB_Setting::Get("DISPLAY", "TITLE", value, &time));
    EXPECT_EQ("hello", value);
    // The fraction comes back as short as PostgreSQL prints it, ".5" and not ".500000". The text
    // comparison in the conflict check relies on both sides having this form.
    EXPECT_EQ("2024-01-02 03:04:05.5", time);

    // Without a time string only the value is read.
    value.clear();
    EXPECT_EQ(DAL_OK, DB_Setting::Get("DISPLAY", "TITLE", value, nullptr));
    EXPECT_EQ("hello", value);
}

// A row whose columns are NULL still counts as found, so the result is DAL_OK and not DAL_NO_DATA.
// The out arguments start with other contents to show that they really are overwritten, with ""
// for text and 0 for the number.
TEST_F(SettingTest, GetOfNullColumnsReadsEmptyText)
{
    Put("DISPLAY", "EMPTY", nullptr, "NULL");
    std::string value = "old", time = "old";
    EXPECT_EQ(DAL_OK, DB_Setting::Get("DISPLAY", "EMPTY", value, &time));
    EXPECT_EQ("", value);
    EXPECT_EQ("", time);
    int number = 5;
    EXPECT_EQ(DAL_OK, DB_Setting::Get("DISPLAY", "EMPTY", number, nullptr));
    EXPECT_EQ(0, number);
}

TEST_F(SettingTest, GetOfMissingSettingLeavesOutArgumentsAlone)
{
    Put("DISPLAY", "TITLE", "hello", "now()");
    std::string value = "keep", time = "keep";
    EXPECT_EQ(DAL_NO_DATA, DB_Setting::Get("DISPLAY", "NOPE", value, &time));
    // The first call has a wrong key in an existing section, this one an existing key in a wrong
    // section. Together they show that both names take part in the match.
    EXPECT_EQ(DAL_NO_DATA, DB_Setting::Get("NOPE", "TITLE", value, &time));
    EXPECT_EQ("keep", value);
    EXPECT_EQ("keep", time);
    int number = 77;
    EXPECT_EQ(DAL_NO_DATA, DB_Setting::Get("DISPLAY", "NOPE", number, &time));
    EXPECT_EQ(77, number);
    EXPECT_EQ("keep", time);
}

TEST_F(SettingTest, IntFormOfGetConvertsAsAtoi)
{
    // Conversion stops at the first character that does not fit: "12ab" gives 12, "ab" has no
    // leading digits and gives 0, and leading blanks are skipped. The largest case is the top of a
    // 32-bit int, because atoi has no defined result beyond it.
    struct Case {
        char const* stored;
        int expected;
    } const cases[] = {
        {"12ab", 12},
        {"ab", 0},
        {"-7", -7},
        {"  42", 42},
        {"+3", 3},
        {"", 0},
        {"2147483647", 2147483647},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each round puts the same section and key again, so the row of the round before has to go
        // first.
        main().Exec("DELETE FROM settings WHERE section_name='NUM';");
        Put("NUM", "N", c.stored, "now()");
        // No case expects 999, so a call that returned DAL_OK without writing the number would be
        // noticed.
        int value = 999;
        std::string time;
        EXPECT_EQ(DAL_OK, DB_Setting::Get("NUM", "N", value, &time));
        EXPECT_EQ(c.expected, value);
        // The row was stamped with now(), which the test cannot know beforehand, so the expected
        // text is read back from the table.
        EXPECT_EQ(Stored("NUM", "N", "update_time"), time);
    }
}

TEST_F(SettingTest, IntFormOfSetStoresSignedDecimal)
{
    Put("NUM", "N", "0", "now()");
    // The smallest int is written as a subtraction because 2147483648 does not fit an int:
    // -2147483648 would have a wider type and the list would no longer have one element type.
    for (int value : {-15, 0, 2147483647, -2147483647 - 1}) {
        EXPECT_EQ(DAL_OK, DB_Setting::Set("NUM", "N", value, nullptr));
        EXPECT_EQ(std::to_string(value), Stored("NUM", "N"));
    }
}

TEST_F(SettingTest, NullArgumentsAreRefusedBeforeConnecting)
{
    // A dead server proves that the refusal comes before any connection.
    ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    std::string value = "keep", time = "keep";
    int number = 3;
    EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::Get(nullptr, "K", value, &time));
    EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::Get("S", nullptr, value, &time));
    EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::Get(nullptr, "K", number, &time));
    EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::Get("S", nullptr, number, nullptr));
    EXPECT_EQ("keep", value);
    EXPECT_EQ("keep", time);
    EXPECT_EQ(3, number);
    EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::Set(nullptr, "K", "v", nullptr));
    EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::Set("S", nullptr, "v", nullptr));
    EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::Set("S", "K", static_cast<char const*>(nullptr), nullptr));
    EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::Set(nullptr, "K", 1, nullptr));
    EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::Set("S", nullptr, 1, "2020-01-01"));
    CQlrListSetting empty;
    // An empty list is refused as a bad argument; it does not count as a batch that succeeded with
    // nothing to do.
    EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::SetList(empty));
    // This session is never opened, so the null texts have to be refused without any help from a
    // server.
    CDALSession closed;
    EXPECT_EQ(DAL_ERR_PARAM, DALSettingUpdate(closed, nullptr, "K", "v", nullptr));
    EXPECT_EQ(DAL_ERR_PARAM, DALSettingUpdate(closed, "S", nullptr, "v", nullptr));
    EXPECT_EQ(DAL_ERR_PARAM, DALSettingUpdate(closed, "S", "K", nullptr, nullptr));
}

TEST_F(SettingTest, ConnectionFailureChangesNothing)
{
    Put("S", "K", "before", "'2020-01-01 00:00:00'");
    // Only the connections opened by the calls under test are led to the dead server. Stored at
    // the end still reads through main() while this override is in force.
    ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    std::string value = "keep";
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Setting::Get("S", "K", value, nullptr));
    EXPECT_EQ("keep", value);
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Setting::Set("S", "K", "after", nullptr));
    CQlrListSetting list;
    // The element itself is complete, so the failure of SetList can come only from the connection.
    ASSERT_TRUE(list.Add("S", "K", "after", nullptr));
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Setting::SetList(list));
    EXPECT_EQ("before", Stored("S", "K"));
}

TEST_F(SettingTest, ChangeWithTheReadTimeSucceedsOnceThenConflicts)
{
    Put("S", "K", "first", "'2020-01-01 00:00:00'");
    std::string value, time;
    ASSERT_EQ(DAL_OK, DB_Setting::Get("S", "K", value, &time));

    EXPECT_EQ(DAL_OK, DB_Setting::Set("S", "K", "second", time.c_str()));
    EXPECT_EQ("second", Stored("S", "K"));
    // A successful change must store a new time. If the old one stayed, the same carried time
    // would pass again and the conflict below would not be found.
    EXPECT_NE(time, Stored("S", "K", "update_time"));

    // The time read before the change is now older than the stored one.
    EXPECT_EQ(DAL_ERR_CONFLICT, DB_Setting::Set("S", "K", "third", time.c_str()));
    // The int form goes through the same time check as the text form.
    EXPECT_EQ(DAL_ERR_CONFLICT, DB_Setting::Set("S", "K", 3, time.c_str()));
    EXPECT_EQ("second", Stored("S", "K"));

    // Reading again gives the time that lets the next change through.
    ASSERT_EQ(DAL_OK, DB_Setting::Get("S", "K", value, &time));
    EXPECT_EQ(DAL_OK, DB_Setting::Set("S", "K", "third", time.c_str()));
    EXPECT_EQ("third", Stored("S", "K"));
}

TEST_F(SettingTest, ConflictRuleChecksTheFormThenComparesTimesAsText)
{
    // The change is refused when the stored time, as text, sorts after the carried one.
    // "2020-01-01 00:00:00.5" sorts after "2020-01-01 00:00:00" because it is the longer text with
    // the same start, and ".123456" sorts after ".12345" likewise. A NULL stored time reads as
    // empty text, which sorts after nothing, so any well-formed or empty carried time passes. An
    // empty carried time is accepted in form but loses to every stored time.
    struct Case {
        char const* stored;  // SQL expression for update_time
        char const* carried; // the caller's time; null skips the check
        int expected;
    } const cases[] = {
        {"'2020-01-01 00:00:00'", "2020-01-01 00:00:00", DAL_OK},
        {"'2020-01-01 00:00:00'", "2021-06-01 00:00:00", DAL_OK},
        {"'2020-01-01 00:00:00.5'", "2020-01-01 00:00:00", DAL_ERR_CONFLICT},
        {"'2020-01-01 00:00:00'", "2019-12-31 23:59:59", DAL_ERR_CONFLICT},
        {"'2020-01-01 00:00:00'", "", DAL_ERR_CONFLICT},
        {"NULL", "", DAL_OK},
        {"NULL", "2020-01-01 00:00:00", DAL_OK},
        {"'2999-01-01 00:00:00'", nullptr, DAL_OK},
        {"'2020-01-01 00:00:00.123456'", "2020-01-01 00:00:00.123456", DAL_OK},
        {"'2020-01-01 00:00:00.123456'", "2020-01-01 00:00:00.12345", DAL_ERR_CONFLICT},
        // Not in the form Get gives: refused before anything is read or changed.
        {"'2020-01-01 00:00:00'", "garbage", DAL_ERR_PARAM},
        {"'2020-01-01 00:00:00'", "2026-12-25T23:59:59", DAL_ERR_PARAM},
        {"'2020-01-01 00:00:00'", "2020-01-01 00:00:00+00", DAL_ERR_PARAM},
        {"'2020-01-01 00:00:00'", "2020-01-01 00:00:00.1234567", DAL_ERR_PARAM},
        {"'2020-01-01 00:00:00'", "2020-13-01 00:00:00", DAL_ERR_PARAM},
        {"'2020-01-01 00:00:00'", "2020-01-01 00:00", DAL_ERR_PARAM},
        {"'2020-01-01 00:00:00'", "2020-01-01 00:00:00.", DAL_ERR_PARAM},
        {"NULL", "2020-01-01  00:00:00", DAL_ERR_PARAM},
    };
    for (Case const& c : cases) {
        // The null case needs its own text, since joining a null pointer to a std::string is
        // undefined.
        SCOPED_TRACE(std::string(c.stored) + " / " + (c.carried ? c.carried : "(null)"));
        main().Exec("DELETE FROM settings WHERE section_name='S';");
        Put("S", "K", "old", c.stored);
        EXPECT_EQ(c.expected, DB_Setting::Set("S", "K", "new", c.carried));
        EXPECT_EQ(c.expected == DAL_OK ? "new" : "old", Stored("S", "K"));
        if (c.expected == DAL_ERR_PARAM) {
            DAL_ERROR_INFO info;
            // This reads the error left by the Set above, so it has to come before the further
            // refused calls. The message must name the field at fault.
            ASSERT_TRUE(DALGetLastError(info));
            EXPECT_NE(std::string::npos, info.message.find("'update_time'")) << info.message;
            // The list form and the step on a caller's session refuse it too.
            CQlrListSetting list;
            ASSERT_TRUE(list.Add("S", "K", "new", c.carried));
            EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::SetList(list));
            CDALSession session;
            // The session is really open here, so the refusal below is due to the time and not to
            // the connection.
            ASSERT_TRUE(session.Open(qdal_test::MainConnInfo().c_str()));
            EXPECT_EQ(DAL_ERR_PARAM, DALSettingUpdate(session, "S", "K", "new", c.carried));
            EXPECT_EQ("old", Stored("S", "K"));
        }
        // A change gives the setting a new time; a refused one keeps the old.
        EXPECT_EQ(1,
            main().Count(std::string("SELECT 1 FROM settings WHERE section_name='S' AND update_time IS ") +
                (c.expected == DAL_OK ? "DISTINCT FROM " : "NOT DISTINCT FROM ") + c.stored + ";"));
    }
}

TEST_F(SettingTest, SetOfMissingSettingFindsNothing)
{
    Put("S", "K", "v", "now()");
    EXPECT_EQ(DAL_NO_DATA, DB_Setting::Set("S", "MISSING", "x", nullptr));
    // A well-formed time against a missing row gives DAL_NO_DATA, not a conflict: there is no
    // stored time to compare with.
    EXPECT_EQ(DAL_NO_DATA, DB_Setting::Set("S", "MISSING", "x", "2020-01-01 00:00:00"));
    EXPECT_EQ(DAL_NO_DATA, DB_Setting::Set("MISSING", "K", 1, nullptr));
    // Set changes existing rows only; a failed change must not have inserted one.
    EXPECT_EQ(0, main().Count("SELECT 1 FROM settings WHERE key_name='MISSING' OR section_name='MISSING';"));
}

TEST_F(SettingTest, QuotesAndLongTextsAreStoredMatchedAndReadWhole)
{
    // The names are 404 and 401 characters long and the value below is 3000, with quotes at the
    // start, at the end and throughout. A fixed buffer or a missed escape anywhere on the way
    // would cut or change them.
    std::string const long_section = "SEC'" + std::string(400, 's');
    std::string const long_key = std::string(400, 'k') + "'";
    std::string long_value;
    for (int i = 0; i < 1000; ++i)
        long_value += "v'\\";
    struct Case {
        std::string section, key, value;
    } const cases[] = {
        {"it's", "o'clock", "a'b''c"},
        {"back\\slash", "K", "C:\\path\\'x'"},
        {long_section, long_key, long_value},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.section.substr(0, 20));
        Put(c.section.c_str(), c.key.c_str(), "old", "'2020-01-01 00:00:00'");
        // A name that differs only by the quote does not match.
        EXPECT_EQ(DAL_NO_DATA, DB_Setting::Set(c.section.c_str(), (c.key + "'").c_str(), "x", nullptr));

        std::string value, time;
        ASSERT_EQ(DAL_OK, DB_Setting::Get(c.section.c_str(), c.key.c_str(), value, &time));
        EXPECT_EQ("old", value);
        // The time just read is passed back, so this also runs the checked path with these names.
        EXPECT_EQ(DAL_OK, DB_Setting::Set(c.section.c_str(), c.key.c_str(), c.value.c_str(), time.c_str()));
        EXPECT_EQ(c.value, Stored(c.section.c_str(), c.key.c_str()));
        ASSERT_EQ(DAL_OK, DB_Setting::Get(c.section.c_str(), c.key.c_str(), value, nullptr));
        EXPECT_EQ(c.value, value);

        CQlrListSetting list;
        // The step before gave the row a new time; the null time skips the check, so the batch
        // does not depend on it.
        ASSERT_TRUE(list.Add(c.section.c_str(), c.key.c_str(), "batch", nullptr));
        EXPECT_EQ(DAL_OK, DB_Setting::SetList(list));
        EXPECT_EQ("batch", Stored(c.section.c_str(), c.key.c_str()));
    }
}

TEST_F(SettingTest, RefusedTextsAndFailedStatementsChangeNothing)
{
    Put("S", "K", "kept", "'2020-01-01 00:00:00'");
    // A byte that is not valid UTF-8 is refused by the server.
    std::string value = "keep";
    EXPECT_EQ(DAL_ERR_SQL, DB_Setting::Get("S", "\xff", value, nullptr));
    EXPECT_EQ(DAL_ERR_SQL, DB_Setting::Get("\xff", "K", value, nullptr));
    EXPECT_EQ("keep", value);
    EXPECT_EQ(DAL_ERR_SQL, DB_Setting::Set("S", "K", "\xff", nullptr));
    // The carried time equals the stored one, so the check passes and the refused text is the only
    // reason left to fail.
    EXPECT_EQ(DAL_ERR_SQL, DB_Setting::Set("S", "K", "\xff", "2020-01-01 00:00:00"));

    // An update the table refuses, and a change refused only at COMMIT.
    main().Exec("ALTER TABLE settings ADD CONSTRAINT t_refuse_value CHECK (value <> 'refused');"
                "CREATE FUNCTION t_refuse_commit() RETURNS trigger LANGUAGE plpgsql AS "
                "$$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$;"
                "CREATE CONSTRAINT TRIGGER t_refuse_commit AFTER UPDATE ON settings "
                "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN (NEW.value = 'late') "
                "EXECUTE FUNCTION t_refuse_commit();");
    // 'refused' breaks the CHECK constraint, so the UPDATE statement itself fails.
    EXPECT_EQ(DAL_ERR_SQL, DB_Setting::Set("S", "K", "refused", nullptr));
    // 'late' passes the UPDATE, and the deferred trigger raises its error only at COMMIT. A Set
    // that looked only at the result of its UPDATE would report success for a change that was
    // never stored.
    EXPECT_EQ(DAL_ERR_SQL, DB_Setting::Set("S", "K", "late", "2020-01-01 00:00:00"));
    CQlrListSetting list;
    ASSERT_TRUE(list.Add("S", "K", "changed", nullptr));
    // The first element is acceptable on its own and is undone only because this one makes the
    // COMMIT fail.
    ASSERT_TRUE(list.Add("S", "K", "late", nullptr));
    EXPECT_EQ(DAL_ERR_SQL, DB_Setting::SetList(list));

    EXPECT_EQ("kept", Stored("S", "K"));
    // The time must survive together with the value; a moved time would turn away a caller who
    // read the row before.
    EXPECT_EQ("2020-01-01 00:00:00", Stored("S", "K", "update_time"));
}

TEST_F(SettingTest, SetListChangesEveryElementInOrder)
{
    Put("S", "A", "a0", "'2020-01-01 00:00:00'");
    Put("S", "B", "b0", "'2020-01-01 00:00:00'");
    CQlrListSetting list;
    ASSERT_TRUE(list.Add("S", "A", "a1", "2020-01-01 00:00:00"));
    ASSERT_TRUE(list.Add("S", "B", "b1", nullptr));
    // A has already been changed by the first element in this batch, so its time is no longer the
    // 2020 one. Carrying that time again here would be a conflict; null skips the check.
    ASSERT_TRUE(list.Add("S", "A", "a2", nullptr)); // a later element wins
    EXPECT_EQ(DAL_OK, DB_Setting::SetList(list));
    EXPECT_EQ("a2", Stored("S", "A"));
    EXPECT_EQ("b1", Stored("S", "B"));
    // The list is left as it was.
    ASSERT_EQ(3, list.GetCount());
    EXPECT_STREQ("a1", list.Get(0)->value);
    EXPECT_STREQ("2020-01-01 00:00:00", list.Get(0)->update_time);
}

TEST_F(SettingTest, SetListRollsBackEveryElementWhenOneFails)
{
    struct Case {
        char const* name;
        char const* key;   // the second element's key
        char const* value; // and its value
        char const* time;  // and its known update time
        int expected;
    } const cases[] = {
        {"missing setting", "MISSING", "b1", nullptr, DAL_NO_DATA},
        {"missing setting, checked", "MISSING", "b1", "2020-01-01 00:00:00", DAL_NO_DATA},
        {"null value", "B", nullptr, nullptr, DAL_ERR_PARAM},
        {"null key", nullptr, "b1", nullptr, DAL_ERR_PARAM},
        {"older time", "B", "b1", "2019-01-01 00:00:00", DAL_ERR_CONFLICT},
        {"refused text", "B", "\xff", nullptr, DAL_ERR_SQL},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        main().Exec("DELETE FROM settings WHERE section_name='S';");
        Put("S", "A", "a0", "'2020-01-01 00:00:00'");
        Put("S", "B", "b0", "'2020-01-01 00:00:00'");
        Put("S", "C", "c0", "'2020-01-01 00:00:00'");
        CQlrListSetting list;
        ASSERT_TRUE(list.Add("S", "A", "a1", nullptr));
        // The failing element stands in the middle: A before it must be undone, and C after it
        // must not be applied.
        ASSERT_TRUE(list.Add("S", c.key, c.value, c.time));
        ASSERT_TRUE(list.Add("S", "C", "c1", nullptr));
        EXPECT_EQ(c.expected, DB_Setting::SetList(list));
        // In LIKE the underscore stands for exactly one character, so '_0' matches a0, b0 and c0
        // but not a1 or c1. A count of 3 with the old time shows that no value and no time moved.
        EXPECT_EQ(3,
            main().Count("SELECT 1 FROM settings WHERE section_name='S' AND value LIKE '_0' AND "
                         "update_time = '2020-01-01 00:00:00';"));
    }
}

TEST_F(SettingTest, SetListRefusesANullElement)
{
    Put("S", "A", "a0", "now()");
    CQlrListSetting list;
    ASSERT_TRUE(list.Add("S", "A", "a1", nullptr));
    // AddTail skips Add and puts a null pointer in the list, which is different from a record
    // whose texts are null.
    ASSERT_TRUE(list.AddTail(nullptr));
    EXPECT_EQ(DAL_ERR_PARAM, DB_Setting::SetList(list));
    EXPECT_EQ("a0", Stored("S", "A"));
}

TEST_F(SettingTest, TwoWritersWithTheSameTimeOneWinsOneConflicts)
{
    Put("S", "K", "start", "'2020-01-01 00:00:00'");
    std::string value, time;
    ASSERT_EQ(DAL_OK, DB_Setting::Get("S", "K", value, &time));

    // Hold the row so that both writers are inside their transactions at the
    // same moment, queued on the row lock.
    main().Exec("BEGIN; SELECT 1 FROM settings WHERE section_name='S' AND key_name='K' FOR UPDATE;");
    // Each thread writes only its own slot, and the slots are read after the join, so no lock is
    // needed.
    int results[2] = {-1, -1};
    char const* const values[2] = {"from first", "from second"};
    std::vector<std::thread> writers;
    for (int i = 0; i < 2; ++i)
        writers.emplace_back([&, i] { results[i] = DB_Setting::Set("S", "K", values[i], time.c_str()); });

    // The wait has to come before the COMMIT: it gives both writers time to queue while the row is
    // still held.
    int const waiting = LockWaiters(2);
    main().Exec("COMMIT;");
    for (std::thread& t : writers)
        t.join();
    // Checked only after the join, because leaving the test with a thread still joinable would end
    // the whole program.
    EXPECT_EQ(2, waiting) << "the writers did not both wait for the row";

    std::vector<int> sorted(results, results + 2);
    std::sort(sorted.begin(), sorted.end());
    // After the COMMIT one writer gets the row, finds the 2020 time it carries and stores a new
    // one. The other then gets the row, must look at the new time and is refused. Which of them
    // wins is open, so the results are sorted; this relies on DAL_OK being less than
    // DAL_ERR_CONFLICT.
    ASSERT_EQ((std::vector<int>{DAL_OK, DAL_ERR_CONFLICT}), sorted);
    int const winner = results[0] == DAL_OK ? 0 : 1;
    EXPECT_EQ(values[winner], Stored("S", "K"));
}

// A change that commits after another must not carry an earlier time: a
// caller who read the first change's time would otherwise pass the check and
// overwrite the later change unseen.
TEST_F(SettingTest, ALaterCommittedChangeNeverCarriesAnEarlierTime)
{
    Put("S", "K", "start", "'2020-01-01 00:00:00'");
    main().Exec("BEGIN; SELECT 1 FROM settings WHERE section_name='S' AND key_name='K' FOR UPDATE;");
    int result = -1;
    // With a null time the writer skips the conflict check, so it must succeed however late it
    // gets the row.
    std::thread writer([&] { result = DB_Setting::Set("S", "K", "late", nullptr); });

    int const waiting = LockWaiters(1);
    // The change that commits first, stamped after the writer began.
    std::string const first_time = main().Text("UPDATE settings SET value='early', update_time=clock_timestamp() "
                                               "WHERE section_name='S' AND key_name='K' RETURNING update_time;");
    // Releases the row, so the waiting writer now commits second although its call began first.
    main().Exec("COMMIT;");
    writer.join();
    ASSERT_EQ(1, waiting) << "the writer did not wait for the row";
    ASSERT_EQ(DAL_OK, result);

    std::string value, time;
    ASSERT_EQ(DAL_OK, DB_Setting::Get("S", "K", value, &time));
    EXPECT_EQ("late", value);
    // The writer began before first_time was taken. A stamp from the start of its transaction, as
    // now() gives, would be the earlier one and fail here; the stamp has to be taken once the row
    // is held. Comparing as text works because both come in the server's form.
    EXPECT_GT(time, first_time);
    // So a caller holding the first change's time is refused.
    EXPECT_EQ(DAL_ERR_CONFLICT, DB_Setting::Set("S", "K", "stale", first_time.c_str()));
}

TEST(SettingList, AddCopiesTextsAndKeepsNulls)
{
    // These are writable arrays and not literals, so that they can be overwritten after Add to
    // show that the list holds copies.
    char section[] = "S", key[] = "K", value[] = "V", time[] = "T";
    CQlrListSetting list;
    ASSERT_TRUE(list.Add(section, key, value, time));
    ASSERT_TRUE(list.Add("S2", "K2", "V2", nullptr));
    // Add accepts a record with nothing but nulls and keeps them as nulls, not as empty texts.
    // Refusing such an element is left to SetList.
    ASSERT_TRUE(list.Add(nullptr, nullptr, nullptr, nullptr));
    section[0] = key[0] = value[0] = time[0] = 'x';
    ASSERT_EQ(3, list.GetCount());
    ST_SETTING_INFO const* first = list.Get(0);
    EXPECT_STREQ("S", first->section_name);
    EXPECT_STREQ("K", first->key_name);
    EXPECT_STREQ("V", first->value);
    EXPECT_STREQ("T", first->update_time);
    EXPECT_NE(section, first->section_name);
    EXPECT_STREQ("V2", list.Get(1)->value);
    EXPECT_EQ(nullptr, list.Get(1)->update_time);
    ST_SETTING_INFO const* empty = list.Get(2);
    EXPECT_EQ(nullptr, empty->section_name);
    EXPECT_EQ(nullptr, empty->key_name);
    EXPECT_EQ(nullptr, empty->value);

    // RemoveAll through the template frees the records (the sanitizer checks
    // that each is freed once); the list can be filled again.
    CTmpList<ST_SETTING_INFO*>& base = list;
    base.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    ASSERT_TRUE(list.Add("S", "K", "V", nullptr));
    EXPECT_EQ(1, list.GetCount());
}

TEST(SettingList, InitAndFreeOfARecord)
{
    // Both helpers accept a null pointer and do nothing with it.
    CQlrListSetting::InitSettingInfo(nullptr);
    CQlrListSetting::FreeSettingInfo(nullptr);
    ST_SETTING_INFO info;
    // Filling the record with a non-zero pattern makes every pointer junk, so the nulls seen below
    // must come from InitSettingInfo.
    std::memset(&info, 0x5a, sizeof info);
    CQlrListSetting::InitSettingInfo(&info);
    EXPECT_EQ(nullptr, info.section_name);
    EXPECT_EQ(nullptr, info.update_time);
    // The text is made with new[], the form in which FreeSettingInfo takes over ownership. The
    // other pointers are null from the call above, so the record may be freed when only partly
    // filled.
    info.value = new char[4]{'a', 'b', 'c', 0};
    CQlrListSetting::FreeSettingInfo(&info);
    // Freeing also sets the pointer back to null, so the record does not keep an address that is
    // no longer valid.
    EXPECT_EQ(nullptr, info.value);
}

} // namespace
