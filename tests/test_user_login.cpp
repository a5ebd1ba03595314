// Login: the answers of the login function against the required rights, the
// transaction around it, what the function receives, and the real function
// of the schema.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "DbFixture.h"
#include "internal/LoginResult.h"
#include "quellor_dal/DALError.h"
#include "quellor_dal/DB_User.h"

namespace {

// The mapping from the login function's answer and the rights held to the
// result, on its own: every answer the function defines, with and without
// the rights.
TEST(LoginMapping, AnswerAndRightsToResult)
{
    struct Case {
        int answer;
        bool holds_rights;
        DAL_LOGIN_RESULT result;
        bool admitted;
    } const cases[] = {
        {1, true, DAL_LOGIN_RESULT_OK, true},
        {1, false, DAL_LOGIN_RESULT_NO_AUTHORITY, false},
        {0, true, DAL_LOGIN_RESULT_OK_OTHER, true},
        {0, false, DAL_LOGIN_RESULT_NO_AUTHORITY_OTHER, false},
        {2, true, DAL_LOGIN_RESULT_OK_OTHER, true},
        {2, false, DAL_LOGIN_RESULT_NO_AUTHORITY_OTHER, false},
        {7, true, DAL_LOGIN_RESULT_OK_OTHER, true},
        {-1, true, DAL_LOGIN_RESULT_DENIED1, false},
        {-2, false, DAL_LOGIN_RESULT_DENIED2, false},
        {-3, true, DAL_LOGIN_RESULT_DENIED3, false},
        {-4, true, DAL_LOGIN_RESULT_DENIED4, false},
        {-5, true, DAL_LOGIN_RESULT_DENIED5, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE("answer " + std::to_string(c.answer) + (c.holds_rights ? ", rights held" : ", rights missing"));
        ASSERT_TRUE(qdal::IsLoginAnswer(c.answer));
        qdal::LoginOutcome const outcome = qdal::MapLoginAnswer(c.answer, c.holds_rights);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.admitted, c.admitted);
    }
    EXPECT_FALSE(qdal::IsLoginAnswer(-6));
    EXPECT_FALSE(qdal::IsLoginAnswer(-1000));
}

using qdal_test::DeadConnInfo;
using qdal_test::ScopedEnv;

class LoginTestBase : public qdal_test::DbTest {
protected:
    void SetUp() override
    {
        RealFunction(); // saved before any test replaces it
        Reset({"users"});
    }

    // The schema's definition of quellor_login.
    std::string const& RealFunction()
    {
        static std::string const definition =
            main().Text("SELECT pg_get_functiondef('quellor_login(integer,text,text)'::regprocedure)");
        return definition;
    }

    int AddUser(std::string const& login_name,
        std::vector<std::pair<char const*, qdal_test::Param>> const& columns = {})
    {
        return qdal_test::SeedUser(main(), login_name, columns);
    }
};

// quellor_login replaced by a stub that answers login_answer.code and records
// each call in login_calls. A recorded call survives only a commit.
class LoginStubTest : public LoginTestBase {
protected:
    void SetUp() override
    {
        LoginTestBase::SetUp();
        main().Exec("CREATE TABLE IF NOT EXISTS login_answer (code integer);"
                    "CREATE TABLE IF NOT EXISTS login_calls (login_type integer, login_name text, digest text);"
                    "TRUNCATE login_answer, login_calls;"
                    "INSERT INTO login_answer VALUES (1);");
        main().Exec("CREATE OR REPLACE FUNCTION quellor_login(p_login_type integer, p_login_name text, "
                    "p_passwd_digest text) RETURNS integer LANGUAGE sql VOLATILE AS $$ "
                    "INSERT INTO login_calls VALUES (p_login_type, p_login_name, p_passwd_digest); "
                    "SELECT code FROM login_answer; $$");
    }
    void TearDown() override { main().Exec(RealFunction()); }

