// What a call tells its caller beyond the result code: the server's messages
// through the log handler (never on stderr), the call's deadline, the outcome
// of a COMMIT, and what a failure report holds (alloc_failures.cpp has the
// rule for a failed allocation).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::ScopedEnv;

namespace {

struct Logged {
    int level;
    std::string text;
};

// Collects what the library passes to the log handler.
class LogCapture {
public:
    LogCapture() { DALSetLogHandler(&LogCapture::Handle, this); }
    ~LogCapture() { DALSetLogHandler(nullptr, nullptr); }
    std::vector<Logged> Take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(lines_);
    }

private:
    static void Handle(void* context, int level, char const* text)
    {
        auto* self = static_cast<LogCapture*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.push_back(Logged{level, text});
    }
    std::mutex mutex_;
    std::vector<Logged> lines_;
};

// What the process writes to its stderr while alive.
class StderrCapture {
public:
    StderrCapture()
        : file_(std::tmpfile())
        , saved_(dup(2))
    {
        std::fflush(stderr);
        dup2(fileno(file_), 2);
    }
    ~StderrCapture()
    {
        Restore();
        std::fclose(file_);
    }
    std::string Text()
    {
        Restore();
        std::string text;
        std::rewind(file_);
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            text.append(buffer, n);
        return text;
    }

private:
    void Restore()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
    }
    std::FILE* file_;
    int saved_;
};

DAL_ERROR_INFO LastError()
{
    DAL_ERROR_INFO info{};
    EXPECT_TRUE(DALGetLastError(info));
    return info;
}

class FailureTest : public qdal_test::DbTest {
protected:
    void SetUp() override
    {
        Reset({"publish_job", "settings"});
        qdal_test::SeedJob(main(), 1, 4);
        qdal_test::SeedSetting(main(), "S", "K", "old");
    }
    void TearDown() override
    {
        main().Exec("DROP TRIGGER IF EXISTS qdal_warn ON settings");
        main().Exec("DROP TRIGGER IF EXISTS qdal_at_commit ON settings");
        DALCloseIdleConnections();
    }
    void WarnOnSettingChange()
    {
        main().Exec("CREATE OR REPLACE FUNCTION qdal_warn() RETURNS trigger LANGUAGE plpgsql AS "
                    "$$BEGIN RAISE WARNING 'setting % changed', NEW.key_name; RETURN NEW; END$$");
        main().Exec("CREATE TRIGGER qdal_warn BEFORE UPDATE ON settings FOR EACH ROW EXECUTE FUNCTION qdal_warn()");
    }
    // A deferred trigger, so that `body` runs inside COMMIT.
    void AtCommit(std::string const& body)
    {
        main().Exec("CREATE OR REPLACE FUNCTION qdal_at_commit() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN " + body +
            " RETURN NULL; END$$");
        main().Exec("CREATE CONSTRAINT TRIGGER qdal_at_commit AFTER UPDATE ON settings DEFERRABLE INITIALLY DEFERRED "
                    "FOR EACH ROW EXECUTE FUNCTION qdal_at_commit()");
    }
};

TEST_F(FailureTest, ServerWarningGoesToTheHandlerNeverToStderr)
{
    WarnOnSettingChange();
    for (char const* pool : {"0", "2"}) {
        SCOPED_TRACE(pool);
        ScopedEnv pool_env("QUELLOR_DAL_POOL", pool);
        {
            StderrCapture err;
            EXPECT_EQ(DAL_OK, DB_Setting::Set("S", "K", "quiet", nullptr));
            // A caller's own session is as quiet.
            CDALSession session;
            ASSERT_TRUE(session.Open(qdal_test::MainConnInfo().c_str()));
            EXPECT_EQ(DAL_OK, session.ExecUpdate("UPDATE settings SET value = 'x' WHERE key_name = 'K';"));
            EXPECT_EQ("", err.Text());
        }
        LogCapture log;
        EXPECT_EQ(DAL_OK, DB_Setting::Set("S", "K", "heard", nullptr));
        auto lines = log.Take();
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(DAL_LOG_WARNING, lines[0].level);
        EXPECT_NE(std::string::npos, lines[0].text.find("DB_Setting::Set")) << lines[0].text;
        EXPECT_NE(std::string::npos, lines[0].text.find("setting K changed")) << lines[0].text;
    }
}

TEST_F(FailureTest, StatementTextsTheServerEchoesAreDropped)
{
    // With client_min_messages=log the server sends its log lines, with
    // whole statements, to the client.
    std::string const conninfo =
        qdal_test::MainConnInfo() + " options='-c client_min_messages=log -c log_statement=all'";
    ScopedEnv conn("QUELLOR_DAL_MAIN", conninfo.c_str());
    LogCapture log;
    StderrCapture err;
    EXPECT_EQ(DAL_OK, DB_Setting::Set("S", "K", "secret-value", nullptr));
    EXPECT_EQ("", err.Text());
    for (auto const& line : log.Take())
        EXPECT_EQ(std::string::npos, line.text.find("secret-value")) << line.text;
}

