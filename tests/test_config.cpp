// Where the connection strings and settings come from, and how they are shown.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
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
#include "internal/ConnInfo.h"
#include "internal/Frame.h"
#include "internal/Log.h"
#include "quellor_dal/DALCheck.h"
#include "quellor_dal/DALError.h"

using qdal_test::ScopedEnv;

namespace {

// The sample configuration file of README.md, as printed there.
char const kReadmeSample[] = R"(# quellor-dal connection strings and settings
main  = host=db1 port=5432 dbname=quellor_db user=quellor
panel = host=db1 port=5432 dbname=lcd_db user=quellor
pool = 8            # connection reuse, see below (QUELLOR_DAL_POOL)
pool_idle = 60      # QUELLOR_DAL_POOL_IDLE
timeout = 30        # the call deadline, see below (QUELLOR_DAL_TIMEOUT)
watch_main  = host=db1 port=5432 dbname=quellor_db user=quellor   # a watch's own string (QUELLOR_DAL_WATCH_MAIN)
watch_panel = host=db1 port=5432 dbname=lcd_db user=quellor       # QUELLOR_DAL_WATCH_PANEL
)";

// Each row is parsed straight from memory, so no file, environment variable or cache takes part.
// Two keys are enough to show the grammar: main for connection strings, where blanks, quotes and
// '#' matter, and pool for a plain value.
TEST(ConfigFile, GrammarAsDocumented)
{
    struct Case {
        // A std::string and not a char pointer, because the last row has a NUL byte inside. Its
        // length is given as 26 (13 characters, the NUL, 11 more and the newline), as a C string
        // would end after "main = host=a" and the row would test nothing.
        std::string text;
        // Null and "" differ here: "main =" gives an entry that is found with an empty value and
        // also an error, while a line with an unknown key leaves no entry at all.
        char const* main;  // null: no main entry
        char const* pool;  // null: no pool entry
        char const* error; // null: no error; else a piece of the only error
    } const cases[] = {
        {kReadmeSample, "host=db1 port=5432 dbname=quellor_db user=quellor", "8", nullptr},
        {"main = host=a dbname=b\n", "host=a dbname=b", nullptr, nullptr},
        {"main=host=a", "host=a", nullptr, nullptr},
        {"  main\t =  host=a  \r\n", "host=a", nullptr, nullptr},
        {"# main = host=x\nmain = host=y\n", "host=y", nullptr, nullptr},
        {"main = host=a   # the first server\n", "host=a", nullptr, nullptr},
        {"main = host=a password=ab#cd\n", "host=a password=ab#cd", nullptr, nullptr},
        {"main = host=a password='x #y'\n", "host=a password='x #y'", nullptr, nullptr},
        {"main = host=a password='it\\'s #y' # note\n", "host=a password='it\\'s #y'", nullptr, nullptr},
        {"main = host=a password=x\\ #y\n", "host=a password=x\\ #y", nullptr, nullptr},
        {"\xEF\xBB\xBFmain = host=bom\n", "host=bom", nullptr, nullptr},
        {"pool=4#x\n", nullptr, "4#x", nullptr},
        {"", nullptr, nullptr, nullptr},
        {"main = host=1\nmain = host=2\n", "host=1", nullptr, "line 2: main: given again (first on line 1)"},
        {"mainly = host=a\n", nullptr, nullptr, "line 1: unknown key 'mainly'"},
        {"\n\nhost=a password=secret\n", nullptr, nullptr, "line 3: unknown key 'host'"},
        {"main host=a\n", nullptr, nullptr, "line 1: not a line of the form 'key = value'"},
        {"main =\n", "", nullptr, "line 1: main: no value"},
        {"pool = # none\n", nullptr, "", "line 1: pool: no value"},
        {"= x\n", nullptr, nullptr, "line 1: no key before '='"},
        {std::string("main = host=a\0 password=x\n", 26), nullptr, nullptr, "line 1: the line holds a NUL byte"},
    };
    for (auto const& c : cases) {
        // The trace is cut to 60 characters so that a failure in the long README row does not
        // print the whole sample.
        SCOPED_TRACE(c.text.substr(0, 60));
        // The path only labels the messages here; the text comes from the buffer, and the length
        // is passed so that a NUL does not end it.
        qdal::ConfigText const parsed = qdal::ParseConfigText(c.text.data(), c.text.size(), "/x.conf");
        qdal::ConfigEntry const& main = parsed.entries[qdal::kConfigMain];
        qdal::ConfigEntry const& pool = parsed.entries[qdal::kConfigPool];
        EXPECT_EQ(c.main != nullptr, main.found);
        if (c.main != nullptr) {
            EXPECT_EQ(c.main, main.value);
        }
        EXPECT_EQ(c.pool != nullptr, pool.found);
        if (c.pool != nullptr) {
            EXPECT_EQ(c.pool, pool.value);
        }
        if (c.error == nullptr) {
            // The streamed part is evaluated only when the check fails, so front() is not reached
            // while the vector is empty.
            EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front();
        } else {
            // An ASSERT, because the lines below index errors[0]. It also demands exactly one
            // error: a bad line must not set off a second message.
            ASSERT_EQ(1u, parsed.errors.size());
            // A find result of 0 means the message starts with this text, not merely that it holds
            // it.
            EXPECT_EQ(0u, parsed.errors[0].find("configuration file /x.conf: line ")) << parsed.errors[0];
            EXPECT_NE(std::string::npos, parsed.errors[0].find(c.error)) << parsed.errors[0];
            // For the row "host=a password=secret" the message may name the unknown key 'host' but
            // must not quote the rest of the line, which can hold a password.
            EXPECT_EQ(std::string::npos, parsed.errors[0].find("secret")) << parsed.errors[0];
        }
    }
}