    void Answer(int code) { main().Exec("UPDATE login_answer SET code=$1", {code}); }
    int Calls() { return main().Count("SELECT 1 FROM login_calls"); }
};

int const kUnchanged = -7;

TEST_F(LoginStubTest, AnswersAgainstRequiredRights)
{
    int const alice = AddUser("alice", {{"authority", 5}}); // rights 1 and 4
    int const held = 5;
    int const not_held = 3;

    struct Case {
        int code;
        int required;
        int rc;
        int result; // -1: left as it was
        bool gets_id;
        bool committed;
    } const cases[] = {
        {-6, 0, DAL_ERR_SQL, -1, false, false},
        {-6, held, DAL_ERR_SQL, -1, false, false},
        {-100, 0, DAL_ERR_SQL, -1, false, false},
        {-5, 0, DAL_OK, DAL_LOGIN_RESULT_DENIED5, false, true},
        {-4, held, DAL_OK, DAL_LOGIN_RESULT_DENIED4, false, true},
        {-3, not_held, DAL_OK, DAL_LOGIN_RESULT_DENIED3, false, true},
        {-2, 0, DAL_OK, DAL_LOGIN_RESULT_DENIED2, false, true},
        {-1, not_held, DAL_OK, DAL_LOGIN_RESULT_DENIED1, false, true},
        {1, 0, DAL_OK, DAL_LOGIN_RESULT_OK, true, true},
        {1, held, DAL_OK, DAL_LOGIN_RESULT_OK, true, true},
        {1, 4, DAL_OK, DAL_LOGIN_RESULT_OK, true, true},
        {1, not_held, DAL_OK, DAL_LOGIN_RESULT_NO_AUTHORITY, false, true},
        {0, 0, DAL_OK, DAL_LOGIN_RESULT_OK_OTHER, true, true},
        {0, held, DAL_OK, DAL_LOGIN_RESULT_OK_OTHER, true, true},
        {0, not_held, DAL_OK, DAL_LOGIN_RESULT_NO_AUTHORITY_OTHER, false, true},
        {2, 0, DAL_OK, DAL_LOGIN_RESULT_OK_OTHER, true, true},
        {2, held, DAL_OK, DAL_LOGIN_RESULT_OK_OTHER, true, true},
        {2, not_held, DAL_OK, DAL_LOGIN_RESULT_NO_AUTHORITY_OTHER, false, true},
        {7, not_held, DAL_OK, DAL_LOGIN_RESULT_NO_AUTHORITY_OTHER, false, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + ", required " + std::to_string(c.required));
        main().Exec("TRUNCATE login_calls");
        Answer(c.code);
        // A caller that pre-set OK must not see it survive a failure.
        DAL_LOGIN_RESULT result =
            c.result == DAL_LOGIN_RESULT_OK ? DAL_LOGIN_RESULT_NO_AUTHORITY_OTHER : DAL_LOGIN_RESULT_OK;
        DAL_LOGIN_RESULT const before = result;
        int user_id = kUnchanged;
        EXPECT_EQ(DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, "alice", "secret", c.required, user_id, result), c.rc);
        EXPECT_EQ(result, c.result < 0 ? before : static_cast<DAL_LOGIN_RESULT>(c.result));
        EXPECT_EQ(user_id, c.gets_id ? alice : kUnchanged);
        EXPECT_EQ(Calls(), c.committed ? 1 : 0);
    }
}

