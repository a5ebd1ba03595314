// The database session and the operation frame, against the private cluster.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "DbFixture.h"
#include "internal/Frame.h"
#include "quellor_dal.h"

using qdal_test::DbTest;

namespace {

// Exercises CDALSession directly, from opening through statements, value readers and escaping to
// closing, and then the qdal helpers built on it: bound parameters, transactions, id lists, the
// operation frame and the formatter. The fixture gives each test fresh tables and an open session,
// while main() is a second connection that shows what the database really holds after a commit or
// rollback. A session keeps one current result, and the readers take their values from it, so they
// must be called before the next statement replaces it. Tests declared without the fixture use no
// open session or tables of its making.
class SessionTest : public DbTest {
protected:
    void SetUp() override
    {
        // The values are picked for the readers: 5000000000 does not fit 32 bits, row 2 has a NULL
        // text, and '12ab' starts with digits. The foreign key is deferred so that a child without
        // a parent passes its INSERT and fails only at COMMIT.
        main().Exec("DROP TABLE IF EXISTS t_child, t_parent, t_values;"
                    "CREATE TABLE t_values(id int PRIMARY KEY, n int, t text, big bigint);"
                    "INSERT INTO t_values VALUES (1, 10, 'one', 5000000000), (2, 20, NULL, -1), (3, 30, '12ab', 0);"
                    "CREATE TABLE t_parent(id int PRIMARY KEY);"
                    "CREATE TABLE t_child(parent int REFERENCES t_parent DEFERRABLE INITIALLY DEFERRED);");
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on an
        // open session.
        ASSERT_TRUE(session.Open(qdal_test::MainConnInfo().c_str()));
    }
    CDALSession session;
};

// EscapeString returns an array that the caller owns; wrapping it here releases it with delete[].
// A refused text stays visible as a null pointer.
std::unique_ptr<char[]> Escape(CDALSession& s, char const* text)
{
    return std::unique_ptr<char[]>(s.EscapeString(text));
}

TEST(Session, NewSessionHoldsNothingAndReadsZero)
{
    CDALSession s;
    EXPECT_EQ(nullptr, s.Connection());
    EXPECT_EQ(nullptr, s.Result());
    EXPECT_EQ(0, s.GetRowCount());
    // Null means that there is no such field. A field that exists but holds SQL NULL reads as
    // empty text instead, as NullReadsAsEmptyText shows.
    EXPECT_EQ(nullptr, s.GetCharValue(0, 0));
    EXPECT_EQ(0, s.GetIntValue(0, 0));
    EXPECT_EQ(0L, s.GetLongValue(0, 0));
    EXPECT_EQ(0LL, s.GetInt64Value(0, 0));
    EXPECT_EQ(0, s.GetLength(0, 0));
}

TEST(Session, OpenRefusesNullAndDeadServer)
{
    CDALSession s;
    EXPECT_FALSE(s.Open(nullptr));
    EXPECT_EQ(nullptr, s.Connection());
    EXPECT_FALSE(s.Open(qdal_test::DeadConnInfo()));
    EXPECT_EQ(nullptr, s.Connection());
    // A session that failed to open runs nothing.
    EXPECT_FALSE(s.Exec("SELECT 1;"));
    // Starts at 7 so that the 0 below proves ExecSelect resets the count even when no statement
    // could run.
    int rows = 7;
    EXPECT_EQ(DAL_ERR_SQL, s.ExecSelect("SELECT 1;", rows));
    EXPECT_EQ(0, rows);
    EXPECT_EQ(DAL_ERR_SQL, s.ExecUpdate("UPDATE t_values SET n=1;"));
    // Escaping needs a live connection as well, even for a text without special characters.
    EXPECT_EQ(nullptr, s.EscapeString("x"));
}

TEST_F(SessionTest, OpeningAnOpenSessionReplacesItsConnection)
{
    // The application name marks this test's backends, so the count in pg_stat_activity leaves out
    // the fixture's connections.
    std::string const conninfo = qdal_test::MainConnInfo() + " application_name=qdal_reopen";
    CDALSession s;
    ASSERT_TRUE(s.Open(conninfo.c_str()));
    // Leaves a result behind, so that the null Result() after the second Open shows that reopening
    // drops the old result along with the old connection.
    ASSERT_TRUE(s.Exec("SELECT 1;"));
    ASSERT_TRUE(s.Open(conninfo.c_str()));
    EXPECT_EQ(nullptr, s.Result());
    // The first backend ends shortly after its connection is finished.
    int backends = 0;
    int counted = DAL_OK;
    // The query runs on the reopened session itself, which is the one backend expected to remain.
    // A failed query also returns true, to end the waiting at once; the ASSERT on counted
    // afterwards tells that apart from success.
    qdal_test::Eventually(
        [&] {
            int rows = 0;
            counted = s.ExecSelect("SELECT count(*) FROM pg_stat_activity WHERE application_name='qdal_reopen';", rows);
            if (counted != DAL_OK)
                return true;
            backends = s.GetIntValue(0, 0);
            return backends == 1;
        },
        200);
    ASSERT_EQ(DAL_OK, counted);
    EXPECT_EQ(1, backends);
}

TEST_F(SessionTest, SelectRowsAndNoRows)
{
    int rows = -1;
    EXPECT_EQ(DAL_OK, session.ExecSelect("SELECT id, n, t, big FROM t_values ORDER BY id;", rows));
    EXPECT_EQ(3, rows);
    EXPECT_EQ(3, session.GetRowCount());
    EXPECT_STREQ("one", session.GetCharValue(0, 2));
    EXPECT_EQ(20, session.GetIntValue(1, 1));
    EXPECT_EQ(5000000000LL, session.GetInt64Value(0, 3));
    // Holds where long has 64 bits; a 32-bit long could not carry this value.
    EXPECT_EQ(5000000000L, session.GetLongValue(0, 3));
    EXPECT_EQ(12, session.GetIntValue(2, 2)); // leading digits, as atoi
    EXPECT_EQ(0, session.GetIntValue(0, 2));  // no number at all
    EXPECT_EQ(3, session.GetLength(0, 2));

    // The same variable held 3 from the query above, so the 0 shows that an empty result
    // overwrites it.
    EXPECT_EQ(DAL_NO_DATA, session.ExecSelect("SELECT id FROM t_values WHERE id=99;", rows));
    EXPECT_EQ(0, rows);
}

TEST_F(SessionTest, NullReadsAsEmptyText)
{
    int rows = 0;
    ASSERT_EQ(DAL_OK, session.ExecSelect("SELECT t FROM t_values WHERE id=2;", rows));
    // The pointer may be used as a string without a null check. Since the length is 0 as well,
    // these readers alone cannot tell SQL NULL from an empty text.
    ASSERT_NE(nullptr, session.GetCharValue(0, 0));
    EXPECT_STREQ("", session.GetCharValue(0, 0));
    EXPECT_EQ(0, session.GetLength(0, 0));
    EXPECT_EQ(0, session.GetIntValue(0, 0));
}

TEST_F(SessionTest, AggregateOverNoRowsIsOneNullRow)
{
    int rows = 0;
    // An aggregate without GROUP BY returns one row even when nothing matches, so the code is
    // DAL_OK and not DAL_NO_DATA. A caller who reads the maximum as a number gets 0 and has to
    // allow for that.
    EXPECT_EQ(DAL_OK, session.ExecSelect("SELECT MAX(n) FROM t_values WHERE id>100;", rows));
    EXPECT_EQ(1, rows);
    EXPECT_EQ(0, session.GetIntValue(0, 0));
}

TEST_F(SessionTest, ReadersOutsideTheResultGiveZero)
{
    int rows = 0;
    // The result has one row and one column, so (0, 0) is its only field and every position read
    // below lies outside it, the negative row included.
    ASSERT_EQ(DAL_OK, session.ExecSelect("SELECT n FROM t_values WHERE id=1;", rows));
    EXPECT_EQ(nullptr, session.GetCharValue(1, 0));
    EXPECT_EQ(nullptr, session.GetCharValue(0, 1));
    EXPECT_EQ(nullptr, session.GetCharValue(-1, 0));
    EXPECT_EQ(0, session.GetIntValue(0, 5));
    EXPECT_EQ(0, session.GetLength(3, 0));
}

TEST_F(SessionTest, ChangeCountsDecideNoData)
{
    // All statements go through ExecInsert, whatever their verb, because the outcome depends on
    // the number of rows that the server reports as changed. The cases run in order on one table:
    // id 4 is inserted by one and deleted by the next.
    struct Case {
        char const* statement;
        int expected;
    } const cases[] = {
        {"UPDATE t_values SET n=n+1 WHERE id=99;", DAL_NO_DATA},
        {"UPDATE t_values SET n=n+1;", DAL_OK},
        {"UPDATE t_values SET n=n+1 WHERE id=1;", DAL_OK},
        {"DELETE FROM t_values WHERE id=99;", DAL_NO_DATA},
        {"INSERT INTO t_values(id) SELECT 4 WHERE false;", DAL_NO_DATA},
        {"INSERT INTO t_values(id) VALUES (4);", DAL_OK},
        {"DELETE FROM t_values WHERE id=4;", DAL_OK},
        {"SELECT nextval('publication_id_seq');", DAL_OK},     // no affected-row count
        {"INSERT INTO t_values(id) VALUES (1);", DAL_ERR_SQL}, // duplicate key
        {"SELEC nonsense;", DAL_ERR_SQL},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(c.expected, session.ExecInsert(c.statement));
    }
    EXPECT_EQ(DAL_NO_DATA, session.ExecUpdate("UPDATE t_values SET n=0 WHERE id=99;"));
    EXPECT_EQ(DAL_NO_DATA, session.ExecDelete("DELETE FROM t_values WHERE id=99;"));
    // Row 1 started with n = 10; the update of all rows made it 11 and the one for id 1 made it
    // 12. The updates aimed at id 99 and the failed statements added nothing.
    EXPECT_EQ(12, main().Int("SELECT n FROM t_values WHERE id=1"));
}

TEST_F(SessionTest, InsertReturningReadsItsRow)
{
    // The returned row stays in the session after ExecInsert, so a caller can read a generated
    // value without a second query.
    ASSERT_EQ(DAL_OK, session.ExecInsert("INSERT INTO t_values(id, n) VALUES (5, 55) RETURNING n;"));
    EXPECT_EQ(1, session.GetRowCount());
    EXPECT_EQ(55, session.GetIntValue(0, 0));
}

TEST_F(SessionTest, FailedStatementKeepsItsResultAndNullStatementRunsNothing)
{
    EXPECT_FALSE(session.Exec("SELECT * FROM no_such_table;"));
    // The result of a failed statement is kept, so that its status and error can still be
    // examined.
    EXPECT_NE(nullptr, session.Result());
    EXPECT_EQ(PGRES_FATAL_ERROR, PQresultStatus(session.Result()));

    ASSERT_TRUE(session.Exec("SELECT 1;"));
    // A null statement is turned away before the previous result is dropped, so the same pointer
    // must still be the current result afterwards.
    PGresult* held = session.Result();
    EXPECT_FALSE(session.Exec(nullptr));
    EXPECT_EQ(held, session.Result());
    int rows = 3;
    EXPECT_EQ(DAL_ERR_SQL, session.ExecSelect(nullptr, rows));
    EXPECT_EQ(0, rows);
}

TEST_F(SessionTest, CloseIsRepeatable)
{
    ASSERT_TRUE(session.Exec("SELECT 1;"));
    // Clearing the result leaves the connection alone; only Close ends that. The second Close
    // finds nothing to release and must do no harm.
    session.ResultClear();
    EXPECT_EQ(nullptr, session.Result());
    session.Close();
    EXPECT_EQ(nullptr, session.Connection());
    session.Close();
    EXPECT_FALSE(session.Exec("SELECT 1;"));
}

TEST_F(SessionTest, EscapeString)
{
    EXPECT_EQ(nullptr, session.EscapeString(nullptr));
    auto empty = Escape(session, "");
    // Empty text gives a real, empty string, which leaves null to mean that there was no input or
    // that it was refused.
    ASSERT_NE(nullptr, empty);
    EXPECT_STREQ("", empty.get());
    EXPECT_STREQ("it''s", Escape(session, "it's").get());
    EXPECT_STREQ("''''", Escape(session, "''").get());
    EXPECT_STREQ("a\\b", Escape(session, "a\\b").get()); // standard-conforming strings
    EXPECT_STREQ("gr\xc3\xbc\xc3\x9f", Escape(session, "gr\xc3\xbc\xc3\x9f").get());
    // Bytes that are not valid in the connection's encoding are refused as a whole, not replaced
    // or cut. The next text ends after 0xc3, which opens a two-byte sequence and lacks its second
    // byte.
    EXPECT_EQ(nullptr, session.EscapeString("bad \xff\xfe text"));
    EXPECT_EQ(nullptr, session.EscapeString("cut \xc3"));
}

TEST_F(SessionTest, BoundValuesRoundTrip)
{
    // Bound values travel beside the statement and not inside it, so quotes, backslashes and even
    // a whole DROP TABLE come back unchanged, and the text "$1" is not taken for a parameter.
    char const* const texts[] = {"plain", "it's", "'; DROP TABLE t_values; --", "back\\slash", "\"dq\"", "$1", ""};
    // Counts up from 10, clear of rows 1 to 3 from SetUp. The seven texts take ids 10 to 16, which
    // leaves 30 free for the case below.
    int id = 10;
    for (char const* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DAL_OK, qdal::Run(session, "INSERT INTO t_values(id, t) VALUES ($1, $2);", {id, text}));
        EXPECT_EQ(text, main().Text("SELECT t FROM t_values WHERE id=$1", {id}));
        ++id;
    }
    EXPECT_EQ(1, main().Count("SELECT 1 FROM pg_tables WHERE tablename='t_values'"));

