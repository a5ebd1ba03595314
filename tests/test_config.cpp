// Where the connection strings and settings come from, and how they are shown.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DbFixture.h"
#include "internal/Config.h"
#include "internal/Frame.h"
#include "internal/Log.h"
#include "quellor_dal/DALError.h"

using qdal_test::ScopedEnv;

namespace {

TEST(ConfigFile, FindsKeysAsWritten)
{
    struct Case {
        std::string text;
        char const* key;
        bool found;
        char const* value;
    } const cases[] = {
        {"main = host=a dbname=b\n", "main", true, "host=a dbname=b"},
        {"main=host=a", "main", true, "host=a"},
        {"  main\t =  host=a  \r\n", "main", true, "host=a"},
        {"# main = host=x\nmain = host=y\n", "main", true, "host=y"},
        {"main = host=1\nmain = host=2\n", "main", true, "host=2"},
        {"mainly = host=a\n", "main", false, ""},
        {"panel = host=p\n", "main", false, ""},
        {"main host=a\n", "main", false, ""},
        {"main =\n", "main", true, ""},
        {"", "main", false, ""},
        {"panel = host=p\nmain = host=m", "panel", true, "host=p"},
        {"main = password='a=b' host=c\n", "main", true, "password='a=b' host=c"},
        // What follows the line does not make the reader drop it.
        {"main = host=a\r\n# " + std::string(200000, 'x'), "main", true, "host=a"},
        {"main = host=a\n" + std::string("\0\0junk\0", 7) + "\npanel = host=p", "main", true, "host=a"},
        {"\xEF\xBB\xBFmain = host=bom\n", "main", true, "host=bom"},
        // A value holding a NUL byte is not usable (libpq would read only its start).
        {std::string("main = host=a\0 password=x\n", 26), "main", false, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        std::string value;
        EXPECT_EQ(c.found, qdal::FindConfigValue(c.text.data(), c.text.size(), c.key, value));
        if (c.found) {
            EXPECT_EQ(c.value, value);
        }
    }
    std::string const nul("# first\nmain = host=a\0b\n", 24);
    qdal::ConfigEntry const entry = qdal::FindConfigEntry(nul.data(), nul.size(), "main");
    EXPECT_TRUE(entry.found);
    EXPECT_TRUE(entry.has_nul);
    EXPECT_EQ(2, entry.line);
}

// Collects what reaches the log handler.
// Set in the library and in this program's own copy of the internal pieces
// (which the tests call directly): each logs through its own copy.
struct LogCapture {
    LogCapture()
    {
        DALSetLogHandler(&LogCapture::Handle, this);
        qdal::SetLogHandler(&LogCapture::Handle, this);
    }
    ~LogCapture()
    {
        DALSetLogHandler(nullptr, nullptr);
        qdal::SetLogHandler(nullptr, nullptr);
    }
    static void Handle(void* context, int level, char const* text)
    {
        auto* self = static_cast<LogCapture*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.emplace_back(level, text);
    }
    std::vector<std::pair<int, std::string>> Lines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
};

class ConfigFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir_name[] = "/tmp/qdal-conf-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir_name));
        dir = dir_name;
        path = dir + "/dal.conf";
        Write("");
    }
    void TearDown() override
    {
        std::string const command = "rm -rf '" + dir + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
    }
    static void WriteAt(std::string const& file, std::string const& text)
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        ASSERT_EQ(text.size(), std::fwrite(text.data(), 1, text.size(), f));
        std::fclose(f);
    }
    void Write(std::string const& text) { WriteAt(path, text); }
    // Sets the file's modification time `seconds_ago` into the past (old
    // enough that the reader keeps its content while the file is unchanged).
    static void Age(std::string const& file, int seconds_ago)
    {
        struct timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= seconds_ago;
        times[1] = times[0];
        ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), times, 0));
    }
    std::string dir;
    std::string path;
};