TEST_F(LoginStubTest, UserRowLookUpAfterTheAnswer)
{
    int const alice = AddUser("Alice", {{"ad_login_name", "DOM\\Alice"}});
    int const obrien = AddUser("O'Brien");
    int const longer = AddUser(std::string(300, 'L'));
    AddUser("Carol", {{"flg_delete", 1}});

    struct Case {
        DAL_LOGIN_TYPE type;
        std::string name;
        int expected; // 0: no live user row, rolled back
    } const cases[] = {
        {DAL_LOGIN_TYPE_LOGIN_NAME, "aLiCe", alice},
        {DAL_LOGIN_TYPE_LOGIN_NAME, "o'brien", obrien},
        {DAL_LOGIN_TYPE_LOGIN_NAME, std::string(300, 'l'), longer},
        {DAL_LOGIN_TYPE_LOGIN_NAME, std::string(299, 'l'), 0},
        {DAL_LOGIN_TYPE_LOGIN_NAME, "Carol", 0},
        {DAL_LOGIN_TYPE_LOGIN_NAME, "nobody", 0},
        {DAL_LOGIN_TYPE_AD_LOGIN_NAME, "DOM\\Alice", alice},
        {DAL_LOGIN_TYPE_AD_LOGIN_NAME, "dom\\alice", 0},
        {static_cast<DAL_LOGIN_TYPE>(5), "DOM\\Alice", alice},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        main().Exec("TRUNCATE login_calls");
        DAL_LOGIN_RESULT result = DAL_LOGIN_RESULT_DENIED5;
        int user_id = kUnchanged;
        EXPECT_EQ(DB_User::Login(c.type, c.name.c_str(), "pw", 0, user_id, result), c.expected ? DAL_OK : DAL_NO_DATA);
        EXPECT_EQ(user_id, c.expected ? c.expected : kUnchanged);
        EXPECT_EQ(result, c.expected ? DAL_LOGIN_RESULT_OK : DAL_LOGIN_RESULT_DENIED5);
        // The function got the type and the whole name as given; its work
        // is kept only when a user row was found.
        auto const calls = main().Rows("SELECT login_type, login_name FROM login_calls");
        if (c.expected) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0][0], std::to_string(static_cast<int>(c.type)));
            EXPECT_EQ(calls[0][1], c.name);
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

// The function receives the lower-case hex MD5 digest of the password, the
// same text the database's md5() gives for it.
TEST_F(LoginStubTest, FunctionReceivesTheDigestOfThePassword)
{
    AddUser("alice");
    Answer(-2);
    std::string const passwords[] = {"secret", "", "it's", "back\\slash", "p\xc3\xa4sswort", std::string(500, 'p')};
    for (auto const& password : passwords) {
        SCOPED_TRACE(password.substr(0, 40));
        main().Exec("TRUNCATE login_calls");
        DAL_LOGIN_RESULT result = DAL_LOGIN_RESULT_OK;
        int user_id = kUnchanged;
        ASSERT_EQ(DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, "alice", password.c_str(), 0, user_id, result), DAL_OK);
        EXPECT_EQ(result, DAL_LOGIN_RESULT_DENIED2);
        EXPECT_EQ(main().Text("SELECT digest FROM login_calls"), main().Text("SELECT md5($1::text)", {password}));
    }
}

TEST_F(LoginStubTest, RefusedArgumentsRunNothing)
{
    AddUser("alice");
    struct Case {
        char const* name;
        char const* password;
        int rc;
    } const cases[] = {
        {nullptr, "pw", DAL_ERR_PARAM},
        {"alice", nullptr, DAL_ERR_PARAM},
        {"al\xff", "pw", DAL_ERR_SQL},
        {"alice", "p\xffw", DAL_ERR_SQL},
    };
    for (auto const& c : cases) {
        DAL_LOGIN_RESULT result = DAL_LOGIN_RESULT_OK;
        int user_id = kUnchanged;
        EXPECT_EQ(DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, c.name, c.password, 0, user_id, result), c.rc);
        EXPECT_EQ(result, DAL_LOGIN_RESULT_OK);
        EXPECT_EQ(user_id, kUnchanged);
    }
    EXPECT_EQ(Calls(), 0);

    ScopedEnv dead("QUELLOR_DAL_MAIN", DeadConnInfo());
    DAL_LOGIN_RESULT result = DAL_LOGIN_RESULT_OK;
    int user_id = kUnchanged;
    EXPECT_EQ(DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, "alice", nullptr, 0, user_id, result), DAL_ERR_PARAM);
    EXPECT_EQ(DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, "alice", "pw", 0, user_id, result), DAL_ERR_CONNECT);
    EXPECT_EQ(user_id, kUnchanged);
}