    // A null text is SQL NULL; both integer widths keep their limits.
    EXPECT_EQ(DAL_OK,
        qdal::Run(session, "INSERT INTO t_values(id, n, t, big) VALUES ($1, $2, $3, $4);",
            {30, -2147483647 - 1, static_cast<char const*>(nullptr), -9223372036854775807LL - 1}));
    EXPECT_EQ(1,
        main().Count("SELECT 1 FROM t_values WHERE id=30 AND n=-2147483648 AND t IS NULL "
                     "AND big=-9223372036854775808"));
    int rows = 0;
    // Matches rows 2 and 3 with n = 20 and 30. The rows added above do not count: their n is NULL
    // or the lowest int.
    EXPECT_EQ(DAL_OK, qdal::Select(session, "SELECT id FROM t_values WHERE n >= $1 ORDER BY id;", {20}, rows));
    EXPECT_EQ(2, rows);
    EXPECT_EQ(DAL_NO_DATA, qdal::Select(session, "SELECT id FROM t_values WHERE t = $1;", {"absent"}, rows));
    EXPECT_EQ(0, rows);
    EXPECT_EQ(DAL_NO_DATA, qdal::Run(session, "UPDATE t_values SET n=$1 WHERE id=$2;", {1, 999}));
}

TEST(Statement, UnsignedFieldsGoAsTheirSigned32Bits)
{
    EXPECT_EQ(0, qdal::Signed32(0));
    EXPECT_EQ(2147483647, qdal::Signed32(2147483647UL));
    // From 2147483648 upward the value wraps by 2^32: 2147483648 becomes -2147483648, and
    // 4294967295 - 4294967296 gives -1. The lowest int is written as a subtraction because
    // 2147483648 does not fit an int literal.
    EXPECT_EQ(-2147483647 - 1, qdal::Signed32(2147483648UL));
    EXPECT_EQ(-1, qdal::Signed32(4294967295UL));
    EXPECT_STREQ("-1", qdal::Arg(qdal::Signed32(4294967295UL)).value());
    EXPECT_STREQ("-9223372036854775808", qdal::Arg(-9223372036854775807LL - 1).value());
    // A null value pointer is how libpq is told to send SQL NULL; an empty string would arrive as
    // empty text.
    EXPECT_EQ(nullptr, qdal::Arg(static_cast<char const*>(nullptr)).value());
    EXPECT_STREQ("name", qdal::Text("x", "name").argument());
}