TEST_F(FailureTest, WarningDuringCommitReachesTheHandlerWithTheOperation)
{
    AtCommit("RAISE WARNING 'committed locally, but might not have been replicated';");
    LogCapture log;
    EXPECT_EQ(DAL_OK, DB_Setting::Set("S", "K", "new", nullptr));
    auto lines = log.Take();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(DAL_LOG_WARNING, lines[0].level);
    EXPECT_EQ(0u, lines[0].text.find("DB_Setting::Set: WARNING")) << lines[0].text;
    EXPECT_EQ("new", main().Text("SELECT value FROM settings WHERE key_name = 'K'"));
}

TEST_F(FailureTest, ConnectionLostDuringCommitSaysTheOutcomeIsUnknown)
{
    AtCommit("PERFORM pg_terminate_backend(pg_backend_pid());");
    for (char const* pool : {"0", "2"}) {
        SCOPED_TRACE(pool);
        ScopedEnv pool_env("QUELLOR_DAL_POOL", pool);
        EXPECT_EQ(DAL_ERR_SQL, DB_Setting::Set("S", "K", "lost", nullptr));
        DAL_ERROR_INFO const info = LastError();
        EXPECT_EQ(DAL_ERR_SQL, info.result);
        EXPECT_EQ("DB_Setting::Set", info.operation);
        EXPECT_NE(std::string::npos, info.message.find("outcome is unknown")) << info.message;
        // The next call gets a working connection.
        std::string value;
        EXPECT_EQ(DAL_OK, DB_Setting::Get("S", "K", value, nullptr));
    }
}

TEST_F(FailureTest, ServerFailureReportsItsFields)
{
    // A value that is not valid text in the server's encoding.
    EXPECT_EQ(DAL_ERR_SQL, DB_Job::SetPublishReadyTime(1, L"'2026-02-30 10:00:00'"));
    DAL_ERROR_INFO const info = LastError();
    EXPECT_EQ(DAL_ERR_SQL, info.result);
    EXPECT_EQ("DB_Job::SetPublishReadyTime", info.operation);
    EXPECT_EQ(5u, info.sqlstate.size());
    EXPECT_EQ("22008", info.sqlstate) << info.message;
    EXPECT_NE(std::string::npos, info.message.find("out of range")) << info.message;
    EXPECT_EQ(std::string::npos, info.message.find("UPDATE")) << "no statement text: " << info.message;
}

// A listener that accepts TCP connections and never says a word.
class SilentListener {
public:
    SilentListener()
        : fd_(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen";
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { close(fd_); }
    std::string ConnInfo() const
    {
        return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=quellor_db user=postgres password=hunter2";
    }

private:
    int fd_;
    int port_;
};

TEST_F(FailureTest, DeadlineEndsAConnectThatIsNeverAnswered)
{
    SilentListener listener;
    std::string const conninfo = listener.ConnInfo();
    ScopedEnv conn("QUELLOR_DAL_MAIN", conninfo.c_str());
    ScopedEnv timeout("QUELLOR_DAL_TIMEOUT", "1");
    DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
    EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::GetStatus(1, status));
    DAL_ERROR_INFO const info = LastError();
    EXPECT_EQ(DAL_ERR_CONNECT, info.result);
    EXPECT_NE(std::string::npos, info.message.find("deadline")) << info.message;
    EXPECT_NE(std::string::npos, info.message.find("QUELLOR_DAL_MAIN")) << info.message;
    EXPECT_EQ(std::string::npos, info.message.find("hunter2")) << info.message;
}