TEST_F(ConfigFileOnDisk, EnvironmentThenFileThenDefaults)
{
    Write("# test configuration\nmain = host=from-file-main\npanel = host=from-file-panel\n");
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    {
        ScopedEnv m("QUELLOR_DAL_MAIN", "host=from-env");
        ScopedEnv p("QUELLOR_DAL_PANEL", nullptr);
        qdal::ConnSource const main = qdal::MainConnSource();
        EXPECT_TRUE(main.ok);
        EXPECT_EQ("host=from-env", main.conninfo);
        EXPECT_EQ("environment variable QUELLOR_DAL_MAIN", main.source);
        EXPECT_FALSE(main.from_default);
        qdal::ConnSource const panel = qdal::PanelConnSource();
        EXPECT_EQ("host=from-file-panel", panel.conninfo);
        EXPECT_EQ("configuration file " + path, panel.source);
        EXPECT_EQ("host=from-file-panel", qdal::PanelConnInfo());
    }
    {
        ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
        EXPECT_EQ("host=from-file-main", qdal::MainConnInfo());
        Write("panel = host=only-panel\n");
        qdal::ConnSource const main = qdal::MainConnSource();
        EXPECT_TRUE(main.ok);
        EXPECT_TRUE(main.from_default);
        EXPECT_EQ("built-in default", main.source);
        EXPECT_EQ("host=localhost port=5432 dbname=quellor_db user=postgres connect_timeout=10", main.conninfo);
        ScopedEnv p("QUELLOR_DAL_PANEL", nullptr);
        Write("main = host=only-main\n");
        EXPECT_EQ("host=localhost port=5432 dbname=lcd_db user=postgres connect_timeout=10", qdal::PanelConnInfo());
    }
}

TEST_F(ConfigFileOnDisk, MissingDefaultFileMeansTheBuiltInDefaults)
{
    struct stat st;
    if (stat("/etc/quellor/dal.conf", &st) == 0)
        GTEST_SKIP() << "/etc/quellor/dal.conf exists on this machine";
    ScopedEnv config("QUELLOR_DAL_CONFIG", nullptr);
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    LogCapture log;
    qdal::Tuning tuning;
    qdal::ConnSource const main = qdal::MainConnSource(&tuning);
    EXPECT_TRUE(main.ok);
    EXPECT_TRUE(main.from_default);
    EXPECT_EQ(qdal::kDefaultMainConnInfo, main.conninfo);
    EXPECT_EQ(60, tuning.pool_idle_seconds);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ConfigFileOnDisk, KeyMissingIsAWarningThenTheDefault)
{
    Write("panel = host=p\n");
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    LogCapture log;
    qdal::ConnSource const main = qdal::MainConnSource();
    EXPECT_TRUE(main.ok);
    EXPECT_TRUE(main.from_default);
    auto const lines = log.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(DAL_LOG_WARNING, lines[0].first);
    EXPECT_NE(std::string::npos, lines[0].second.find(path));
    EXPECT_NE(std::string::npos, lines[0].second.find("'main'"));
}

// Each unusable configuration file fails closed: no defaults, an error
// naming the file and why; for the other settings, a warning and the
// built-in values.
TEST_F(ConfigFileOnDisk, UnusableFileFailsClosed)
{
    std::string const fifo = dir + "/fifo.conf";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::string const large = dir + "/large.conf";
    WriteAt(large, "main = host=a\n# " + std::string(qdal::kMaxConfigSize, 'x') + "\n");
    std::string const nul = dir + "/nul.conf";
    WriteAt(nul, std::string("main = host=a\0 password=x\npanel = host=p\n", 41));
    struct Case {
        std::string file;
        char const* reason;
        bool tuning_warns; // the file cannot be used for the other settings either
    } const cases[] = {
        {fifo, "not a regular file", true},
        {dir, "not a regular file", true},
        {large, "larger than the limit", true},
        {dir + "/nonexistent.conf", "does not exist", true},
        {nul, "line 1: the value of 'main' holds a NUL byte", false},
    };
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    ScopedEnv pool("QUELLOR_DAL_POOL", nullptr);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        ScopedEnv config("QUELLOR_DAL_CONFIG", c.file.c_str());
        qdal::Tuning tuning;
        qdal::ConnSource const main = qdal::MainConnSource(&tuning);
        EXPECT_FALSE(main.ok);
        EXPECT_TRUE(main.conninfo.empty());
        EXPECT_EQ(0u, main.error.find("configuration file " + c.file + ": "));
        EXPECT_NE(std::string::npos, main.error.find(c.reason)) << main.error;
        EXPECT_EQ("", qdal::MainConnInfo());

        std::string conninfo = "untouched", source;
        EXPECT_EQ(DAL_ERR_CONNECT, DALGetConnectionInfo(0, conninfo, source));
        EXPECT_EQ("untouched", conninfo);
        DAL_ERROR_INFO info;
        ASSERT_TRUE(DALGetLastError(info));
        EXPECT_EQ(DAL_ERR_CONNECT, info.result);
        EXPECT_EQ(main.error, info.message);
        EXPECT_EQ("DALGetConnectionInfo", info.operation);

        LogCapture log;
        qdal::Tuning const t = qdal::ReadTuning();
        EXPECT_EQ(0, t.pool);
        EXPECT_EQ(60, t.pool_idle_seconds);
        EXPECT_EQ(0, t.timeout_seconds);
        auto const lines = log.Lines();
        ASSERT_EQ(c.tuning_warns ? 1u : 0u, lines.size());
        if (c.tuning_warns) {
            EXPECT_EQ(DAL_LOG_WARNING, lines[0].first);
            EXPECT_NE(std::string::npos, lines[0].second.find(c.file));
        }
    }
}