// A failing function call or a failing COMMIT is DAL_ERR_SQL and leaves the
// caller's result and user id as they were.
TEST_F(LoginStubTest, FailuresLeaveTheCallersValues)
{
    AddUser("alice");
    main().Exec(
        "CREATE TABLE IF NOT EXISTS login_parent (id integer PRIMARY KEY);"
        "CREATE TABLE IF NOT EXISTS login_child (id integer REFERENCES login_parent DEFERRABLE INITIALLY DEFERRED);");
    char const* const bodies[] = {
        // fails inside the statement
        "INSERT INTO login_calls VALUES (0, 'x', 'y'); SELECT 1 / (SELECT count(*) FROM login_parent)::integer;",
        // answers 1, but the COMMIT fails on the deferred reference
        "INSERT INTO login_child VALUES (1); SELECT 1;",
    };
    for (char const* body : bodies) {
        SCOPED_TRACE(body);
        main().Exec(std::string("CREATE OR REPLACE FUNCTION quellor_login(p_login_type integer, p_login_name text, "
                                "p_passwd_digest text) RETURNS integer LANGUAGE sql VOLATILE AS $$ ") +
            body + " $$");
        DAL_LOGIN_RESULT result = DAL_LOGIN_RESULT_NO_AUTHORITY;
        int user_id = kUnchanged;
        EXPECT_EQ(DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, "alice", "pw", 0, user_id, result), DAL_ERR_SQL);
        EXPECT_EQ(result, DAL_LOGIN_RESULT_NO_AUTHORITY);
        EXPECT_EQ(user_id, kUnchanged);
        EXPECT_EQ(Calls(), 0);
        EXPECT_EQ(main().Count("SELECT 1 FROM login_child"), 0);
    }
}

// The schema's own login function, with passwords set through its helper.
class LoginRealTest : public LoginTestBase {
protected:
    void SetUp() override
    {
        LoginTestBase::SetUp();
        main().Exec(RealFunction());
    }

    void SetPassword(int user_id, std::string const& password)
    {
        main().Exec("SELECT quellor_set_password($1, $2)", {user_id, password});
    }
};

TEST_F(LoginRealTest, Outcomes)
{
    int const alice = AddUser("Alice", {{"ad_login_name", "DOM\\alice"}, {"authority", 1}});
    SetPassword(alice,
        "it's s\xc3\xa9"
        "cret");
    int const carol = AddUser("Carol", {{"flg_delete", 1}});
    SetPassword(carol, "pw");
    int const dan = AddUser("Dan");
    SetPassword(dan, "pw");
    main().Exec("UPDATE users SET passwd_update_time = now() - interval '200 days' WHERE user_id=$1", {dan});

    struct Case {
        DAL_LOGIN_TYPE type;
        char const* name;
        char const* password;
        int required;
        DAL_LOGIN_RESULT result;
        int user_id;
    } const cases[] = {
        {DAL_LOGIN_TYPE_LOGIN_NAME, "alice",
            "it's s\xc3\xa9"
            "cret",
            0, DAL_LOGIN_RESULT_OK, alice},
        {DAL_LOGIN_TYPE_AD_LOGIN_NAME, "DOM\\alice",
            "it's s\xc3\xa9"
            "cret",
            1, DAL_LOGIN_RESULT_OK, alice},
        {DAL_LOGIN_TYPE_LOGIN_NAME, "ALICE",
            "it's s\xc3\xa9"
            "cret",
            3, DAL_LOGIN_RESULT_NO_AUTHORITY, kUnchanged},
        {DAL_LOGIN_TYPE_LOGIN_NAME, "alice", "it's secret", 0, DAL_LOGIN_RESULT_DENIED2, kUnchanged},
        {DAL_LOGIN_TYPE_LOGIN_NAME, "nobody", "pw", 0, DAL_LOGIN_RESULT_DENIED1, kUnchanged},
        {DAL_LOGIN_TYPE_LOGIN_NAME, "carol", "pw", 0, DAL_LOGIN_RESULT_DENIED3, kUnchanged},
        {DAL_LOGIN_TYPE_LOGIN_NAME, "dan", "pw", 0, DAL_LOGIN_RESULT_DENIED4, kUnchanged},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.password);
        DAL_LOGIN_RESULT result = c.result == DAL_LOGIN_RESULT_OK ? DAL_LOGIN_RESULT_DENIED5 : DAL_LOGIN_RESULT_OK;
        int user_id = kUnchanged;
        EXPECT_EQ(DB_User::Login(c.type, c.name, c.password, c.required, user_id, result), DAL_OK);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(user_id, c.user_id);
    }
    // What the function wrote was committed: the accepted logins and the one
    // counted failure of alice.
    EXPECT_EQ(main().Text("SELECT last_login_time IS NOT NULL FROM users WHERE user_id=$1", {alice}), "t");
    EXPECT_EQ(main().Int("SELECT login_failure_count FROM users WHERE user_id=$1", {alice}), 1);
}