// Transaction rules: first failure wins, ROLLBACK after it, failed COMMIT is
// DAL_ERR_SQL.
TEST_F(SessionTest, TransactionCommitsOrRollsBack)
{
    // The code that the body returns decides the end: DAL_OK commits, and any of the other codes
    // tried below rolls back and is passed on to the caller.
    int result = qdal::Transaction(session, [&] {
        int r = session.ExecInsert("INSERT INTO t_parent VALUES (1);");
        if (r == DAL_OK)
            r = session.ExecInsert("INSERT INTO t_child VALUES (1);");
        return r;
    });
    EXPECT_EQ(DAL_OK, result);
    EXPECT_EQ(1, main().Int("SELECT count(*) FROM t_child"));

    // DAL_NO_DATA is no SQL error, yet it also undoes the transaction: the parent row 2 that was
    // inserted successfully is gone afterwards.
    result = qdal::Transaction(session, [&] {
        int r = session.ExecInsert("INSERT INTO t_parent VALUES (2);");
        if (r == DAL_OK)
            r = session.ExecUpdate("UPDATE t_values SET n=0 WHERE id=99;");
        return r;
    });
    EXPECT_EQ(DAL_NO_DATA, result);
    EXPECT_EQ(0, main().Int("SELECT count(*) FROM t_parent WHERE id=2"));

    // The second insert breaks the primary key, so the first one, which had succeeded, must vanish
    // with it.
    result = qdal::Transaction(session, [&] {
        int r = session.ExecInsert("INSERT INTO t_parent VALUES (3);");
        if (r == DAL_OK)
            r = session.ExecInsert("INSERT INTO t_parent VALUES (3);");
        return r;
    });
    EXPECT_EQ(DAL_ERR_SQL, result);
    EXPECT_EQ(0, main().Int("SELECT count(*) FROM t_parent WHERE id=3"));
    // The session is usable after the rollback.
    EXPECT_TRUE(session.Exec("SELECT 1;"));
}