// Gives an empty string when the file cannot be opened. The callers need no separate check for
// that, since their searches for expected text then fail.
std::string FileText(char const* path)
{
    std::string text;
    if (std::FILE* f = std::fopen(path, "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// The sample above is the one README.md and the man page print.
TEST(ConfigFile, ReadmeSampleIsTheTestedOne)
{
    // The commented example that the packages install holds no error either.
    std::string const example = FileText(QDAL_SOURCE_DIR "/examples/dal.conf");
    qdal::ConfigText const parsed = qdal::ParseConfigText(example.data(), example.size(), "dal.conf");
    EXPECT_TRUE(parsed.errors.empty()) << (parsed.errors.empty() ? "" : parsed.errors.front());
    // An empty text would parse without errors too, so these two values prove that the example was
    // found and that its settings are active lines, not commented out.
    EXPECT_EQ("8", parsed.entries[qdal::kConfigPool].value);
    EXPECT_EQ("30", parsed.entries[qdal::kConfigTimeout].value);
    std::string const readme = FileText(QDAL_SOURCE_DIR "/README.md");
    // The man page must hold the sample byte for byte between the no-fill requests .nf and .fi, so
    // the sample cannot be changed in one place alone.
    EXPECT_NE(std::string::npos,
        FileText(QDAL_SOURCE_DIR "/tools/quellorctl/quellorctl.1")
            .find(".nf\n" + std::string(kReadmeSample) + ".fi\n"));
    // There inside a list item: each line indented by three blanks.
    std::string block = "   ```\n";
    // Relies on the sample ending in a newline: strchr then finds an end for every line, and the
    // step past the last one lands on the terminating zero. Without that newline, end would be
    // null.
    for (char const* line = kReadmeSample; *line != '\0';) {
        char const* end = std::strchr(line, '\n');
        block += "   " + std::string(line, end) + "\n";
        line = end + 1;
    }
    block += "   ```\n";
    EXPECT_NE(std::string::npos, readme.find(block));
}

// Collects what reaches the log handler.
// Set in the library and in this program's own copy of the internal pieces
// (which the tests call directly): each logs through its own copy.
struct LogCapture {
    // Registers its own address with both copies, so the object has to stay where it is for as
    // long as it is installed. The tests keep it as a local variable.
    LogCapture()
    {
        DALSetLogHandler(&LogCapture::Handle, this);
        qdal::SetLogHandler(&LogCapture::Handle, this);
    }
    // Both handlers are taken out before the members go away, or a later log call would write into
    // a destroyed vector.
    ~LogCapture()
    {
        DALSetLogHandler(nullptr, nullptr);
        qdal::SetLogHandler(nullptr, nullptr);
    }
    // Static, since the handler is a plain function pointer; the object comes back through the
    // context given at registration. The lock allows for log calls from several threads.
    static void Handle(void* context, int level, char const* text)
    {
        auto* self = static_cast<LogCapture*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.emplace_back(level, text);
    }
    // Returns a copy made under the lock, so a test can walk the result while further lines
    // arrive.
    std::vector<std::pair<int, std::string>> Lines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
};

// Gives each test a directory and a dal.conf of its own. A test points QUELLOR_DAL_CONFIG at
// `path` (or at another file in `dir`) and changes the content through the helpers, which also
// make this program's copy of the configuration look again.
class ConfigFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X's in place. The directory it makes has
        // mode 0700, which UnreadableFileFailsClosed has to widen.
        char dir_name[] = "/tmp/qdal-conf-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir_name));
        dir = dir_name;
        path = dir + "/dal.conf";
        // The file exists from the start, though empty. A test that needs a missing file must name
        // another path.
        Write("");
    }
    void TearDown() override
    {
        // Removes the whole tree, as tests leave further files here, such as a fifo and an
        // oversized configuration.
        std::string const command = "rm -rf '" + dir + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
    }
    // Opening with "wb" empties an existing file and writes into it, so its inode and mode stay
    // the same; only rename() in ChangedFileIsSeen puts a different file at the path. The ASSERTs
    // leave this helper, not the calling test.
    static void WriteAt(std::string const& file, std::string const& text)
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        ASSERT_EQ(text.size(), std::fwrite(text.data(), 1, text.size(), f));
        std::fclose(f);
        // This program's copy of the configuration looks at the file again
        // at its next call (the library's own does within a second).
        qdal::ForgetConfiguration();
    }
    void Write(std::string const& text) { WriteAt(path, text); }
    // Sets the file's modification time `seconds_ago` into the past (old
    // enough that the reader keeps its content while the file is unchanged).
    static void Age(std::string const& file, int seconds_ago)
    {
        struct timespec times[2];
        // The wall clock, because file times are kept in it; a steady clock would give times
        // unrelated to those of the file system.
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= seconds_ago;
        // utimensat takes the access time first and the modification time second; both get the
        // same value.
        times[1] = times[0];
        ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), times, 0));
        qdal::ForgetConfiguration();
    }
    std::string dir;
    std::string path;
};

// Main comes from the environment while panel comes from the file in the same call sequence, which
// shows that the order of precedence applies per string and not to the configuration as a whole.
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
        EXPECT_EQ(3, panel.line);
        EXPECT_EQ("host=from-file-panel", qdal::PanelConnInfo());
    }
    {
        // An empty variable counts as unset.
        ScopedEnv m("QUELLOR_DAL_MAIN", "");
        EXPECT_EQ("host=from-file-main", qdal::MainConnInfo());
    }
    // The same string has the same id; another has another.
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    ScopedEnv p("QUELLOR_DAL_PANEL", nullptr);
    // Taken while main is "host=from-file-main". The rewrite below keeps that string and changes
    // only panel, so an id that depended on the file's content or time would change here.
    std::uint64_t const id = qdal::MainConnSource().id;
    Write("main = host=from-file-main\npanel = host=other\n");
    EXPECT_EQ(id, qdal::MainConnSource().id);
    // Compares the id of "host=from-file-main" with that of "host=other".
    EXPECT_NE(id, qdal::PanelConnSource().id);
}

