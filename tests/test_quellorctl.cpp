// The built quellorctl against this program's private databases: the demo,
// JSON output, exit statuses and messages, login, init.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "DbFixture.h"
#include "quellor_dal/DALVersion.h"

#if defined(QUELLORCTL_PATH) && __has_include(<nlohmann/json.hpp>)
#define HAVE_QUELLORCTL 1
#include <nlohmann/json.hpp>
#endif

namespace {

#ifndef HAVE_QUELLORCTL

TEST(Quellorctl, NotBuilt) { GTEST_SKIP() << "quellorctl is not built (CLI11 or nlohmann_json missing)"; }

#else

using qdal_test::DbTest;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Slurp(std::string const& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TempFile(std::string const& content)
{
    char path[] = "/tmp/qctl-test-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return std::string();
    if (!content.empty() && write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        ADD_FAILURE() << "cannot write " << path;
    close(fd);
    return path;
}

// As the value of an `env` entry: the variable is removed.
char const kUnset[] = "\x01unset";

// Runs quellorctl with the arguments; `env` overrides variables of this
// program's environment (which names its private databases).
Outcome Quellorctl(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
    std::string const& input = std::string())
{
    Outcome run;
    std::string const in = TempFile(input), out = TempFile(""), err = TempFile("");
    pid_t pid = fork();
    if (pid == 0) {
        for (auto const& e : env) {
            if (e.second == kUnset)
                unsetenv(e.first.c_str());
            else
                setenv(e.first.c_str(), e.second.c_str(), 1);
        }
        int fin = open(in.c_str(), O_RDONLY), fout = open(out.c_str(), O_WRONLY), ferr = open(err.c_str(), O_WRONLY);
        dup2(fin, 0);
        dup2(fout, 1);
        dup2(ferr, 2);
        // No terminal: the password prompt must not find one.
        setsid();
        std::vector<char*> argv;
        std::string program = QUELLORCTL_PATH;
        argv.push_back(&program[0]);
        for (auto& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.out = Slurp(out);
    run.err = Slurp(err);
    unlink(in.c_str());
    unlink(out.c_str());
    unlink(err.c_str());
    return run;
}

class QuellorctlTest : public DbTest {
protected:
    // A fresh schema in this program's databases.
    void FreshSchema()
    {
        Outcome init = Quellorctl({"init", "--force"});
        ASSERT_EQ(init.status, 0) << init.err;
    }

    long long Jobs(std::string const& where) { return main().Int("SELECT count(*) FROM publish_job WHERE " + where); }
};

TEST_F(QuellorctlTest, DemoLeavesOneJobInEachPlaceAndRunsAgain)
{
    FreshSchema();
    Outcome demo = Quellorctl({"demo"});
    ASSERT_EQ(demo.status, 0) << demo.out << demo.err;
    EXPECT_EQ(Jobs("publish_status=7 AND flg_delete=0"), 1);
    EXPECT_EQ(Jobs("publish_status=4 AND flg_publish_ready=1"), 1);
    EXPECT_EQ(Jobs("flg_publish_ready=0"), 1);
    // The finished job's discs were counted and taken out; none is left.
    EXPECT_EQ(main().Text("SELECT publish_success_count || '/' || publish_error_count || '/' || publish_out_count "
                          "FROM publish_job WHERE publish_status=7"),
        "3/1/3");
    EXPECT_EQ(main().Count("SELECT 1 FROM disk"), 0);
    EXPECT_GT(main().Int("SELECT count(*) FROM logs"), 0);
    EXPECT_NE(demo.out.find("History"), std::string::npos);

    Outcome again = Quellorctl({"demo"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(Jobs("publish_status=7 AND flg_delete=0"), 2);
    EXPECT_EQ(Jobs("flg_publish_ready=0"), 2);
}

TEST_F(QuellorctlTest, HistoryAsJsonListsThePublishedJob)
{
    FreshSchema();
    ASSERT_EQ(Quellorctl({"demo"}).status, 0);
    int const finished = static_cast<int>(main().Int("SELECT publish_job_id FROM publish_job WHERE publish_status=7"));

    Outcome history = Quellorctl({"jobs", "--queue", "history", "--json"});
    ASSERT_EQ(history.status, 0) << history.err;
    nlohmann::json rows = nlohmann::json::parse(history.out);
    ASSERT_TRUE(rows.is_array());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["publish_job_id"], finished);
    EXPECT_EQ(rows[0]["status_name"], "finished");
    EXPECT_EQ(rows[0]["out_count"], 3);

    Outcome show = Quellorctl({"job", "show", std::to_string(finished), "--json"});
    ASSERT_EQ(show.status, 0) << show.err;
    nlohmann::json job = nlohmann::json::parse(show.out);
    EXPECT_EQ(job["publish_job"]["publish_status"], 7);
    EXPECT_EQ(job["disc_images"].size(), 1u);
    EXPECT_EQ(job["labels"].size(), 1u);

    // A job not yet published has no published time: null, not "".
    int const queued = static_cast<int>(
        main().Int("SELECT publish_job_id FROM publish_job WHERE publish_status=4 AND flg_publish_ready=1"));
    Outcome all = Quellorctl({"jobs", "--json"});
    ASSERT_EQ(all.status, 0) << all.err;
    for (auto const& row : nlohmann::json::parse(all.out))
        if (row["publish_job_id"] == queued) {
            EXPECT_TRUE(row["published_time"].is_null()) << row.dump();
            EXPECT_TRUE(row["update_time"].is_string()) << row.dump();
        }
    Outcome queued_show = Quellorctl({"job", "show", std::to_string(queued), "--json"});
    ASSERT_EQ(queued_show.status, 0) << queued_show.err;
    nlohmann::json const publish = nlohmann::json::parse(queued_show.out)["publish_job"];
    EXPECT_TRUE(publish["published_time"].is_null()) << publish.dump();
    EXPECT_TRUE(publish["takeout_time"].is_null()) << publish.dump();
}

TEST_F(QuellorctlTest, AnEmptyListIsASuccessfulAnswer)
{
    Reset({"disk", "publish_job", "basic_job", "users"});
    for (auto args : std::vector<std::vector<std::string>>{{"jobs", "--queue", "takeout"},
             {"jobs", "--queue", "in-progress"}, {"jobs", "--receiving-older-than", "5"}, {"users"},
             {"users", "--admins"}, {"discs"}, {"discs", "--tray"}, {"discs", "--publisher", "3"}}) {
        Outcome text = Quellorctl(args);
        EXPECT_EQ(text.status, 0) << args[0] << ": " << text.err;
        EXPECT_EQ(text.out.compare(0, 3, "no "), 0) << text.out;
        args.push_back("--json");
        Outcome json = Quellorctl(args);
        EXPECT_EQ(json.status, 0) << args[0] << ": " << json.err;
        EXPECT_EQ(nlohmann::json::parse(json.out), nlohmann::json::array()) << json.out;
        EXPECT_EQ(json.err, "");
    }
}

TEST_F(QuellorctlTest, NothingFoundIsNullOnStdoutAndAReportOnStderr)
{
    FreshSchema();
    for (auto const& args : std::vector<std::vector<std::string>>{{"job", "show", "424242"}, {"job", "find", "NOPE"},
             {"user", "show", "4242"}, {"settings", "get", "NO_SECTION", "NO_KEY"}, {"settings", "panel", "NO_SECTION"},
             {"status", "999"}, {"maintenance", "999"}, {"panel", "99999"}}) {
        std::vector<std::string> json_args = args;
        json_args.push_back("--json");
        Outcome run = Quellorctl(json_args);
        EXPECT_EQ(run.status, 1) << args[0] << " " << args[1] << ": " << run.err;
        EXPECT_TRUE(nlohmann::json::parse(run.out).is_null()) << run.out;
        nlohmann::json const report = nlohmann::json::parse(run.err);
        EXPECT_TRUE(report["error"].is_string()) << run.err;
        EXPECT_EQ(report["result"], "DAL_NO_DATA") << run.err;
        EXPECT_TRUE(report.contains("sqlstate")) << run.err;
    }
    Outcome find = Quellorctl({"job", "find", "NOPE", "--json"});
    EXPECT_NE(nlohmann::json::parse(find.err)["error"].get<std::string>().find("NOPE"), std::string::npos);
}

TEST_F(QuellorctlTest, FailuresWithJsonAreJsonOnStderr)
{
    Outcome dead = Quellorctl({"jobs", "--json"},
        {{"QUELLOR_DAL_MAIN", "host=127.0.0.1 port=1 password=Sekr1tPw connect_timeout=2"}});
    EXPECT_EQ(dead.status, 3);
    EXPECT_EQ(dead.out, "");
    nlohmann::json const report = nlohmann::json::parse(dead.err);
    EXPECT_EQ(report["result"], "DAL_ERR_CONNECT");
    EXPECT_TRUE(report["sqlstate"].is_null());
    EXPECT_NE(report["error"].get<std::string>().find("cannot connect"), std::string::npos);
    EXPECT_NE(report["reason"].get<std::string>().find("port 1 failed"), std::string::npos) << dead.err;
    EXPECT_EQ(dead.err.find("Sekr1tPw"), std::string::npos);

    Outcome usage = Quellorctl({"jobs", "--json", "--queue", "nonsense"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_TRUE(nlohmann::json::parse(usage.err)["result"].is_null()) << usage.err;
    EXPECT_TRUE(nlohmann::json::parse(usage.err)["reason"].is_null()) << usage.err;
}

TEST_F(QuellorctlTest, MissingJobExitsOneWithAMessage)
{
    Reset({"publish_job", "basic_job"});
    for (auto const& args :
        std::vector<std::vector<std::string>>{{"job", "show", "424242"}, {"job", "delete", "424242"}}) {
        Outcome run = Quellorctl(args);
        EXPECT_EQ(run.status, 1) << args[1];
        EXPECT_NE(run.err.find("no job 424242"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(QuellorctlTest, DeadDatabaseExitsThreeWithoutThePassword)
{
    struct Case {
        std::string variable;
        std::string conninfo;
        std::vector<std::string> args;
        std::string message;
    };
    std::vector<Case> const cases = {
        {"QUELLOR_DAL_MAIN", "host=127.0.0.1 port=1 user=bob password=Sekr1tPw connect_timeout=2", {"jobs"},
            "cannot connect to the main database (environment variable QUELLOR_DAL_MAIN"},
        {"QUELLOR_DAL_MAIN", "postgresql://bob:Sekr1tPw@127.0.0.1:1/quellor_db?connect_timeout=2", {"job", "show", "1"},
            "cannot connect to the main database (environment variable QUELLOR_DAL_MAIN"},
        {"QUELLOR_DAL_MAIN", "password=Sekr1tPw host=127.0.0.1 port=1 connect_timeout=2", {"init"},
            "cannot connect to the main database (environment variable QUELLOR_DAL_MAIN"},
        {"QUELLOR_DAL_PANEL", "host=127.0.0.1 port=1 password=Sekr1tPw connect_timeout=2", {"panel", "1"},
            "cannot connect to the panel database (environment variable QUELLOR_DAL_PANEL"},
        // A dbname that is itself a URI or a connection string.
        {"QUELLOR_DAL_MAIN", "host=127.0.0.1 port=1 connect_timeout=2 dbname=postgresql://bob:Sekr1tPw@127.0.0.1:1/x",
            {"jobs"}, "database given as a connection string"},
        {"QUELLOR_DAL_MAIN", "host=127.0.0.1 port=1 connect_timeout=2 dbname='dbname=x password=Sekr1tPw'", {"jobs"},
            "database given as a connection string"},
    };
    for (auto const& c : cases) {
        Outcome run = Quellorctl(c.args, {{c.variable, c.conninfo}});
        EXPECT_EQ(run.status, 3) << c.conninfo;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The library's reason follows, scrubbed as well.
        EXPECT_NE(run.err.find("\n  reason: could not connect to the "), std::string::npos) << run.err;
        EXPECT_EQ((run.out + run.err).find("Sekr1tPw"), std::string::npos) << run.err;
    }
}

TEST_F(QuellorctlTest, LoginReadsThePasswordFromStandardInput)
{
    Reset({"users"});
    main().Exec("INSERT INTO users (login_name, ad_login_name, authority) VALUES ('Kim', 'CORP\\kim', 1)");
    main().Exec("SELECT quellor_set_password(1, 'right horse')");
    int const id = static_cast<int>(main().Int("SELECT user_id FROM users"));

    Outcome ok = Quellorctl({"login", "kim", "--password-stdin", "--json"}, {}, "right horse\n");
    ASSERT_EQ(ok.status, 0) << ok.err;
    nlohmann::json result = nlohmann::json::parse(ok.out);
    EXPECT_EQ(result["accepted"], true);
    EXPECT_EQ(result["user_id"], id);

    Outcome wrong = Quellorctl({"login", "kim", "--password-stdin"}, {}, "wrong horse\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("wrong password"), std::string::npos) << wrong.err;
    EXPECT_EQ((wrong.out + wrong.err).find("wrong horse"), std::string::npos);
    EXPECT_EQ(main().Int("SELECT login_failure_count FROM users"), 1);

    // Without a terminal and without --password-stdin there is nothing to read.
    Outcome no_tty = Quellorctl({"login", "kim"}, {}, "right horse\n");
    EXPECT_EQ(no_tty.status, 2);
    EXPECT_NE(no_tty.err.find("--password-stdin"), std::string::npos) << no_tty.err;
}

TEST_F(QuellorctlTest, InitLoadsEmptyDatabasesAndRefusesToOverwrite)
{
    std::string const suffix = std::to_string(getpid());
    std::string const main_db = "qctl_main_" + suffix, panel_db = "qctl_panel_" + suffix;
    main().Exec("DROP DATABASE IF EXISTS " + main_db + " WITH (FORCE)");
    main().Exec("DROP DATABASE IF EXISTS " + panel_db + " WITH (FORCE)");
    main().Exec("CREATE DATABASE " + main_db);
    main().Exec("CREATE DATABASE " + panel_db);
    std::vector<std::pair<std::string, std::string>> const env = {{"QUELLOR_DAL_MAIN", qdal_test::ConnInfoFor(main_db)},
        {"QUELLOR_DAL_PANEL", qdal_test::ConnInfoFor(panel_db)}};

    Outcome first = Quellorctl({"init"}, env);
    EXPECT_EQ(first.status, 0) << first.err;
    {
        qdal_test::Db loaded_main(qdal_test::ConnInfoFor(main_db));
        qdal_test::Db loaded_panel(qdal_test::ConnInfoFor(panel_db));
        EXPECT_EQ(loaded_main.Text("SELECT value FROM settings WHERE section_name='PUBLISH_MODE' AND key_name='MODE'"),
            "0");
        EXPECT_GT(loaded_panel.Int("SELECT count(*) FROM screen_info"), 0);
        loaded_main.Exec("INSERT INTO logs (log_type, event_id, detail_id, ext_id1, ext_id2, ext_info) "
                         "VALUES (1, 1, 1, 0, 0, 'keep me')");
    }

    Outcome again = Quellorctl({"init"}, env);
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
    {
        qdal_test::Db kept(qdal_test::ConnInfoFor(main_db));
        EXPECT_EQ(kept.Int("SELECT count(*) FROM logs"), 1);
    }

    Outcome forced = Quellorctl({"init", "--force", "--demo-users"}, env);
    EXPECT_EQ(forced.status, 0) << forced.err;
    {
        qdal_test::Db reloaded(qdal_test::ConnInfoFor(main_db));
        EXPECT_EQ(reloaded.Int("SELECT count(*) FROM logs"), 0);
        EXPECT_EQ(reloaded.Int("SELECT count(*) FROM users WHERE login_name IN ('operator', 'mia')"), 2);
    }
    main().Exec("DROP DATABASE " + main_db + " WITH (FORCE)");
    main().Exec("DROP DATABASE " + panel_db + " WITH (FORCE)");
}

TEST_F(QuellorctlTest, SettingChangedSinceTheGivenTimeExitsFour)
{
    FreshSchema();
    Outcome get = Quellorctl({"settings", "get", "OPERATOR_PANEL", "BUZZER", "--json"});
    ASSERT_EQ(get.status, 0) << get.err;
    std::string const read_time = nlohmann::json::parse(get.out)["update_time"];
    Outcome first = Quellorctl({"settings", "set", "OPERATOR_PANEL", "BUZZER", "0", "--if-unchanged-since", read_time});
    EXPECT_EQ(first.status, 0) << first.err;
    Outcome stale = Quellorctl({"settings", "set", "OPERATOR_PANEL", "BUZZER", "1", "--if-unchanged-since", read_time});
    EXPECT_EQ(stale.status, 4);
    EXPECT_EQ(main().Text("SELECT value FROM settings WHERE section_name='OPERATOR_PANEL' AND key_name='BUZZER'"), "0");
}

TEST_F(QuellorctlTest, UpdateTimeMustHaveTheFormThatSettingsGetPrints)
{
    FreshSchema();
    std::string const before =
        main().Text("SELECT value FROM settings WHERE section_name='OPERATOR_PANEL' AND key_name='BUZZER'");
    for (std::string const since : {"yesterday", "2024-05-01", "2024-05-01 12:30", "2024-05-01T12:30:05",
             "2024-13-01 12:30:05", "2024-05-01 24:00:00", "2024-05-01 12:30:05.", "2024-05-01 12:30:05.1234567",
             " 2024-05-01 12:30:05", "2024-05-01 12:30:05+00"}) {
        Outcome run = Quellorctl({"settings", "set", "OPERATOR_PANEL", "BUZZER", "7", "--if-unchanged-since", since});
        EXPECT_EQ(run.status, 2) << since;
        EXPECT_NE(run.err.find("YYYY-MM-DD HH:MM:SS[.ffffff]"), std::string::npos) << run.err;
    }
    EXPECT_EQ(main().Text("SELECT value FROM settings WHERE section_name='OPERATOR_PANEL' AND key_name='BUZZER'"),
        before);
    // The form passes and is compared: a time long past is older than the row.
    Outcome old = Quellorctl(
        {"settings", "set", "OPERATOR_PANEL", "BUZZER", "7", "--if-unchanged-since", "2001-02-03 04:05:06.5"});
    EXPECT_EQ(old.status, 4) << old.err;
}

TEST_F(QuellorctlTest, UnknownWordsAreNamedWithTheClosestKnownOne)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    for (auto const& c : std::vector<Case>{
             {{"jbos"}, "unknown command 'jbos'; did you mean 'jobs'?"},
             {{"job", "shwo", "1"}, "unknown command 'job shwo'; did you mean 'job show'?"},
             {{"setings", "get", "A", "B"}, "did you mean 'settings'?"},
             {{"jobs", "--queu", "history"}, "unknown option '--queu' of 'jobs'; did you mean '--queue'?"},
             {{"jobs", "--jsno"}, "did you mean '--json'?"},
             {{"frobnicate"}, "unknown command 'frobnicate' (commands: init, check, demo, jobs,"},
         }) {
        Outcome run = Quellorctl(c.args);
        EXPECT_EQ(run.status, 2) << c.args[0];
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(QuellorctlTest, RangesAndCombinationsAreRefusedInWords)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    for (auto const& c : std::vector<Case>{
             {{"jobs", "--receiving-older-than", "-5"}, "--receiving-older-than: must be 0 or more"},
             {{"job", "show", "-1"}, "must be 0 or more"},
             {{"job", "delete", "-2"}, "must be 0 or more"},
             {{"user", "show", "-3"}, "must be 0 or more"},
             {{"discs", "--publisher", "-1"}, "must be 0 or more"},
             {{"status", "-1"}, "must be 0 or more"},
             {{"panel", "-4"}, "must be 0 or more"},
             {{"jobs", "--counts", "--queue", "queued"}, "excludes"},
             {{"jobs", "--counts", "--receiving-older-than", "5"}, "excludes"},
             {{"jobs", "--queue", "queued", "--receiving-older-than", "5"}, "excludes"},
         }) {
        Outcome run = Quellorctl(c.args);
        EXPECT_EQ(run.status, 2) << c.args[0] << " " << c.args[1];
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_LT(run.err.size(), 200u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(QuellorctlTest, VersionIsTheProjectVersion)
{
    Outcome run = Quellorctl({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, QUELLOR_DAL_VERSION "\n");
}

TEST_F(QuellorctlTest, BadArgumentsExitTwo)
{
    for (auto const& args : std::vector<std::vector<std::string>>{{}, {"jobs", "--queue", "nonsense"}, {"job", "show"},
             {"job", "show", "x"}, {"login"}, {"frobnicate"}, {"discs", "--tray", "--stacker"},
             {"panel", "1", "--mode", "sideways"}}) {
        Outcome run = Quellorctl(args);
        EXPECT_EQ(run.status, 2) << (args.empty() ? std::string("(none)") : args[0]) << ": " << run.err;
    }
    Outcome help = Quellorctl({"jobs", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--queue"), std::string::npos);
}

// The output (stdout and stderr together) and exit status of a shell command.
std::pair<int, std::string> Shell(std::string const& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return {-1, out};
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    int const status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The line of `text` that starts with `prefix` (without its newline), or "".
std::string LineStarting(std::string const& text, std::string const& prefix)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line;
    return std::string();
}

// Two empty databases of their own on the test server, dropped at the end.
class ScratchDatabases {
public:
    ScratchDatabases(qdal_test::Db& admin, std::string const& name)
        : admin_(admin)
    {
        std::string const suffix = "_" + std::to_string(getpid());
        main_ = "qctl_" + name + "_main" + suffix;
        panel_ = "qctl_" + name + "_panel" + suffix;
        for (auto const& db : {main_, panel_}) {
            admin_.Exec("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
            admin_.Exec("CREATE DATABASE " + db);
        }
    }
    ~ScratchDatabases()
    {
        for (auto const& db : {main_, panel_})
            admin_.Exec("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    }
    std::vector<std::pair<std::string, std::string>> Env() const
    {
        return {{"QUELLOR_DAL_MAIN", qdal_test::ConnInfoFor(main_)},
            {"QUELLOR_DAL_PANEL", qdal_test::ConnInfoFor(panel_)}};
    }
    std::string const& main() const { return main_; }
    std::string const& panel() const { return panel_; }

private:
    qdal_test::Db& admin_;
    std::string main_, panel_;
};

// A throw-away cluster of this test's own (scripts/pg-local in a temporary
// directory) where one role must give its password over TCP. The shared
// test cluster trusts everyone, and other test programs use it at the same
// time, so its authentication is never changed.
class PasswordCluster {
public:
    static constexpr char const* kRole = "qctl_pw";
    static constexpr char const* kPassword = "Sekr1tPw";

    PasswordCluster()
    {
        char dir[] = "/tmp/qctl-pw-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            why_ = "cannot make a temporary directory";
            return;
        }
        dir_ = dir;
        auto const start = Shell(std::string(QDAL_SOURCE_DIR "/scripts/pg-local start ") + dir_);
        root_ = Assigned(start.second, "QUELLOR_PG_ROOT");
        port_ = Assigned(start.second, "QUELLOR_PG_PORT");
        if (start.first != 0 || root_.empty() || port_.empty()) {
            why_ = "scripts/pg-local start failed: " + start.second;
            return;
        }
        qdal_test::Db admin("host=" + root_ + " port=" + port_ + " dbname=postgres user=postgres");
        if (!admin.Exec(std::string("CREATE ROLE ") + kRole + " LOGIN PASSWORD '" + kPassword + "'"))
            return;
        qdal_test::Db jobs("host=" + root_ + " port=" + port_ + " dbname=quellor_db user=postgres");
        jobs.Exec(std::string("GRANT SELECT ON publish_job TO ") + kRole);
        std::string const hba = root_ + "/data/pg_hba.conf";
        std::string const rules = Slurp(hba);
        std::ofstream(hba, std::ios::trunc) << "host all " << kRole << " 127.0.0.1/32 scram-sha-256\n" << rules;
        admin.Exec("SELECT pg_reload_conf()");
        // The server reads the file again shortly after the signal.
        ready_ = qdal_test::Eventually(
            [&] {
                PGconn* probe = PQconnectdb(ConnInfo("").c_str());
                bool const asks = PQstatus(probe) != CONNECTION_OK;
                PQfinish(probe);
                return asks;
            },
            100, std::chrono::milliseconds(50));
        if (!ready_)
            why_ = "the cluster did not start asking for the password";
    }
    ~PasswordCluster()
    {
        if (!dir_.empty())
            Shell(std::string(QDAL_SOURCE_DIR "/scripts/pg-local destroy ") + dir_);
    }
    PasswordCluster(PasswordCluster const&) = delete;
    PasswordCluster& operator=(PasswordCluster const&) = delete;

    bool ready() const { return ready_; }
    std::string const& why() const { return why_; }
    // The role's connection string over TCP; without `password` none.
    std::string ConnInfo(std::string const& password) const
    {
        return "host=127.0.0.1 port=" + port_ + " dbname=quellor_db user=" + kRole + " connect_timeout=5" +
            (password.empty() ? "" : " password=" + password);
    }

private:
    // The value of "export NAME='value'" in pg-local's output.
    static std::string Assigned(std::string const& output, std::string const& name)
    {
        std::string const line = LineStarting(output, "export " + name + "='");
        size_t const start = line.find('\'');
        return line.empty() ? std::string() : line.substr(start + 1, line.size() - start - 2);
    }

    std::string dir_, root_, port_, why_;
    bool ready_ = false;
};

TEST_F(QuellorctlTest, EachConnectFailureGivesItsOwnReason)
{
    PasswordCluster cluster;
    using Env = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        char const* what;
        Env env;
        std::string reason; // in the reason line
        bool on_own_cluster;
    };
    std::vector<Case> const cases = {
        {"wrong password", {{"QUELLOR_DAL_MAIN", cluster.ConnInfo("Wr0ngPw")}},
            "password authentication failed for user \"qctl_pw\"", true},
        {"missing password", {{"QUELLOR_DAL_MAIN", cluster.ConnInfo("")}}, "no password supplied", true},
        {"unknown database", {{"QUELLOR_DAL_MAIN", qdal_test::ConnInfoFor("qctl_no_such_db")}},
            "database \"qctl_no_such_db\" does not exist", false},
        {"unknown user", {{"QUELLOR_DAL_MAIN", qdal_test::MainConnInfo() + " user=qctl_no_such_role"}},
            "role \"qctl_no_such_role\" does not exist", false},
        {"nothing listening", {{"QUELLOR_DAL_MAIN", "host=127.0.0.1 port=1 connect_timeout=2"}},
            "port 1 failed: Connection refused", false},
        {"configuration fails closed", {{"QUELLOR_DAL_MAIN", kUnset}, {"QUELLOR_DAL_CONFIG", "/nonexistent/qctl.conf"}},
            "/nonexistent/qctl.conf", false},
    };
    std::vector<std::string> reasons;
    for (auto const& c : cases) {
        if (c.on_own_cluster && !cluster.ready())
            continue;
        Env env = c.env;
        env.emplace_back("PGPASSFILE", "/nonexistent/pgpass"); // no password from elsewhere
        Outcome run = Quellorctl({"job", "show", "4"}, env);
        EXPECT_EQ(run.status, 3) << c.what << ": " << run.err;
        EXPECT_EQ(run.err.compare(0, 40, "quellorctl: cannot connect to the main d"), 0) << c.what << ": " << run.err;
        std::string const reason = LineStarting(run.err, "  reason: ");
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ((run.out + run.err).find("Wr0ngPw"), std::string::npos) << run.err;
        EXPECT_EQ((run.out + run.err).find(PasswordCluster::kPassword), std::string::npos) << run.err;
        for (auto const& other : reasons)
            EXPECT_NE(reason, other) << c.what;
        reasons.push_back(reason);
    }
    if (!cluster.ready())
        GTEST_SKIP() << "the password cases were skipped: " << cluster.why();
    // The right password connects: the cases above differ by the password only.
    Outcome right = Quellorctl({"jobs"}, {{"QUELLOR_DAL_MAIN", cluster.ConnInfo(PasswordCluster::kPassword)}});
    EXPECT_EQ(right.status, 0) << right.err;
}

TEST_F(QuellorctlTest, FailureReportCarriesResultNameSqlstateAndReason)
{
    // A database without the schema: the server refuses the statement.
    ScratchDatabases empty(main(), "empty");
    Outcome text = Quellorctl({"job", "show", "4"}, empty.Env());
    EXPECT_EQ(text.status, 3);
    EXPECT_NE(text.err.find("quellorctl: the main database refused a statement while reading job 4"), std::string::npos)
        << text.err;
    EXPECT_NE(text.err.find("\n  reason: relation \"publish_job\" does not exist [42P01]\n"), std::string::npos)
        << text.err;

    Outcome json = Quellorctl({"job", "show", "4", "--json"}, empty.Env());
    EXPECT_EQ(json.status, 3);
    EXPECT_EQ(json.out, "");
    nlohmann::json const report = nlohmann::json::parse(json.err);
    EXPECT_EQ(report["result"], "DAL_ERR_SQL");
    EXPECT_EQ(report["sqlstate"], "42P01");
    EXPECT_EQ(report["reason"], "relation \"publish_job\" does not exist");
    EXPECT_NE(report["error"].get<std::string>().find("reading job 4"), std::string::npos);
}

TEST_F(QuellorctlTest, ConflictNamesBothUpdateTimes)
{
    FreshSchema();
    std::string const stored =
        main().Text("SELECT update_time FROM settings WHERE section_name='OPERATOR_PANEL' AND key_name='BUZZER'");
    Outcome stale =
        Quellorctl({"settings", "set", "OPERATOR_PANEL", "BUZZER", "1", "--if-unchanged-since", "2001-02-03 04:05:06"});
    EXPECT_EQ(stale.status, 4);
    std::string const reason = LineStarting(stale.err, "  reason: ");
    EXPECT_NE(reason.find("'" + stored + "'"), std::string::npos) << stale.err;
    EXPECT_NE(reason.find("'2001-02-03 04:05:06'"), std::string::npos) << stale.err;
}

TEST_F(QuellorctlTest, InitNamesTheLineAndTheServersReason)
{
    char dir[] = "/tmp/qctl-schema-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string const schema = dir;
    std::ofstream(schema + "/main.sql") << "-- a schema with a typing error\n\\set ON_ERROR_STOP 1\nSELECT 1;\n"
                                           "CREATE TABLE qctl_broken (;\n";
    std::ofstream(schema + "/panel.sql") << "SELECT 1;\n";
    ScratchDatabases empty(main(), "init");
    Outcome run = Quellorctl({"init", "--schema-dir", schema}, empty.Env());
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("loading " + schema +
                  "/main.sql (line 4) into the main database (environment variable "
                  "QUELLOR_DAL_MAIN;"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\n  reason: syntax error at or near \";\" [42601]\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("qctl_broken"), std::string::npos) << "the statement's text: " << run.err;
    unlink((schema + "/main.sql").c_str());
    unlink((schema + "/panel.sql").c_str());
    rmdir(dir);
}

TEST_F(QuellorctlTest, CheckPassesOnTheSchemaAsLoaded)
{
    // The session's parameters are the library's, whatever the environment asks for.
    std::vector<std::pair<std::string, std::string>> const env = {{"PGTZ", "America/New_York"},
        {"PGDATESTYLE", "German"}};
    Outcome text = Quellorctl({"check"}, env);
    EXPECT_EQ(text.status, 0) << text.out << text.err;
    EXPECT_EQ(text.err, "");
    std::string const main_line =
        LineStarting(text.out, "main database ok: from environment variable QUELLOR_DAL_MAIN (");
    std::string const panel_line =
        LineStarting(text.out, "panel database ok: from environment variable QUELLOR_DAL_PANEL (");
    EXPECT_NE(main_line, "") << text.out;
    EXPECT_NE(panel_line, "") << text.out;
    for (auto const& line : {main_line, panel_line}) {
        EXPECT_NE(line.find("; connects; server "), std::string::npos) << line;
        EXPECT_NE(line.find("; DateStyle ISO, YMD, TimeZone UTC; "), std::string::npos) << line;
    }
    EXPECT_NE(main_line.find("; 10 tables as the library reads them; pgcrypto "), std::string::npos) << main_line;
    EXPECT_NE(main_line.find("; quellor_login"), std::string::npos) << main_line;
    EXPECT_NE(panel_line.find("; 3 tables as the library reads them"), std::string::npos) << panel_line;

    Outcome json = Quellorctl({"check", "--json"}, env);
    EXPECT_EQ(json.status, 0) << json.err;
    nlohmann::json const found = nlohmann::json::parse(json.out);
    EXPECT_EQ(found["ok"], true);
    for (char const* db : {"main", "panel"}) {
        EXPECT_EQ(found[db]["ok"], true) << db;
        EXPECT_EQ(found[db]["connects"], true) << db;
        EXPECT_EQ(found[db]["datestyle"], "ISO, YMD") << db;
        EXPECT_EQ(found[db]["timezone"], "UTC") << db;
        EXPECT_TRUE(found[db]["server_version"].is_string()) << db;
        EXPECT_EQ(found[db]["problems"], nlohmann::json::array()) << db;
    }
    EXPECT_TRUE(found["main"]["pgcrypto"].is_string());
    EXPECT_EQ(found["main"]["quellor_login"], true);
}

TEST_F(QuellorctlTest, CheckNamesWhatDiffersAndWhatCannotBeReached)
{
    ScratchDatabases broken(main(), "broken");
    ASSERT_EQ(Quellorctl({"init"}, broken.Env()).status, 0);
    {
        qdal_test::Db db(qdal_test::ConnInfoFor(broken.main()));
        // A column inserted at position 1, the last read position gone, a
        // view and the login function missing.
        db.Exec("DROP TABLE disk; CREATE TABLE disk (publish_job_id integer, extra integer, seq_no integer, "
                "disk_status integer, pos_1 integer, pos_2 integer)");
        db.Exec("ALTER TABLE maintenance DROP COLUMN count_of_print");
        db.Exec("DROP VIEW view_log_info");
        db.Exec("DROP FUNCTION quellor_login(integer, text, text)");
        qdal_test::Db panel_db(qdal_test::ConnInfoFor(broken.panel()));
        panel_db.Exec("ALTER TABLE screen_info DROP COLUMN line2");
    }
    Outcome text = Quellorctl({"check"}, broken.Env());
    EXPECT_EQ(text.status, 1) << text.out << text.err;
    std::string const main_line = LineStarting(text.out, "main database NOT OK: ");
    for (std::string const part :
        {"; disk position 1: the library reads seq_no (integer), the table has extra (integer) (and 3 more)",
            "; maintenance position 14: the library reads count_of_print (integer), the table has only 14 columns",
            "; view_log_info missing", "; quellor_login no function quellor_login(integer, text, text)"})
        EXPECT_NE(main_line.find(part), std::string::npos) << part << "\n" << text.out;
    EXPECT_NE(LineStarting(text.out, "panel database NOT OK: ").find("; screen_info no column line2 (text)"),
        std::string::npos)
        << text.out;

    Outcome json = Quellorctl({"check", "--json"}, broken.Env());
    EXPECT_EQ(json.status, 1);
    nlohmann::json const found = nlohmann::json::parse(json.out);
    EXPECT_EQ(found["ok"], false);
    EXPECT_EQ(found["main"]["connects"], true);
    EXPECT_EQ(found["main"]["problems"][0]["object"], "disk") << json.out;
    EXPECT_EQ(found["main"]["quellor_login"], false);

    // A database that cannot be reached outranks a schema that differs.
    auto env = broken.Env();
    env[1].second = "host=127.0.0.1 port=1 connect_timeout=2";
    Outcome dead = Quellorctl({"check"}, env);
    EXPECT_EQ(dead.status, 3);
    EXPECT_NE(LineStarting(dead.out,
                  "panel database NOT OK: from environment variable QUELLOR_DAL_PANEL (host "
                  "127.0.0.1, port 1); does not connect"),
        "")
        << dead.out;
    EXPECT_NE(dead.err.find("quellorctl: the panel database (environment variable QUELLOR_DAL_PANEL; host 127.0.0.1, "
                            "port 1) does not connect\n  reason: could not connect"),
        std::string::npos)
        << dead.err;

    // Without a usable configuration there is nothing to connect with.
    Outcome closed =
        Quellorctl({"check"}, {{"QUELLOR_DAL_MAIN", kUnset}, {"QUELLOR_DAL_CONFIG", "/nonexistent/qctl.conf"}});
    EXPECT_EQ(closed.status, 3);
    EXPECT_NE(LineStarting(closed.out, "main database NOT OK: no usable connection string"), "") << closed.out;
    EXPECT_NE(LineStarting(closed.err, "  reason: ").find("/nonexistent/qctl.conf"), std::string::npos) << closed.err;
}

// The tool is built from its own sources and the library's exported API:
// none of the library's code (namespace qdal) is compiled into it, apart
// from the header-only column contracts.
TEST(QuellorctlBuild, HoldsNoCodeOfTheLibrary)
{
    auto const nm = Shell("nm -C --defined-only " QUELLORCTL_PATH);
    if (nm.first == 127)
        GTEST_SKIP() << "nm is not installed (binutils)";
    ASSERT_EQ(nm.first, 0) << nm.second.substr(0, 500);
    std::string own;
    std::istringstream lines(nm.second);
    for (std::string line; std::getline(lines, line);)
        if (line.find("qdal::") != std::string::npos && line.find("qdal::columns::") == std::string::npos)
            own += line + "\n";
    EXPECT_EQ(own, "");
}

#endif

} // namespace