TEST_F(SessionTest, FailedCommitIsSqlError)
{
    // The deferred foreign key is checked only at COMMIT.
    int result = qdal::Transaction(session, [&] { return session.ExecInsert("INSERT INTO t_child VALUES (42);"); });
    // The body itself returned DAL_OK, so this code can only come from the COMMIT. Handing back
    // the body's result would report success for a row that was never stored.
    EXPECT_EQ(DAL_ERR_SQL, result);
    EXPECT_EQ(0, main().Int("SELECT count(*) FROM t_child WHERE parent=42"));
}

TEST_F(SessionTest, FailedBeginRunsNothing)
{
    for (auto mode : {qdal::FailedBegin::EndsCall, qdal::FailedBegin::ThenRollback}) {
        CDALSession s;
        ASSERT_TRUE(s.Open(qdal::MainConnInfo().c_str()));
        // Ends the session's backend from the fixture's connection. The client still holds its
        // connection object, and BEGIN is the first statement to meet the loss.
        main().Exec("SELECT pg_terminate_backend($1)", {PQbackendPID(s.Connection())});
        bool ran = false;
        int result = qdal::Transaction(
            s,
            [&] {
                ran = true;
                return DAL_OK;
            },
            mode);
        EXPECT_EQ(DAL_ERR_SQL, result);
        // The body must not run without a transaction around it, because its statements would then
        // take effect one by one. This holds for both ways of treating a failed BEGIN.
        EXPECT_FALSE(ran);
    }
}