TEST_F(ConfigFileOnDisk, MissingDefaultFileMeansTheBuiltInDefaults)
{
    struct stat st;
    // This path is fixed and lies outside the test's directory, so a file installed on the machine
    // would decide the result.
    if (stat("/etc/quellor/dal.conf", &st) == 0)
        GTEST_SKIP() << "/etc/quellor/dal.conf exists on this machine";
    // Null unsets the variable. Only then may the file be missing: a path named in
    // QUELLOR_DAL_CONFIG that does not exist is an error, as UnusableFileFailsClosed shows.
    ScopedEnv config("QUELLOR_DAL_CONFIG", nullptr);
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    LogCapture log;
    qdal::Tuning tuning;
    qdal::ConnSource const main = qdal::MainConnSource(&tuning);
    EXPECT_TRUE(main.ok);
    EXPECT_TRUE(main.from_default);
    EXPECT_EQ(qdal::kDefaultMainConnInfo, main.conninfo);
    EXPECT_EQ(60, tuning.pool_idle_seconds);
    // Running without a configuration file is a normal state, so it must not leave a warning or an
    // error in the log.
    EXPECT_TRUE(log.Lines().empty());
}

// A file that exists never leads to a built-in string: a missing line, an
// emptied file and any error in it fail closed.
TEST_F(ConfigFileOnDisk, FileThatGivesNoStringFailsClosed)
{
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    ScopedEnv p("QUELLOR_DAL_PANEL", nullptr);
    struct Case {
        char const* text;
        // Two reaches of failure. A missing or malformed connection string closes only its own
        // database: "main = host=m bogus" leaves panel usable. An unknown key or a bad number
        // closes both, even though the two strings above it are valid.
        bool main_ok, panel_ok;
        char const* reason;
    } const cases[] = {
        {"panel = host=p\n", false, true, "has no line for 'main' and QUELLOR_DAL_MAIN is not set"},
        {"", false, false, "has no line for 'main'"},
        {"main = host=m\npanel = host=p\nbogus = 1\n", false, false, "line 3: unknown key 'bogus'"},
        {"main = host=m\npanel = host=p\npool = 8 connections\n", false, false,
            "line 3: pool: '8 connections' is not a whole number"},
        {"main = host=m # note\npanel = host=p\ntimeout = -1\n", false, false, "line 3: timeout:"},
        {"main = host=m bogus\npanel = host=p\n", false, true,
            "the connection string from configuration file " /* path */},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Write(c.text);
        qdal::ConnSource const main = qdal::MainConnSource();
        qdal::ConnSource const panel = qdal::PanelConnSource();
        EXPECT_EQ(c.main_ok, main.ok);
        EXPECT_EQ(c.panel_ok, panel.ok);
        // Checked beside `ok`, so that a refusal cannot hide that a built-in string was chosen on
        // the way.
        EXPECT_FALSE(main.from_default);
        EXPECT_FALSE(panel.from_default);
        EXPECT_EQ(std::string::npos, main.conninfo.find("postgres")) << main.conninfo;
        std::string const& error = main.ok ? panel.error : main.error;
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
        // Besides the reason, the message must name the file, so that a reader of the log knows
        // which one to correct.
        EXPECT_NE(std::string::npos, error.find(path)) << error;
    }
    // The bad connection string names the problem in fixed words, never
    // libpq's quoted piece of it.
    Write("main = host=m password=s3cret trailing\npanel = host=p\n");
    // The word "trailing" after the password has no '=', which makes the string invalid. Comparing
    // the whole message, and not a piece, rules out that the password or the stray word is quoted
    // in it.
    qdal::ConnSource const main = qdal::MainConnSource();
    EXPECT_EQ("the connection string from configuration file " + path +
            ", line 1 is not valid: missing '=' after a keyword; trailing '#' comment?",
        main.error);
}