// A password with characters beyond ASCII, set through the schema's helper,
// logs in from a client in another encoding than the server's (UTF8 here):
// the digest is of the password as the server holds it.
TEST_F(LoginRealTest, PasswordsFromClientsInOtherEncodings)
{
    struct Case {
        char const* encoding;
        char const* password; // in that encoding
        char const* utf8;     // the same password in the server's encoding
    } const cases[] = {
        {"LATIN1", "p\xe4ssw\xf6rt", "p\xc3\xa4ssw\xc3\xb6rt"},
        {"WIN1252", "\x80uro", "\xe2\x82\xacuro"},
        // Shift JIS: a trail byte 0x5c (U+30BD), a half-width katakana and a
        // backslash, which stays a backslash.
        {"SJIS", "\x83p\x83X\x83\x8f\x81[\x83h\x83\x5c\xb1\x5c",
            "\xe3\x83\x91\xe3\x82\xb9\xe3\x83\xaf\xe3\x83\xbc\xe3\x83\x89\xe3\x82\xbd\xef\xbd\xb1\x5c"},
        // EUC-JP, with a circled digit of the vendor extension.
        {"EUC_JP", "\xa5\xd1\xa5\xb9\xa5\xef\xa1\xbc\xa5\xc9\xad\xa1",
            "\xe3\x83\x91\xe3\x82\xb9\xe3\x83\xaf\xe3\x83\xbc\xe3\x83\x89\xe2\x91\xa0"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.encoding);
        std::string const name = std::string("user_") + c.encoding;
        int const id = AddUser(name);
        SetPassword(id, c.utf8);
        ScopedEnv encoding("PGCLIENTENCODING", c.encoding);
        // With reuse on, a kept connection keeps the encoding it was opened with.
        DALCloseIdleConnections();
        DAL_LOGIN_RESULT result = DAL_LOGIN_RESULT_DENIED5;
        int user_id = kUnchanged;
        EXPECT_EQ(DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, name.c_str(), c.password, 0, user_id, result), DAL_OK);
        EXPECT_EQ(result, DAL_LOGIN_RESULT_OK);
        EXPECT_EQ(user_id, id);
    }
    // The server's bytes read as LATIN1 are another password.
    ScopedEnv encoding("PGCLIENTENCODING", "LATIN1");
    DALCloseIdleConnections();
    DAL_LOGIN_RESULT result = DAL_LOGIN_RESULT_OK;
    int user_id = kUnchanged;
    EXPECT_EQ(DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, "user_LATIN1", "p\xc3\xa4ssw\xc3\xb6rt", 0, user_id, result),
        DAL_OK);
    EXPECT_EQ(result, DAL_LOGIN_RESULT_DENIED2);
    EXPECT_EQ(user_id, kUnchanged);
    DALCloseIdleConnections(); // none in LATIN1 is left for the next test
}