// Root opens a file of mode 000 all the same: the check then runs in a
// child that has given up root.
TEST_F(ConfigFileOnDisk, UnreadableFileFailsClosed)
{
    Write("main = host=secret-file\n");
    ASSERT_EQ(0, chmod(path.c_str(), 0));
    ASSERT_EQ(0, chmod(dir.c_str(), 0755));
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    auto check = [] {
        qdal::ConnSource const main = qdal::MainConnSource();
        return std::string(main.ok ? "ok " : "closed ") + main.error;
    };
    std::string outcome;
    if (geteuid() != 0) {
        outcome = check();
    } else {
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        pid_t const child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            std::string const text = check();
            ssize_t const n = write(fds[1], text.data(), text.size());
            _exit(n == static_cast<ssize_t>(text.size()) ? 0 : 3);
        }
        close(fds[1]);
        char buffer[512];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            outcome.append(buffer, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(0, WEXITSTATUS(status));
    }
    EXPECT_EQ("closed configuration file " + path + ": cannot be opened: Permission denied", outcome);
}

TEST_F(ConfigFileOnDisk, ChangedFileIsSeenAtTheNextCall)
{
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    Write("main = host=aaaa\n");
    Age(path, 100);
    EXPECT_EQ("host=aaaa", qdal::MainConnInfo());
    EXPECT_EQ("host=aaaa", qdal::MainConnInfo());

    // The same size, a new modification time.
    Write("main = host=bbbb\n");
    Age(path, 50);
    EXPECT_EQ("host=bbbb", qdal::MainConnInfo());

    // Another file put in its place, with the same size and times.
    std::string const next = dir + "/next.conf";
    WriteAt(next, "main = host=cccc\n");
    Age(next, 50);
    ASSERT_EQ(0, rename(next.c_str(), path.c_str()));
    EXPECT_EQ("host=cccc", qdal::MainConnInfo());

    // Another length.
    Write("main = host=dddddd\n");
    Age(path, 50);
    EXPECT_EQ("host=dddddd", qdal::MainConnInfo());

    // A file that becomes unusable is refused, not served from before.
    ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(qdal::kMaxConfigSize) + 1));
    EXPECT_FALSE(qdal::MainConnSource().ok);
}

TEST_F(ConfigFileOnDisk, ReadersAndAWriterAtOnce)
{
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    Write("main = host=one\n");
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                std::string const c = qdal::MainConnInfo();
                if (c != "host=one" && c != "host=two")
                    ++wrong;
            }
        });
    }
    std::string const next = dir + "/next.conf";
    for (int i = 0; i < 300; ++i) {
        WriteAt(next, i % 2 ? "main = host=one\n" : "main = host=two\n");
        ASSERT_EQ(0, rename(next.c_str(), path.c_str()));
    }
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(0, wrong.load());
}