// A watch's string: its variable, else its key, else the operations'
// string, failing closed as that one does.
TEST_F(ConfigFileOnDisk, WatchStringsAndTheirFallback)
{
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    ScopedEnv p("QUELLOR_DAL_PANEL", nullptr);
    // The rows cover the three sources in turn and then the failures. The panel watch has no
    // variable in this table, so it shows whether an error reaches beyond the main watch.
    struct Case {
        char const* text;
        char const* env_watch_main; // QUELLOR_DAL_WATCH_MAIN (null: unset)
        // A watch string that is present but malformed is not passed over: with "watch_main =
        // host=w bogus" the watch is refused, although "host=m" would be there to fall back on.
        char const* main;           // the main watch's string; null: fails closed
        char const* source;         // a piece of its source, or of its error
        // True when the string was taken from the operations' own setting. It is compared only for
        // rows where the watch has a string.
        bool from_operations;
        bool panel_ok; // the panel watch (its file string only)
    } const cases[] = {
        {"main = host=m\npanel = host=p\n", nullptr, "host=m", "configuration file ", true, true},
        {"main = host=m\npanel = host=p\nwatch_main = host=w\n", nullptr, "host=w", "configuration file ", false, true},
        {"main = host=m\npanel = host=p\nwatch_main = host=w\n", "host=e", "host=e",
            "environment variable QUELLOR_DAL_WATCH_MAIN", false, true},
        {"main = host=m\npanel = host=p\nwatch_main = host=w\n", "", "host=w", "configuration file ", false, true},
        {"panel = host=p\n", nullptr, nullptr, "has no line for 'main'", true, true},
        {"panel = host=p\nwatch_main = host=w\n", nullptr, "host=w", "configuration file ", false, true},
        {"main = host=m\npanel = host=p\nwatch_main = host=w bogus\n", nullptr, nullptr, "line 3 is not valid", false,
            true},
        {"main = host=m\npanel = host=p\nwatch_panel =\n", nullptr, nullptr, "line 3: watch_panel: no value", false,
            false},
        {"main = host=m\npanel = host=p\nwatch_main = host=1\nwatch_main = host=2\n", nullptr, nullptr,
            "watch_main: given again", false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // Null leaves the variable unset and "" sets it empty; both must lead on to the file, as
        // the fourth row shows with "host=w".
        ScopedEnv env("QUELLOR_DAL_WATCH_MAIN", c.env_watch_main);
        Write(c.text);
        qdal::ConnSource const watch = qdal::WatchConnSourceFor(qdal::Database::Main);
        EXPECT_EQ(c.main != nullptr, watch.ok) << watch.error;
        if (c.main != nullptr) {
            EXPECT_EQ(c.main, watch.conninfo);
            EXPECT_NE(std::string::npos, watch.source.find(c.source)) << watch.source;
            EXPECT_EQ(c.from_operations, watch.from_operations);
        } else {
            EXPECT_NE(std::string::npos, watch.error.find(c.source)) << watch.error;
        }
        // False only where the file itself has an error: an empty watch_panel or a repeated
        // watch_main closes both watches, while a missing main line does not touch panel.
        EXPECT_EQ(c.panel_ok, qdal::WatchConnSourceFor(qdal::Database::Panel).ok);
    }
    // The report names each watch string with its source.
    Write("main = host=m\npanel = host=p\nwatch_panel = host=wp password=hidden\n");
    DAL_CONFIG_REPORT report;
    ASSERT_EQ(DAL_OK, DALGetConfigReport(report));
    // An ASSERT on the exact count, since entries 6 and 7 are indexed below. A setting added to
    // the report changes this number and may move the positions.
    ASSERT_EQ(8u, report.settings.size());
    EXPECT_EQ("watch_main", report.settings[6].name);
    EXPECT_EQ("host=m", report.settings[6].value);
    EXPECT_EQ("as main: configuration file " + path + ", line 1", report.settings[6].source);
    EXPECT_EQ("watch_panel", report.settings[7].name);
    // The report is meant to be shown, so a password in a watch string must be masked like any
    // other.
    EXPECT_EQ(std::string::npos, report.settings[7].value.find("hidden")) << report.settings[7].value;
    EXPECT_EQ("configuration file " + path + ", line 3", report.settings[7].source);
}

TEST_F(ConfigFileOnDisk, BadEnvironmentFailsClosed)
{
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    // The file is valid, so each refusal below can only come from the one variable set in the
    // loop.
    Write("main = host=m\npanel = host=p\npool = 2\n");
    struct Case {
        char const* name;
        char const* value;
        char const* reason;
    } const cases[] = {
        {"QUELLOR_DAL_POOL", "abc", "environment variable QUELLOR_DAL_POOL: 'abc' is not a whole number"},
        {"QUELLOR_DAL_POOL_IDLE", "1m", "environment variable QUELLOR_DAL_POOL_IDLE: '1m'"},
        {"QUELLOR_DAL_TIMEOUT", "2.5", "environment variable QUELLOR_DAL_TIMEOUT: '2.5'"},
        {"QUELLOR_DAL_TIMEOUT", "99999999999", "environment variable QUELLOR_DAL_TIMEOUT"},
        {"QUELLOR_DAL_MAIN", "host=a password=pw#1 nonsense",
            "the connection string from environment variable QUELLOR_DAL_MAIN is not valid: missing '=' after a "
            "keyword; trailing '#' comment?"},
        {"QUELLOR_DAL_MAIN", "postgresql://u:Se cr'e\\t@x:/y%z@127.0.0.1/db",
            "the connection string from environment variable QUELLOR_DAL_MAIN is not valid"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        ScopedEnv bad(c.name, c.value);
        qdal::ConnSource const main = qdal::MainConnSource();
        EXPECT_FALSE(main.ok);
        EXPECT_NE(std::string::npos, main.error.find(c.reason)) << main.error;
        // Pieces of the passwords in the last two rows. They are looked for in every row's
        // message, as an error about a string must not repeat its content.
        for (char const* secret : {"pw#1", "cr'e", "y%z"})
            EXPECT_EQ(std::string::npos, main.error.find(secret)) << main.error;
        // The exported calls fail the same way.
        std::string conninfo = "untouched", source;
        EXPECT_EQ(DAL_ERR_CONNECT, DALGetConnectionInfo(0, conninfo, source));
        EXPECT_EQ("untouched", conninfo);
        DAL_ERROR_INFO info;
        ASSERT_TRUE(DALGetLastError(info));
        // The library and this program's own copy resolve separately; equal texts show that the
        // exported call passes the reason on unchanged.
        EXPECT_EQ(main.error, info.message);
    }
    // An empty variable counts as unset and not as a bad number, so the pool size 2 from the file
    // applies.
    ScopedEnv blank("QUELLOR_DAL_POOL", "");
    qdal::Tuning tuning;
    EXPECT_TRUE(qdal::MainConnSource(&tuning).ok);
    EXPECT_EQ(2, tuning.pool);
}

// Each unusable configuration file fails closed: no defaults, an error
// naming the file and why.
TEST_F(ConfigFileOnDisk, UnusableFileFailsClosed)
{
    std::string const fifo = dir + "/fifo.conf";
    // Opening a fifo for reading normally blocks until a writer comes. This row would hang, not
    // just fail, if the reader opened it in the plain way.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::string const large = dir + "/large.conf";
    // The valid main line comes first, so a reader that took only the part within the limit would
    // find "host=a" and wrongly succeed. The x's alone fill the limit, and the rest adds 17 bytes.
    WriteAt(large, "main = host=a\n# " + std::string(qdal::kMaxConfigSize, 'x') + "\n");
    struct Case {
        std::string file;
        char const* reason;
    } const cases[] = {
        {fifo, "not a regular file"},
        {dir, "not a regular file"},
        {large, "larger than the limit"},
        {dir + "/nonexistent.conf", "does not exist"},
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
        // The message has to start with the path in use, which differs from row to row.
        EXPECT_EQ(0u, main.error.find("configuration file " + c.file + ": ")) << main.error;
        EXPECT_NE(std::string::npos, main.error.find(c.reason)) << main.error;
        EXPECT_EQ("", qdal::MainConnInfo());
        // Even with the string in the environment.
        ScopedEnv env_main("QUELLOR_DAL_MAIN", "host=from-env");
        // A file that was named but cannot be used closes the configuration as a whole; a variable
        // does not stand in for it.
        EXPECT_FALSE(qdal::MainConnSource().ok);

        std::string conninfo = "untouched", source;
        EXPECT_EQ(DAL_ERR_CONNECT, DALGetConnectionInfo(0, conninfo, source));
        EXPECT_EQ("untouched", conninfo);
        DAL_ERROR_INFO info;
        ASSERT_TRUE(DALGetLastError(info));
        EXPECT_EQ(DAL_ERR_CONNECT, info.result);
        // main.error was taken before QUELLOR_DAL_MAIN was set, and the library is asked while it
        // is set. Equal texts show that the variable changes nothing.
        EXPECT_EQ(main.error, info.message);
        EXPECT_EQ("DALGetConnectionInfo", info.operation);
    }
}

// Root opens a file of mode 000 all the same: the check then runs in a
// child that has given up root.
TEST_F(ConfigFileOnDisk, UnreadableFileFailsClosed)
{
    Write("main = host=secret-file\n");
    ASSERT_EQ(0, chmod(path.c_str(), 0));
    // mkdtemp made the directory for its owner only. Others must be able to pass through it, so
    // that the refusal comes from the file's own mode and not from the directory.
    ASSERT_EQ(0, chmod(dir.c_str(), 0755));
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    // Folds the result into one string, so that the same check can run here directly or in the
    // child, whose answer comes back as bytes through the pipe.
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
            // The group goes first: once setuid has given up root, the process may no longer
            // change its group. The exit codes tell the steps apart: 2 for this one, 3 for a short
            // write.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            // fork copies the parent's memory, including whatever configuration state it holds, so
            // the child starts afresh and opens the file with its own rights.
            qdal::ForgetConfiguration();
            std::string const text = check();
            ssize_t const n = write(fds[1], text.data(), text.size());
            _exit(n == static_cast<ssize_t>(text.size()) ? 0 : 3);
        }
        // The parent must close its copy of the write end. Otherwise read() below would not report
        // the end of the data after the child exits, and the test would hang.
        close(fds[1]);
        char buffer[512];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            outcome.append(buffer, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        // Reaps the child after the pipe is drained. Its exit status is checked first, as an empty
        // or cut outcome would otherwise look like a wrong message.
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(0, WEXITSTATUS(status));
    }
    EXPECT_EQ("closed configuration file " + path + ": cannot be opened: Permission denied", outcome);
}

TEST_F(ConfigFileOnDisk, ChangedFileIsSeen)
{
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    ScopedEnv p("QUELLOR_DAL_PANEL", "host=p");
    Write("main = host=aaaa\n");
    // Aged so that the content is kept; a file changed just now would be read again anyway, and
    // the steps below would not test how a change is noticed.
    Age(path, 100);
    EXPECT_EQ("host=aaaa", qdal::MainConnInfo());
    EXPECT_EQ("host=aaaa", qdal::MainConnInfo());

    // The same size, a new modification time.
    Write("main = host=bbbb\n");
    // 50 seconds ago against 100 before: the time differs, yet it is still old enough for the
    // content to be kept. The length is equal, as "aaaa" and "bbbb" have four letters each.
    Age(path, 50);
    EXPECT_EQ("host=bbbb", qdal::MainConnInfo());

    // Another file put in its place, with the same size and times.
    std::string const next = dir + "/next.conf";
    WriteAt(next, "main = host=cccc\n");
    Age(next, 50);
    // rename puts a different inode at the path. Size and age give the reader almost nothing to go
    // by, so the file's identity has to count.
    ASSERT_EQ(0, rename(next.c_str(), path.c_str()));
    // Called by hand, because rename and truncate do not go through WriteAt, which would do it.
    qdal::ForgetConfiguration();
    EXPECT_EQ("host=cccc", qdal::MainConnInfo());

    // A file that becomes unusable is refused, not served from before.
    ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(qdal::kMaxConfigSize) + 1));
    qdal::ForgetConfiguration();
    EXPECT_FALSE(qdal::MainConnSource().ok);

    // The library's own calls see a change within a second, unasked.
    Write("main = host=eeee\n");
    std::string conninfo, source;
    ASSERT_EQ(DAL_OK, DALGetConnectionInfo(0, conninfo, source));
    EXPECT_EQ("host=eeee", conninfo);
    Write("main = host=ffff\n");
    // A little more than the one second within which the library looks at the file again. Write
    // resets only this program's copy, so the library has to notice by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(DAL_OK, DALGetConnectionInfo(0, conninfo, source));
    EXPECT_EQ("host=ffff", conninfo);
}