// While a login runs, the statement that the server shows for it holds
// neither the login name nor the digest. Another connection holds the user's
// row, which the login function locks first, so that each login of the batch
// is seen inside its call.
TEST_F(LoginRealTest, NameAndDigestAreNotInTheActivityView)
{
    std::string const login_name = "watched" + std::to_string(getpid());
    int const id = AddUser(login_name);
    std::string const passwords[] = {"secret", "it's", "p\xc3\xa4sswort", std::string(200, 'p')};
    for (auto const& password : passwords) {
        SCOPED_TRACE(password.substr(0, 20));
        SetPassword(id, password);
        std::string const digest = main().Text("SELECT md5($1::text)", {password});
        qdal_test::Db holder(qdal_test::MainConnInfo());
        holder.Exec("BEGIN; SELECT 1 FROM users WHERE user_id=" + std::to_string(id) + " FOR UPDATE;");

        DAL_LOGIN_RESULT result = DAL_LOGIN_RESULT_DENIED5;
        int user_id = kUnchanged;
        int rc = -1;
        std::thread login([&] {
            rc = DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, login_name.c_str(), password.c_str(), 0, user_id, result);
        });
        // The view reads a backend's text apart from its wait, so a waiting
        // backend can still show the statement before (the BEGIN): poll
        // until the login's own statement is shown.
        std::string query;
        std::vector<std::string> seen;
        qdal_test::Eventually([&] {
            auto const waiting = main().Rows("SELECT query FROM pg_stat_activity WHERE datname = current_database() "
                                             "AND cardinality(pg_blocking_pids(pid)) > 0 AND query <> '';");
            EXPECT_LE(waiting.size(), 1u);
            if (!waiting.empty()) {
                query = waiting[0][0];
                seen.push_back(query);
            }
            return query.find("quellor_login(") != std::string::npos;
        });
        holder.Exec("COMMIT;");
        login.join();

        ASSERT_NE(query.find("quellor_login("), std::string::npos)
            << "the login was not seen waiting in its statement; last seen: " << query;
        for (auto const& text : seen) {
            EXPECT_EQ(text.find(digest), std::string::npos) << text;
            EXPECT_EQ(text.find(login_name), std::string::npos) << text;
        }
        EXPECT_EQ(rc, DAL_OK);
        EXPECT_EQ(result, DAL_LOGIN_RESULT_OK);
        EXPECT_EQ(user_id, id);
    }
}

