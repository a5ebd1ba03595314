// The log handler's lifetime, a handler that calls the library, nested
// reports, and texts that never hold a secret of the call.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::ScopedEnv;

namespace {

// A failing call that leaves a report (and a log line) without a server.
int FailingCall()
{
    std::string value;
    return DB_Setting::Get(nullptr, "K", value, nullptr);
}

struct Counting {
    std::atomic<bool> cleared{false};
    std::atomic<int> calls{0};
    std::atomic<int> late{0};
};

void CountingHandler(void* context, int, char const*)
{
    auto* counting = static_cast<Counting*>(context);
    if (counting->cleared.load())
        ++counting->late;
    ++counting->calls;
    std::this_thread::sleep_for(std::chrono::microseconds(200)); // widen the window
}

// Once DALSetLogHandler(nullptr) returns, no thread is inside the old
// handler and none enters it: its context can be freed at once (the
// sanitizer build would see a use after free).
TEST(LogHandler, ClearedUnderSixteenThreadsIsNeverCalledAgain)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            while (!stop.load())
                FailingCall();
        });
    int late = 0, calls = 0;
    for (int round = 0; round < 20; ++round) {
        auto* counting = new Counting;
        DALSetLogHandler(CountingHandler, counting);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DALSetLogHandler(nullptr, nullptr);
        counting->cleared = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        late += counting->late.load();
        calls += counting->calls.load();
        delete counting;
    }
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0, late);
    EXPECT_GT(calls, 0);
}

struct Reentrant {
    std::atomic<int> depth{0};
    std::atomic<int> deepest{0};
    std::atomic<int> calls{0};
    std::vector<int> nested_results;
    std::vector<std::string> nested_messages;
    bool nested_call = true;
};

// Calls the library from inside the handler: a call that succeeds, one that
// fails (its own report), and a change of the handler on the same thread.
void CallingHandler(void* context, int, char const*)
{
    auto* r = static_cast<Reentrant*>(context);
    int const depth = ++r->depth;
    if (depth > r->deepest)
        r->deepest = depth;
    ++r->calls;
    if (r->nested_call) {
        std::string conninfo, source;
        r->nested_results.push_back(DALGetConnectionInfo(0, conninfo, source));
        DAL_ERROR_INFO info;
        r->nested_results.push_back(DALGetLastError(info) ? 1 : 0);
        r->nested_results.push_back(DALGetConnectionInfo(7, conninfo, source));
        if (DALGetLastError(info))
            r->nested_messages.push_back(info.message);
        // Setting the same handler again from inside it returns at once.
        DALSetLogHandler(CallingHandler, context);
    }
    --r->depth;
}

TEST(LogHandler, AHandlerThatCallsTheLibraryNeitherRecursesNorWipesTheReport)
{
    Reentrant r;
    DALSetLogHandler(CallingHandler, &r);
    EXPECT_EQ(DAL_ERR_PARAM, FailingCall());
    DALSetLogHandler(nullptr, nullptr);

    // One handler call: the nested failure's message was dropped, not passed
    // to the handler again.
    EXPECT_EQ(1, r.calls.load());
    EXPECT_EQ(1, r.deepest.load());
    ASSERT_EQ(3u, r.nested_results.size());
    EXPECT_EQ(DAL_OK, r.nested_results[0]);
    EXPECT_EQ(0, r.nested_results[1]); // the nested success has no report
    EXPECT_EQ(DAL_ERR_PARAM, r.nested_results[2]);
    ASSERT_EQ(1u, r.nested_messages.size());
    EXPECT_NE(std::string::npos, r.nested_messages[0].find("which")) << r.nested_messages[0];

    // The enclosing call's report is as it was.
    DAL_ERROR_INFO info;
    ASSERT_TRUE(DALGetLastError(info));
    EXPECT_EQ(DAL_ERR_PARAM, info.result);
    EXPECT_EQ("DB_Setting::Get", info.operation);
    EXPECT_NE(std::string::npos, info.message.find("section_name")) << info.message;
}

// A configuration message raised while a handler that calls the library
// runs: no recursion.
TEST(LogHandler, ConfigurationMessagesInsideAHandlerAreDropped)
{
    char dir_name[] = "/tmp/qdal-handler-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir_name));
    std::string const path = std::string(dir_name) + "/dal.conf";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs("main = host=m\npanel = host=p\nbogus = 1\n", f);
    std::fclose(f);
    Reentrant r;
    {
        ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
        ScopedEnv main("QUELLOR_DAL_MAIN", nullptr);
        DALSetLogHandler(CallingHandler, &r);
        std::string conninfo, source;
        EXPECT_EQ(DAL_ERR_CONNECT, DALGetConnectionInfo(0, conninfo, source));
        DALSetLogHandler(nullptr, nullptr);
    }
    EXPECT_EQ(1, r.deepest.load());
    EXPECT_GE(r.calls.load(), 1);
    std::remove(path.c_str());
    rmdir(dir_name);
}