// A thread that resolved the configuration before sees, at its next call,
// a change of the environment at once, and a change of the file as soon as
// any thread has seen it.
TEST_F(ConfigFileOnDisk, EachThreadSeesAChangeSeenElsewhere)
{
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", "host=env1");
    ScopedEnv p("QUELLOR_DAL_PANEL", "host=p");
    Write("main = host=file1\n");
    int const kTurns = 4;
    // Turns handed over with a condition variable (a spin would starve
    // under valgrind's one-thread-at-a-time scheduler).
    std::mutex mutex;
    std::condition_variable changed;
    // Carries the turns: 2i tells the other thread to make call i, and 2i + 1 tells this thread
    // that it is done. For turn 1 that is 2, then 3. It is read and written under the mutex.
    int step = -1; // no turn given yet
    // Filled by the other thread without the lock and read only after join(), which orders the
    // two.
    std::string seen[kTurns];
    std::thread other([&] {
        for (int i = 0; i < kTurns; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return step == 2 * i; });
            // The call is made outside the lock. This thread stays in turn() meanwhile, since step
            // has not moved on yet.
            lock.unlock();
            seen[i] = qdal::MainConnInfo();
            lock.lock();
            step = 2 * i + 1;
            changed.notify_all();
        }
    });
    // The other thread calls once, and this one waits for it.
    auto turn = [&](int i) {
        std::unique_lock<std::mutex> lock(mutex);
        step = 2 * i;
        changed.notify_all();
        changed.wait(lock, [&] { return step == 2 * i + 1; });
    };
    turn(0);
    setenv("QUELLOR_DAL_MAIN", "host=env2", 1);
    turn(1);
    unsetenv("QUELLOR_DAL_MAIN");
    turn(2);
    Write("main = host=file2\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Has to come before turn 3: this call takes in the new content, and the other thread must
    // then answer "host=file2" as well.
    EXPECT_EQ("host=file2", qdal::MainConnInfo()); // this thread looks at the file
    turn(3);
    other.join();
    EXPECT_EQ("host=env1", seen[0]);
    EXPECT_EQ("host=env2", seen[1]);
    // With the variable removed, turn 2 falls back to the file, which still holds its first
    // content.
    EXPECT_EQ("host=file1", seen[2]);
    EXPECT_EQ("host=file2", seen[3]);
}