TEST_F(SessionTest, SelectIdListFillsInOrderAndLeavesEmptyOnNoData)
{
    CIdList ids;
    EXPECT_EQ(DAL_OK, qdal::SelectIdList(session, "SELECT n FROM t_values ORDER BY id DESC;", {}, ids));
    ASSERT_EQ(3, ids.GetCount());
    // In descending order of id the values are 30, 20 and 10, so positions 0 and 2 show that the
    // list keeps the order of the rows.
    EXPECT_EQ(30, ids.Get(0));
    EXPECT_EQ(10, ids.Get(2));
    // Emptied by hand, because otherwise the ids of the first query could still be in the list
    // when the next checks expect it to be empty.
    ids.RemoveAll();
    EXPECT_EQ(DAL_NO_DATA, qdal::SelectIdList(session, "SELECT n FROM t_values WHERE n > $1;", {1000}, ids));
    EXPECT_TRUE(ids.IsEmpty());
    EXPECT_EQ(DAL_ERR_SQL, qdal::SelectIdList(session, "SELECT nope FROM t_values;", {}, ids));
    EXPECT_TRUE(ids.IsEmpty());
}

TEST(Frame, SessionsOpenWithTheConfiguredStrings)
{
    CDALSession s;
    EXPECT_TRUE(s.Open(qdal::MainConnInfo().c_str()));
    // Takes effect only for strings built from here on: s is already open, t reads the dead
    // address, and p uses the panel's own string, which this variable does not change.
    qdal_test::ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    CDALSession t;
    EXPECT_FALSE(t.Open(qdal::MainConnInfo().c_str()));
    CDALSession p;
    EXPECT_TRUE(p.Open(qdal::PanelConnInfo().c_str()));
}