TEST_F(ConfigFileOnDisk, Tuning)
{
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv pool("QUELLOR_DAL_POOL", nullptr);
    ScopedEnv idle("QUELLOR_DAL_POOL_IDLE", nullptr);
    ScopedEnv timeout("QUELLOR_DAL_TIMEOUT", nullptr);
    struct Case {
        char const* file;
        char const* env_pool;
        char const* env_timeout;
        int pool, idle, timeout;
        size_t warnings;
    } const cases[] = {
        {"", nullptr, nullptr, 0, 60, 0, 0},
        {"pool = 4\npool_idle = 30\ntimeout = 5\n", nullptr, nullptr, 4, 30, 5, 0},
        {"pool = 4\n", "8", nullptr, 8, 60, 0, 0},
        {"pool = 4\n", "", nullptr, 0, 60, 0, 0},
        {"pool = 4\n", "-1", nullptr, 0, 60, 0, 1},
        {"pool = many\npool_idle = 1m\ntimeout = 2.5\n", nullptr, nullptr, 0, 60, 0, 3},
        {"pool = +3\ntimeout =\n", nullptr, " 7 ", 0, 60, 7, 1},
        {"pool = 99999999999999999999\n", nullptr, nullptr, 2147483647, 60, 0, 0},
        {"main = host=a\n", nullptr, nullptr, 0, 60, 0, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        Write(c.file);
        ScopedEnv p("QUELLOR_DAL_POOL", c.env_pool);
        ScopedEnv t("QUELLOR_DAL_TIMEOUT", c.env_timeout);
        LogCapture log;
        qdal::Tuning const tuning = qdal::ReadTuning();
        EXPECT_EQ(c.pool, tuning.pool);
        EXPECT_EQ(c.idle, tuning.pool_idle_seconds);
        EXPECT_EQ(c.timeout, tuning.timeout_seconds);
        EXPECT_EQ(c.warnings, log.Lines().size());
        // Read with the connection string, the same.
        ScopedEnv m("QUELLOR_DAL_MAIN", "host=x");
        qdal::Tuning with;
        qdal::MainConnSource(&with);
        EXPECT_EQ(tuning.pool, with.pool);
        EXPECT_EQ(tuning.timeout_seconds, with.timeout_seconds);
    }
}

TEST_F(ConfigFileOnDisk, OperationsConnectWithTheFileString)
{
    std::string const real = qdal_test::MainConnInfo();
    Write("main = " + real + "\n");
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    CDALSession s;
    EXPECT_TRUE(s.Open(qdal::MainConnInfo().c_str()));
}

// The password values libpq reads from a connection string, also inside a
// dbname holding one.
std::vector<std::string> ParsedSecrets(std::string const& conninfo, int depth = 0)
{
    std::vector<std::string> secrets;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    if (options == nullptr || depth > 3)
        return secrets;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr)
            continue;
        if (std::strcmp(o->keyword, "password") == 0 || std::strcmp(o->keyword, "sslpassword") == 0)
            secrets.push_back(o->val);
        if (std::strcmp(o->keyword, "dbname") == 0)
            for (std::string const& s : ParsedSecrets(o->val, depth + 1))
                secrets.push_back(s);
    }
    PQconninfoFree(options);
    return secrets;
}

TEST(ConnInfoRedaction, PasswordsAreMasked)
{
    struct Case {
        char const* conninfo;
        char const* redacted; // null: only checked for what it must not hold
        char const* secret;   // must not appear in the result
        char const* kept;     // must appear in the result
    } const cases[] = {
        {"host=a dbname=b", "host=a dbname=b", nullptr, "host=a"},
        {"host=a password=secret user=u", "host=a password=*** user=u", "secret", "user=u"},
        {"password = secret host=a", "password = *** host=a", "secret", "host=a"},
        {"host=a password='se cr\\'et' user=u", "host=a password=*** user=u", "cr\\'et", "user=u"},
        {"host=a password=se\\ cret", "host=a password=***", "cret", "host=a"},
        {"host=a sslpassword=keypass", "host=a sslpassword=***", "keypass", "host=a"},
        {"password=one password=two", "password=*** password=***", "one", nullptr},
        {"postgresql://u:p%40ss@h:5432/db?sslmode=disable", "postgresql://u:***@h:5432/db?sslmode=disable", "p%40ss",
            "sslmode=disable"},
        {"postgres://u:pw@h/db", "postgres://u:***@h/db", ":pw", "@h/db"},
        {"postgresql://h/db?password=x%41y&user=u", "postgresql://h/db?password=***&user=u", "x%41y", "user=u"},
        {"postgresql://u@h/db", "postgresql://u@h/db", nullptr, "u@h"},
        {"postgresql://u:pw@h/db?ssl=true", "postgresql://u:***@h/db?ssl=true", ":pw@", "ssl=true"},
        {"postgresql://h1:5432,h2:5433/db?target_session_attrs=read-write&password=pw",
            "postgresql://h1:5432,h2:5433/db?target_session_attrs=read-write&password=***", "=pw", "h2:5433"},
        {"dbname='postgresql://u:pw@h/db' host=x", "dbname='postgresql://u:***@h/db' host=x", "pw@", "host=x"},
        {"dbname='host=h password=pw2' port=1", "dbname='host=h password=***' port=1", "pw2", "port=1"},
        {"postgresql://h/host%3Dx%20password%3Dpw3", nullptr, "pw3", "postgresql://h/"},
        // Strings libpq refuses keep only what cannot be a password.
        {"host=a password='unterminated", "host=a password=***", "unterminated", "host=a"},
        {"host=a passwrd=typo", "host=a passwrd=***", "typo", "host=a"},
        {"host=a mysecret", "host=a ***", "mysecret", "host=a"},
        {"postgresql://u:pw4@[::1/db", nullptr, "pw4", "postgresql://"},
        {"postgresql://u:pw5@h/db?nope=1", nullptr, "pw5", "postgresql://"},
        {"postgresql://u:pw6/x@h/db", "postgresql://***@h/db", "pw6", nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.conninfo);
        std::string const out = qdal::RedactConnInfo(c.conninfo);
        if (c.redacted != nullptr) {
            EXPECT_EQ(c.redacted, out);
        }
        if (c.secret != nullptr) {
            EXPECT_EQ(std::string::npos, out.find(c.secret)) << out;
        }
        if (c.kept != nullptr) {
            EXPECT_NE(std::string::npos, out.find(c.kept)) << out;
        }
        // What libpq reads from the result holds no password of the input.
        for (std::string const& secret : ParsedSecrets(c.conninfo)) {
            for (std::string const& left : ParsedSecrets(out)) {
                EXPECT_NE(secret, left);
            }
        }
    }
}