// A thread that resolved the configuration sees at its next call every
// change the C library's environment calls make, whatever else changed in
// the environment meanwhile, and a string given to putenv rewritten in
// place.
TEST_F(ConfigFileOnDisk, EnvironmentChangesAreSeenAtTheNextCall)
{
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    ScopedEnv other("QDAL_TEST_OTHER", nullptr);
    Write("main = host=file\n");
    // Strings given to putenv: part of the environment until removed.
    static char ours[] = "QUELLOR_DAL_MAIN=host=put1";
    // One change to the environment and the string expected right after it.
    struct Case {
        char const* what;
        std::function<void()> change;
        char const* expected;
    };
    // The rows build on each other, each starting from the environment the one before it left, so
    // they cannot be reordered or run alone. For example, "another added after it" expects
    // "host=b" from the row above.
    std::vector<Case> const cases = {
        {"another variable added", [] { setenv("QDAL_TEST_OTHER", "x", 1); }, "host=file"},
        // The environment as long as before, ours last in the place of the other.
        {"another removed, ours added",
            [] {
                // One variable goes and one comes, so the number of entries is the same as before.
                // A reader that only counted them would miss this change.
                unsetenv("QDAL_TEST_OTHER");
                setenv("QUELLOR_DAL_MAIN", "host=a", 1);
            },
            "host=a"},
        {"set again", [] { setenv("QUELLOR_DAL_MAIN", "host=b", 1); }, "host=b"},
        {"another added after it", [] { setenv("QDAL_TEST_OTHER", "y", 1); }, "host=b"},
        {"unset", [] { unsetenv("QUELLOR_DAL_MAIN"); }, "host=file"},
        {"set empty", [] { setenv("QUELLOR_DAL_MAIN", "", 1); }, "host=file"},
        {"given to putenv", [] { putenv(ours); }, "host=put1"},
        {"its value rewritten in place", [] { ours[std::strlen(ours) - 1] = '2'; }, "host=put2"},
        {"its name rewritten in place", [] { ours[std::strlen("QUELLOR_DAL_MAI")] = 'X'; }, "host=file"},
        {"set after that",
            [] {
                // The previous row turned the last letter of the name into X inside the putenv
                // string, so the entry can be removed only under that new name.
                unsetenv("QUELLOR_DAL_MAIX");
                setenv("QUELLOR_DAL_MAIN", "host=d", 1);
            },
            "host=d"},
    };
    for (Case const& c : cases) {
        // The result is not needed. The call makes sure that the change below meets a view already
        // built, and no ForgetConfiguration follows, so the next call has to detect the change
        // itself.
        qdal::MainConnInfo(); // this thread's view of the environment is made
        c.change();
        EXPECT_EQ(c.expected, qdal::MainConnInfo()) << c.what;
    }
    // A string of another variable rewritten in place into one of ours is
    // seen at the next full read of the environment, within a second.
    unsetenv("QUELLOR_DAL_MAIN");
    // Static, because putenv puts the array itself into the environment and not a copy. The 32
    // bytes leave room for the longer string written later, which takes 27 with its terminating
    // zero.
    static char room[32] = "QDAL_TEST_PUT=1";
    putenv(room);
    // At this point the array names an unrelated variable, so the string still comes from the
    // file.
    EXPECT_EQ("host=file", qdal::MainConnInfo());
    std::strcpy(room, "QUELLOR_DAL_MAIN=host=late");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ("host=late", qdal::MainConnInfo());
    // Takes the array out of the environment again, under the name it now carries.
    unsetenv("QUELLOR_DAL_MAIN");
}