// A server in LATIN1, reached from a UTF-8 client: the digest is of the
// LATIN1 bytes, and a password that LATIN1 cannot hold is refused with
// DAL_ERR_PARAM before anything is sent.
TEST_F(LoginTestBase, PasswordTheServerEncodingCannotHold)
{
    std::string const db = "qdal_latin1_t" + std::to_string(getpid());
    main().Exec("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    ASSERT_TRUE(
        main().Exec("CREATE DATABASE " + db + " ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"));
    struct DropAfter {
        qdal_test::Db& admin;
        std::string name;
        ~DropAfter() { admin.Exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)"); }
    } const drop{main(), db};
    std::string const conninfo = qdal_test::ConnInfoFor(db) + " client_encoding='UTF8'";
    {
        qdal_test::Db latin1(conninfo);
        latin1.Exec("CREATE TABLE login_calls (digest text);"
                    "CREATE FUNCTION quellor_login(p_login_type integer, p_login_name text, p_passwd_digest text) "
                    "RETURNS integer LANGUAGE sql VOLATILE AS $$ "
                    "INSERT INTO login_calls VALUES (p_passwd_digest); SELECT -2; $$");
        ScopedEnv main_db("QUELLOR_DAL_MAIN", conninfo.c_str());
        struct Case {
            char const* password;
            int rc;
        } const cases[] = {
            {"plain", DAL_OK}, {"p\xc3\xa4ss", DAL_OK}, {"\xe2\x82\xac", DAL_ERR_PARAM}, // the euro sign
            {"p\xc3\xa4\xe3\x83\x91", DAL_ERR_PARAM}, // a katakana after a convertible letter
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.password);
            latin1.Exec("TRUNCATE login_calls");
            DAL_LOGIN_RESULT result = DAL_LOGIN_RESULT_OK;
            int user_id = kUnchanged;
            EXPECT_EQ(DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, "alice", c.password, 0, user_id, result), c.rc);
            if (c.rc == DAL_OK) {
                EXPECT_EQ(result, DAL_LOGIN_RESULT_DENIED2);
                EXPECT_EQ(latin1.Text("SELECT digest FROM login_calls"),
                    latin1.Text("SELECT md5($1::text)", {c.password}));
            } else {
                EXPECT_EQ(result, DAL_LOGIN_RESULT_OK);
                EXPECT_EQ(latin1.Count("SELECT 1 FROM login_calls"), 0);
            }
        }
        EXPECT_NE(latin1.Text("SELECT md5('p\xc3\xa4ss')"), main().Text("SELECT md5('p\xc3\xa4ss')"));
    }
}

// The clear password never appears in a statement that the server sees: with
// every statement of this database logged, the login's call is in the server
// log, the password is not.
TEST_F(LoginRealTest, PasswordIsNotInTheStatementText)
{
    char const* log_path = std::getenv("QUELLOR_PG_LOG");
    ASSERT_NE(log_path, nullptr) << "QUELLOR_PG_LOG names the private cluster's server log";
    std::mt19937_64 random(std::random_device{}());
    std::string const token = std::to_string(getpid()) + "x" + std::to_string(random());
    std::string const login_name = "logged" + token;
    std::string const password = "Pw" + token + "'s";

    int const id = AddUser(login_name);
    SetPassword(id, password);
    std::string const db = main().Text("SELECT current_database()");
    main().Exec("ALTER DATABASE " + db + " SET log_statement = 'all'");
    // The setting holds for sessions opened from now on, not for kept ones.
    DALCloseIdleConnections();
    DAL_LOGIN_RESULT result = DAL_LOGIN_RESULT_DENIED5;
    int user_id = kUnchanged;
    int const right =
        DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, login_name.c_str(), password.c_str(), 0, user_id, result);
    // A refused login (an altered password) goes through the same statement.
    std::string const wrong = password + "!";
    int const refused =
        DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, login_name.c_str(), wrong.c_str(), 0, user_id, result);
    main().Exec("ALTER DATABASE " + db + " RESET log_statement");
    EXPECT_EQ(right, DAL_OK);
    EXPECT_EQ(refused, DAL_OK);
    EXPECT_EQ(result, DAL_LOGIN_RESULT_DENIED2);
    EXPECT_EQ(user_id, id);

    std::ifstream log(log_path);
    ASSERT_TRUE(log.good());
    std::stringstream text;
    text << log.rdbuf();
    std::string const contents = text.str();
    // The login's call, with the name in it or among its bound values on the
    // line that follows.
    int logged_calls = 0;
    std::istringstream lines(contents);
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line) {
        if (previous.find("quellor_login(") == std::string::npos)
            continue;
        if (previous.find(login_name) != std::string::npos ||
            (line.find("DETAIL:  parameters:") != std::string::npos && line.find(login_name) != std::string::npos))
            ++logged_calls;
    }
    EXPECT_EQ(logged_calls, 2) << "the login statements were not logged";
    EXPECT_EQ(contents.find("Pw" + token), std::string::npos) << "the password reached the server log";
}

} // namespace