TEST(ConnInfoRedaction, SecretsAreScrubbedFromText)
{
    struct Case {
        char const* conninfo;
        char const* text;
        char const* scrubbed;
    } const cases[] = {
        {"host=a password=hunter2", "auth failed for hunter2 at a", "auth failed for *** at a"},
        {"host=a password='it''s'", "nothing secret here", "nothing secret here"},
        {"host=a password='qu\\'ote'", "saw qu'ote and qu\\'ote", "saw *** and ***"},
        {"postgresql://u:p%40ss@h/db", "p@ss or p%40ss", "*** or ***"},
        {"dbname='postgresql://u:inner@h/db'", "database \"postgresql://u:inner@h/db\" does not exist",
            "database \"postgresql://u:***@h/db\" does not exist"},
        {"dbname='host=h password=deep'", "deep and deeper", "*** and ***er"},
        {"host=a sslpassword=kp", "key kp", "key ***"},
        {"host=a passwrd=typo", "invalid connection option \"passwrd\" typo",
            "invalid connection option \"passwrd\" ***"},
        {"postgresql://u:pw9@[::1/db", "end of string in URI: \"postgresql://u:pw9@[::1/db\"",
            "end of string in URI: \"postgresql://u:***@[::1/db\""},
        {"host=a", "host=a user=b", "host=a user=b"},
        {"postgresql://u:pw8@h/db?ssl=true", "pw8: ssl is true", "***: ssl is true"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.conninfo);
        EXPECT_EQ(c.scrubbed, qdal::ScrubSecrets(c.text, c.conninfo));
    }
}

TEST(ConnectionInfo, ExportedQuery)
{
    ScopedEnv m("QUELLOR_DAL_MAIN", "host=h password=topsecret dbname=d");
    ScopedEnv p("QUELLOR_DAL_PANEL", "postgresql://u:topsecret@h/lcd");
    std::string conninfo, source;
    ASSERT_EQ(DAL_OK, DALGetConnectionInfo(0, conninfo, source));
    EXPECT_EQ("host=h password=*** dbname=d", conninfo);
    EXPECT_EQ("environment variable QUELLOR_DAL_MAIN", source);
    DAL_ERROR_INFO info;
    EXPECT_FALSE(DALGetLastError(info));
    ASSERT_EQ(DAL_OK, DALGetConnectionInfo(1, conninfo, source));
    EXPECT_EQ("postgresql://u:***@h/lcd", conninfo);
    EXPECT_EQ("environment variable QUELLOR_DAL_PANEL", source);

    for (int which : {-1, 2}) {
        EXPECT_EQ(DAL_ERR_PARAM, DALGetConnectionInfo(which, conninfo, source));
        ASSERT_TRUE(DALGetLastError(info));
        EXPECT_EQ(DAL_ERR_PARAM, info.result);
        EXPECT_NE(std::string::npos, info.message.find("which"));
    }
    EXPECT_EQ(DAL_OK, DALGetConnectionInfo(0, conninfo, source));
    EXPECT_FALSE(DALGetLastError(info));
}

} // namespace