// A file rewritten in place (truncated, then written) while 16 threads
// call: a call sees the old string, the new one or fails closed, never
// another string (the built-in default among them).
TEST_F(ConfigFileOnDisk, RewrittenInPlaceUnderSixteenThreads)
{
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    ScopedEnv p("QUELLOR_DAL_PANEL", nullptr);
    // The two contents differ in host, in the length of the dbname and in pool, so a mixture of
    // them cannot pass for either one.
    std::string const one = "main = host=one dbname=a\npanel = host=p\npool = 2\n";
    std::string const two = "main = host=two dbname=bb\npanel = host=p\npool = 3\n";
    Write(one);
    std::atomic<bool> stop{false};
    // `refused` is counted but has no expected value, as any number of calls may meet the file
    // half written; `wrong` has to stay at zero.
    std::atomic<int> wrong{0}, refused{0}, answered{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 16; ++t) {
        readers.emplace_back([&, t] {
            while (!stop.load()) {
                std::string conninfo, source;
                // Even threads go through the exported call and its normal caching. Odd threads
                // use this program's copy and drop what it holds before each call, which makes
                // them meet the file in the middle of a rewrite more often.
                if (t % 2 == 0) {
                    if (DALGetConnectionInfo(0, conninfo, source) != DAL_OK) {
                        ++refused;
                        continue;
                    }
                } else {
                    qdal::ForgetConfiguration();
                    qdal::ConnSource const s = qdal::MainConnSource();
                    if (!s.ok) {
                        ++refused;
                        continue;
                    }
                    conninfo = s.conninfo;
                }
                ++answered;
                // Only the two complete strings count as right. An odd thread compares the plain
                // string and an even one the shown form, which are equal here, as neither holds a
                // password.
                if (conninfo != "host=one dbname=a" && conninfo != "host=two dbname=bb")
                    ++wrong;
            }
        });
    }
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        // O_TRUNC empties the same inode, so readers can find the file empty, in half or whole. A
        // rename would not show them the states in between.
        int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        // The file starts with `one`, so the first round, with i = 0, writes `two`, and each round
        // changes the content.
        std::string const& text = i % 2 ? one : two;
        // In two pieces, so that a reader can see half a file (here: half
        // of the main line).
        size_t const half = 14;
        // The first 14 bytes are "main = host=on" or "main = host=tw". Such a piece has the form
        // of a complete line, so a reader that trusted it would answer "host=on", which `wrong`
        // counts.
        ASSERT_EQ(static_cast<ssize_t>(half), write(fd, text.data(), half));
        std::this_thread::yield();
        ASSERT_EQ(static_cast<ssize_t>(text.size() - half), write(fd, text.data() + half, text.size() - half));
        close(fd);
    }
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(0, wrong.load());
    // Guards against an empty success: if each call had been refused, `wrong` would be zero as
    // well.
    EXPECT_GT(answered.load(), 0);
}

TEST_F(ConfigFileOnDisk, WarningsAndErrorsOncePerContent)
{
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    ScopedEnv p("QUELLOR_DAL_PANEL", nullptr);
    Write("main = host=m\npanel = host=p\npool = lots\n");
    LogCapture log;
    for (int i = 0; i < 5; ++i) {
        std::string conninfo, source;
        EXPECT_EQ(DAL_ERR_CONNECT, DALGetConnectionInfo(0, conninfo, source));
    }
    size_t configuration_lines = 0;
    // Lines that name DALGetConnectionInfo report the failed calls and may repeat. What is left is
    // the message about the file's content, which must appear once for five calls.
    for (auto const& line : log.Lines())
        if (line.second.find("DALGetConnectionInfo") == std::string::npos)
            ++configuration_lines;
    EXPECT_EQ(1u, configuration_lines);
    // A file others can read that holds a password: a warning, once.
    Write("main = host=m password=pw\npanel = host=p\n");
    // Done after Write, since the mode decides whether the warning is due; 0644 lets group and
    // others read.
    ASSERT_EQ(0, chmod(path.c_str(), 0644));
    // Counted here so that the lines from the first half of the test do not matter; the five calls
    // below may add only one.
    size_t const before = log.Lines().size();
    for (int i = 0; i < 5; ++i)
        qdal::MainConnSource();
    auto const lines = log.Lines();
    ASSERT_EQ(before + 1, lines.size());
    EXPECT_EQ(DAL_LOG_WARNING, lines.back().first);
    EXPECT_NE(std::string::npos, lines.back().second.find("can be read by every user")) << lines.back().second;
}