struct Lines {
    std::mutex mutex;
    std::vector<std::string> lines;
    static void Handle(void* context, int, char const* text)
    {
        auto* self = static_cast<Lines*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.emplace_back(text);
    }
};

class SecretTextTest : public qdal_test::DbTest {
protected:
    void SetUp() override
    {
        Reset({"users"});
        original_ = main().Text("SELECT pg_get_functiondef('quellor_login(integer,text,text)'::regprocedure)");
    }
    void TearDown() override
    {
        main().Exec("DROP FUNCTION IF EXISTS quellor_login(integer, text, text);");
        main().Exec(original_);
    }
    std::string original_;
};

// A server that echoes the bound digest in its detail (as a unique
// violation does): neither the password nor its digest reaches any text.
TEST_F(SecretTextTest, ServerEchoOfTheBoundDigestIsScrubbed)
{
    main().Exec("DROP FUNCTION quellor_login(integer, text, text);");
    main().Exec("CREATE FUNCTION quellor_login(integer, text, text) RETURNS integer LANGUAGE plpgsql AS "
                "$$ BEGIN RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'duplicate key value for ' || $3, "
                "DETAIL = 'Key (digest)=(' || $3 || ') already exists.', HINT = upper($3); END $$;");
    std::string const password = "Pa55-w0rd!";
    std::string const digest = main().Text("SELECT md5('" + password + "')");
    Lines log;
    DALSetLogHandler(Lines::Handle, &log);
    int user_id = 0;
    DAL_LOGIN_RESULT result{};
    EXPECT_EQ(DAL_ERR_SQL, DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, "someone", password.c_str(), 0, user_id, result));
    DALSetLogHandler(nullptr, nullptr);
    DAL_ERROR_INFO info;
    ASSERT_TRUE(DALGetLastError(info));
    EXPECT_EQ("23505", info.sqlstate);
    EXPECT_EQ("duplicate key value for ***", info.message);
    EXPECT_EQ("Key (digest)=(***) already exists.", info.detail);
    std::vector<std::string> texts = {info.message, info.detail, info.hint};
    texts.insert(texts.end(), log.lines.begin(), log.lines.end());
    ASSERT_GT(log.lines.size(), 0u);
    for (std::string const& text : texts) {
        EXPECT_EQ(std::string::npos, text.find(digest)) << text;
        EXPECT_EQ(std::string::npos, text.find(password)) << text;
    }
    // The library's own words are never masked, whatever the secret is.
}

// A URI whose password holds a raw '/': libpq refuses it, and the report
// names the kind of problem in fixed words, never a piece of the string.
TEST(SecretText, RefusedConnectionStringsAreNamedWithoutTheirText)
{
    struct Case {
        char const* conninfo;
        char const* kind;
        std::vector<char const*> secrets;
    } const cases[] = {
        {"postgresql://u:Se cr'e\\t@x:/y%z@127.0.0.1/quellor_db", "is not valid", {"cr'e", "y%z", "Se cr"}},
        {"host=127.0.0.1 password=hunter2 # the test server", "missing '=' after a keyword; trailing '#' comment?",
            {"hunter2"}},
        {"host=127.0.0.1 password='hunter2", "a quoted value is not terminated", {"hunter2"}},
        {"host=127.0.0.1 pasword=hunter2", "an unknown keyword", {"hunter2", "pasword"}},
    };
    Lines log;
    DALSetLogHandler(Lines::Handle, &log);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.conninfo);
        ScopedEnv main("QUELLOR_DAL_MAIN", c.conninfo);
        DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
        EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::GetStatus(1, status));
        DAL_ERROR_INFO info;
        ASSERT_TRUE(DALGetLastError(info));
        // The library's own words stand unmasked.
        EXPECT_NE(std::string::npos,
            info.message.find("the connection string from environment variable QUELLOR_DAL_MAIN is not valid"))
            << info.message;
        EXPECT_NE(std::string::npos, info.message.find(c.kind)) << info.message;
        for (char const* secret : c.secrets)
            EXPECT_EQ(std::string::npos, info.message.find(secret)) << info.message;
    }
    DALSetLogHandler(nullptr, nullptr);
    for (std::string const& line : log.lines)
        for (char const* secret : {"hunter2", "cr'e", "y%z"})
            EXPECT_EQ(std::string::npos, line.find(secret)) << line;
}

// A password that is a common word masks only where the server or libpq
// quotes it, never the library's own words.
TEST(SecretText, TheLibrarysOwnWordsAreNeverMasked)
{
    ScopedEnv main("QUELLOR_DAL_MAIN",
        "host=127.0.0.1 port=1 dbname=quellor_db user=postgres password=the "
        "connect_timeout=2");
    DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::GetStatus(1, status));
    DAL_ERROR_INFO info;
    ASSERT_TRUE(DALGetLastError(info));
    EXPECT_EQ(0u,
        info.message.find("could not connect to the main database (connection string from environment "
                          "variable QUELLOR_DAL_MAIN)"))
        << info.message;
}

} // namespace