// A test program holds one copy of the library: a report left through the
// internal pieces is the one the exported DALGetLastError reads, and an
// operation run through the frame leaves it in the same place.
TEST(Frame, InternalAndExportedCallsShareOneReport)
{
    // Fail records the code and the message without knowing the caller; the operation name in the
    // report comes from the surrounding Operation.
    int const result =
        qdal::Operation("Frame::Test", [] { return qdal::Fail(DAL_ERR_SQL, "left through the internal frame"); });
    EXPECT_EQ(DAL_ERR_SQL, result);
    DAL_ERROR_INFO info;
    ASSERT_TRUE(DALGetLastError(info));
    EXPECT_EQ("Frame::Test", info.operation);
    EXPECT_EQ("left through the internal frame", info.message);
}

TEST(Frame, FormatSizesToTheStatement)
{
    std::string const long_text(100000, 'x');
    std::string const s = qdal::Format("SELECT '%s', %d, %d;", long_text.c_str(), -2147483647 - 1, 2147483647);
    // The literal holds everything but the long text, so the two lengths add up to the full
    // statement. A text cut at some buffer size would come out shorter.
    EXPECT_EQ(long_text.size() + std::strlen("SELECT '', -2147483648, 2147483647;"), s.size());
    EXPECT_EQ("SELECT 1;", qdal::Format("SELECT %d;", 1));
    EXPECT_EQ("", qdal::Format("%s", ""));
    // Around the length where the formatter changes from one pass to two.
    for (size_t length = 250; length <= 260; ++length) {
        // Two characters are left for the quotes: at length 250 there are 248 letters, and the
        // formatted text is exactly 250 long.
        std::string const text(length - 2, 'y');
        EXPECT_EQ("'" + text + "'", qdal::Format("'%s'", text.c_str())) << length;
    }
}

} // namespace