TEST_F(ConfigFileOnDisk, Tuning)
{
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    // Both strings come from the environment, so that rows whose file has no main or panel line
    // still give a configuration without errors.
    ScopedEnv m("QUELLOR_DAL_MAIN", "host=x");
    ScopedEnv pn("QUELLOR_DAL_PANEL", "host=y");
    ScopedEnv pool("QUELLOR_DAL_POOL", nullptr);
    ScopedEnv idle("QUELLOR_DAL_POOL_IDLE", nullptr);
    ScopedEnv timeout("QUELLOR_DAL_TIMEOUT", nullptr);
    struct Case {
        char const* file;
        char const* env_pool;
        char const* env_timeout;
        // The values expected after variable, file and default are combined. 2147483647, the
        // largest 32-bit int, must be accepted, and the blanks around " 7 " are ignored.
        int pool, idle, timeout;
        char const* pool_source;
    } const cases[] = {
        {"", nullptr, nullptr, 0, 60, 0, "built-in default"},
        {"pool = 4\npool_idle = 30\ntimeout = 5\n", nullptr, nullptr, 4, 30, 5, "line 1"},
        {"pool = 4\n", "8", nullptr, 8, 60, 0, "environment variable QUELLOR_DAL_POOL"},
        {"pool = 4\n", "", nullptr, 4, 60, 0, "line 1"},
        {"\npool = 2147483647\n", nullptr, " 7 ", 2147483647, 60, 7, "line 2"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        Write(c.file);
        ScopedEnv p("QUELLOR_DAL_POOL", c.env_pool);
        ScopedEnv t("QUELLOR_DAL_TIMEOUT", c.env_timeout);
        // Held in a shared_ptr to const, so the object being checked stays alive and unchanged
        // whatever is loaded later.
        std::shared_ptr<qdal::Configuration const> const config = qdal::CurrentConfiguration();
        EXPECT_TRUE(config->errors.empty());
        EXPECT_EQ(c.pool, config->tuning.pool);
        EXPECT_EQ(c.idle, config->tuning.pool_idle_seconds);
        EXPECT_EQ(c.timeout, config->tuning.timeout_seconds);
        EXPECT_NE(std::string::npos, config->tuning_source[0].find(c.pool_source)) << config->tuning_source[0];
    }
}

TEST_F(ConfigFileOnDisk, OperationsConnectWithTheFileString)
{
    // The string for the test database comes from the test support code, whereas
    // qdal::MainConnInfo() below reads it back from the file.
    std::string const real = qdal_test::MainConnInfo();
    Write("main = " + real + "   # the test database\npanel = " + qdal_test::PanelConnInfo() + "\n");
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    CDALSession s;
    // Needs a reachable database. It shows that the trailing comment was cut off and that libpq
    // accepts what is left.
    EXPECT_TRUE(s.Open(qdal::MainConnInfo().c_str()));
}

// The password values libpq reads from a connection string, also inside a
// dbname holding one.
std::vector<std::string> ParsedSecrets(std::string const& conninfo, int depth = 0)
{
    std::vector<std::string> secrets;
    // Null means that libpq refuses the string, and the result is then empty. This also ends the
    // recursion for a plain dbname such as "b", which is no connection string.
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    if (options == nullptr || depth > 3)
        return secrets;
    // libpq ends the array with an entry whose keyword is null. An option without a value has a
    // null val, which must be skipped before it is made into a string.
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr)
            continue;
        if (std::strcmp(o->keyword, "password") == 0 || std::strcmp(o->keyword, "sslpassword") == 0)
            secrets.push_back(o->val);
        // A dbname can itself be a connection string with a password, so it is parsed in the same
        // way. `depth` bounds the nesting.
        if (std::strcmp(o->keyword, "dbname") == 0)
            for (std::string const& s : ParsedSecrets(o->val, depth + 1))
                secrets.push_back(s);
    }
    // The strings were copied into `secrets` before this call releases the array.
    PQconninfoFree(options);
    return secrets;
}

TEST(ConnInfoRedaction, PasswordsAreMasked)
{
    struct Case {
        char const* conninfo;
        char const* redacted; // null: only checked for what it must not hold
        // A piece of the secret as it is spelled in the input, so "p%40ss" and not the decoded
        // "p@ss".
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
        // The checks below go from exact to general: the full text where it is known, then what
        // must be gone and what must be left.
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
        // The source of the secrets; the text is searched for these and not for anything that
        // merely looks like a password.
        char const* conninfo;
        // May hold a secret as written or as decoded: for "p%40ss" both "p@ss" and "p%40ss" must
        // go. Matches inside longer words count too, so "deeper" becomes "***er".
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
        // Takes the text first and the connection string second; both are strings, so swapped
        // arguments would still compile.
        EXPECT_EQ(c.scrubbed, qdal::ScrubSecrets(c.text, c.conninfo));
    }
}

TEST(ConnectionInfo, ExportedQuery)
{
    // The two variables use the two notations, keyword list and URI, so masking is checked for
    // each through the exported call.
    ScopedEnv m("QUELLOR_DAL_MAIN", "host=h password=topsecret dbname=d");
    ScopedEnv p("QUELLOR_DAL_PANEL", "postgresql://u:topsecret@h/lcd");
    std::string conninfo, source;
    ASSERT_EQ(DAL_OK, DALGetConnectionInfo(0, conninfo, source));
    EXPECT_EQ("host=h password=*** dbname=d", conninfo);
    EXPECT_EQ("environment variable QUELLOR_DAL_MAIN", source);
    DAL_ERROR_INFO info;
    // A successful call leaves no last error behind.
    EXPECT_FALSE(DALGetLastError(info));
    ASSERT_EQ(DAL_OK, DALGetConnectionInfo(1, conninfo, source));
    EXPECT_EQ("postgresql://u:***@h/lcd", conninfo);
    EXPECT_EQ("environment variable QUELLOR_DAL_PANEL", source);

    // The values next to the valid range on either side, as 0 is main and 1 is panel.
    for (int which : {-1, 2}) {
        EXPECT_EQ(DAL_ERR_PARAM, DALGetConnectionInfo(which, conninfo, source));
        ASSERT_TRUE(DALGetLastError(info));
        EXPECT_EQ(DAL_ERR_PARAM, info.result);
        // The message has to name the parameter that was wrong.
        EXPECT_NE(std::string::npos, info.message.find("which"));
    }
    EXPECT_EQ(DAL_OK, DALGetConnectionInfo(0, conninfo, source));
    // The refused calls above had set an error, so this shows that the next success clears it.
    EXPECT_FALSE(DALGetLastError(info));
}

} // namespace