TEST_F(FailureTest, DeadlineEndsAWaitForARowLock)
{
    ScopedEnv timeout("QUELLOR_DAL_TIMEOUT", "1");
    qdal_test::Db holder(qdal_test::MainConnInfo());
    holder.Exec("BEGIN");
    holder.Exec("SELECT * FROM settings WHERE key_name = 'K' FOR UPDATE");
    holder.Exec("SELECT * FROM publish_job FOR UPDATE");

    // A write inside a transaction: cancelled before its COMMIT.
    EXPECT_EQ(DAL_ERR_SQL, DB_Setting::Set("S", "K", "late", nullptr));
    DAL_ERROR_INFO info = LastError();
    EXPECT_NE(std::string::npos, info.message.find("deadline")) << info.message;
    EXPECT_NE(std::string::npos, info.message.find("nothing of it was applied")) << info.message;

    // A write on its own runs in a transaction of its own under a
    // deadline: never applied once the lock is released (checked below).
    EXPECT_EQ(DAL_ERR_SQL, DB_Job::IncrementDiskCount(1, DAL_INC_DISK_TYPE_SUCCESS));
    info = LastError();
    EXPECT_NE(std::string::npos, info.message.find("nothing of it was applied")) << info.message;

    // The deadline leaves nothing waiting on the server. Checked while the
    // rows are still held, so that a statement left running would still be
    // waiting; a cancelled backend may show its wait a moment longer.
    std::string waiting;
    qdal_test::Eventually(
        [&] {
            waiting = main().Text("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                  "AND wait_event_type = 'Lock' AND pid <> " +
                std::to_string(PQbackendPID(holder.conn())));
            return waiting == "0";
        },
        500);
    EXPECT_EQ("0", waiting);

    holder.Exec("ROLLBACK");
    EXPECT_EQ("old", main().Text("SELECT value FROM settings WHERE key_name = 'K'"));
    EXPECT_EQ("0", main().Text("SELECT publish_success_count FROM publish_job"));
}

} // namespace

namespace {

// No password of the connection string in any report, whatever libpq makes
// of the string.
TEST_F(FailureTest, ConnectFailuresNeverShowThePassword)
{
    char const* const cases[] = {
        "host=127.0.0.1 port=1 dbname=quellor_db user=postgres password=hunter2 connect_timeout=2",
        "host=127.0.0.1 port=1 password='hunter2' bogus_keyword=1",
        "postgresql://postgres:hunter2@127.0.0.1:1/quellor_db?connect_timeout=2",
        "host=127.0.0.1 port=1 dbname='postgresql://u:hunter2@127.0.0.1:1/x' connect_timeout=2",
        "password=hunter2 host=127.0.0.1 port=1 sslmode=nonsense",
    };
    LogCapture log;
    for (char const* conninfo : cases) {
        SCOPED_TRACE(conninfo);
        ScopedEnv conn("QUELLOR_DAL_MAIN", conninfo);
        DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
        EXPECT_EQ(DAL_ERR_CONNECT, DB_Job::GetStatus(1, status));
        DAL_ERROR_INFO const info = LastError();
        EXPECT_EQ(DAL_ERR_CONNECT, info.result);
        EXPECT_FALSE(info.message.empty());
        EXPECT_NE(std::string::npos, info.message.find("QUELLOR_DAL_MAIN")) << info.message;
        for (std::string const& field : {info.message, info.detail, info.hint})
            EXPECT_EQ(std::string::npos, field.find("hunter2")) << field;
        std::string redacted, source;
        int const found = DALGetConnectionInfo(0, redacted, source);
        if (found == DAL_OK) {
            EXPECT_EQ(std::string::npos, redacted.find("hunter2")) << redacted;
            EXPECT_EQ("environment variable QUELLOR_DAL_MAIN", source);
        } else {
            // A string libpq refuses fails closed before any connection.
            EXPECT_EQ(DAL_ERR_CONNECT, found);
            DAL_ERROR_INFO const refused = LastError();
            EXPECT_NE(std::string::npos, refused.message.find("QUELLOR_DAL_MAIN is not valid")) << refused.message;
            EXPECT_EQ(std::string::npos, refused.message.find("hunter2")) << refused.message;
        }
    }
    for (auto const& line : log.Take())
        EXPECT_EQ(std::string::npos, line.text.find("hunter2")) << line.text;
}

} // namespace

namespace {

TEST(Names, ResultNamesAndVersion)
{
    struct Case {
        int result;
        char const* name;
    } const cases[] = {
        {DAL_OK, "DAL_OK"},
        {DAL_NO_DATA, "DAL_NO_DATA"},
        {DAL_ERR_CONNECT, "DAL_ERR_CONNECT"},
        {DAL_ERR_SQL, "DAL_ERR_SQL"},
        {DAL_ERR_PARAM, "DAL_ERR_PARAM"},
        {DAL_ERR_MEMORY, "DAL_ERR_MEMORY"},
        {DAL_ERR_CONFLICT, "DAL_ERR_CONFLICT"},
        {7, "DAL_RESULT_UNKNOWN"},
        {-1, "DAL_RESULT_UNKNOWN"},
    };
    for (auto const& c : cases)
        EXPECT_STREQ(c.name, DALResultName(c.result));
    EXPECT_STREQ(QUELLOR_DAL_VERSION, DALVersion());
    EXPECT_EQ(std::to_string(QUELLOR_DAL_VERSION_MAJOR) + "." + std::to_string(QUELLOR_DAL_VERSION_MINOR) + "." +
            std::to_string(QUELLOR_DAL_VERSION_PATCH),
        DALVersion());
}

} // namespace
