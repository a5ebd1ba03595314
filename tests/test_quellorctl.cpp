// The built quellorctl against this program's private databases: the demo,
// JSON output, exit statuses and messages, login, init.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "DbFixture.h"
#include "fixture/Shell.h"
#include "quellor_dal/DALVersion.h"

#if defined(QUELLORCTL_PATH) && __has_include(<nlohmann/json.hpp>)
#define HAVE_QUELLORCTL 1
#include <nlohmann/json.hpp>

#include "Names.h"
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

using Env = std::vector<std::pair<std::string, std::string>>;

// Starts quellorctl with the arguments, standard input from `in` (a path;
// with `terminal`, a terminal that the child takes as its own), standard
// output and error into the files `out` and `err`; `env` overrides
// variables of this program's environment (which names its private
// databases). The child has no terminal unless given one.
pid_t Start(std::vector<std::string> args, Env const& env, std::string const& in, std::string const& out,
    std::string const& err, bool terminal = false)
{
    pid_t pid = fork();
    if (pid == 0) {
        for (auto const& e : env) {
            if (e.second == kUnset)
                unsetenv(e.first.c_str());
            else
                setenv(e.first.c_str(), e.second.c_str(), 1);
        }
        // A session of its own: no terminal, unless the first one it opens.
        setsid();
        int fin = open(in.c_str(), terminal ? O_RDWR : O_RDONLY), fout = open(out.c_str(), O_WRONLY),
            ferr = open(err.c_str(), O_WRONLY);
        dup2(fin, 0);
        dup2(fout, 1);
        dup2(ferr, 2);
        std::vector<char*> argv;
        std::string program = QUELLORCTL_PATH;
        argv.push_back(&program[0]);
        for (auto& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int ExitStatus(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

// Runs quellorctl to its end.
Outcome Quellorctl(std::vector<std::string> args, Env env = {}, std::string const& input = std::string())
{
    Outcome run;
    std::string const in = TempFile(input), out = TempFile(""), err = TempFile("");
    pid_t const pid = Start(std::move(args), env, in, out, err);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = ExitStatus(wstatus);
    run.out = qdal_test::ReadFile(out);
    run.err = qdal_test::ReadFile(err);
    unlink(in.c_str());
    unlink(out.c_str());
    unlink(err.c_str());
    return run;
}

// A quellorctl that runs on while the test looks at what it prints: a
// watch, a follow, or a question on a terminal.
class Running {
public:
    // With `terminal`, standard input is a terminal (Answer writes to it).
    explicit Running(std::vector<std::string> args, Env const& env = {}, bool terminal = false)
        : out_(TempFile(""))
        , err_(TempFile(""))
    {
        std::string in = "/dev/null";
        if (terminal) {
            master_ = posix_openpt(O_RDWR | O_NOCTTY);
            if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
                ADD_FAILURE() << "no terminal for the test";
            else
                in = ptsname(master_);
        }
        pid_ = Start(std::move(args), env, in, out_, err_, terminal);
    }
    ~Running()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            close(master_);
        unlink(out_.c_str());
        unlink(err_.c_str());
    }
    Running(Running const&) = delete;
    Running& operator=(Running const&) = delete;

    std::string Out() const { return qdal_test::ReadFile(out_); }
    std::string Err() const { return qdal_test::ReadFile(err_); }
    // Whether `text` shows on standard output (or error) within 20 seconds.
    bool Shows(std::string const& text, bool on_err = false) const
    {
        return qdal_test::Eventually([&] { return (on_err ? Err() : Out()).find(text) != std::string::npos; }, 400,
            std::chrono::milliseconds(50));
    }
    void Answer(std::string const& line)
    {
        if (write(master_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            ADD_FAILURE() << "cannot answer on the terminal";
    }
    // Sends `signal` (none: 0) and waits up to 20 seconds for the end: the
    // exit status, or -1 when it did not end.
    int End(int signal = 0)
    {
        if (signal != 0)
            kill(pid_, signal);
        int wstatus = 0;
        bool const ended = qdal_test::Eventually([&] { return waitpid(pid_, &wstatus, WNOHANG) == pid_; }, 400,
            std::chrono::milliseconds(50));
        if (!ended)
            return -1;
        pid_ = -1;
        return ExitStatus(wstatus);
    }

private:
    std::string out_, err_;
    int master_ = -1;
    pid_t pid_ = -1;
};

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
             {"users", "--admins"}, {"discs"}, {"discs", "--publisher", "3"}}) {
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
             {{"frobnicate"}, "unknown command 'frobnicate' (commands: init, check, migrate, demo, jobs,"},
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
        auto const start = qdal_test::RunShell(std::string(QDAL_SOURCE_DIR "/scripts/pg-local start ") + dir_);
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
        std::string const rules = qdal_test::ReadFile(hba);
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
            qdal_test::RunShell(std::string(QDAL_SOURCE_DIR "/scripts/pg-local destroy ") + dir_);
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
    // Every table, view, sequence, function, trigger and extension the
    // library uses (with the version table, the trigger function and one
    // trigger per notifying table; on the main database also the kept
    // history counts' table, its five functions and eight triggers, and the
    // kept republishable jobs' table, its eight functions and eight
    // triggers), and the schema version.
    EXPECT_NE(main_line.find("; 67 tables, views, sequences, functions, triggers and extensions as the library uses "
                             "them; schema version " +
                  std::to_string(DAL_SCHEMA_VERSION_MAIN)),
        std::string::npos)
        << main_line;
    EXPECT_NE(panel_line.find("; 10 tables, views, sequences, functions, triggers and extensions as the library uses "
                              "them; schema version " +
                  std::to_string(DAL_SCHEMA_VERSION_PANEL)),
        std::string::npos)
        << panel_line;
    // The effective settings, each with its source.
    EXPECT_NE(LineStarting(text.out, "  pool = 0   (built-in default)"), "") << text.out;
    EXPECT_NE(LineStarting(text.out, "  main = ").find("(environment variable QUELLOR_DAL_MAIN)"), std::string::npos)
        << text.out;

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
    EXPECT_EQ(found["main"]["checked"], 67);
    EXPECT_EQ(found["main"]["quellor_login"], true);
    EXPECT_EQ(found["main"]["schema_version"], DAL_SCHEMA_VERSION_MAIN);
    EXPECT_EQ(found["main"]["schema_version_expected"], DAL_SCHEMA_VERSION_MAIN);
    EXPECT_EQ(found["panel"]["schema_version"], DAL_SCHEMA_VERSION_PANEL);
    EXPECT_EQ(found["panel"]["schema_version_expected"], DAL_SCHEMA_VERSION_PANEL);
    EXPECT_EQ(found["configuration"]["errors"], nlohmann::json::array());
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
        // Tables read only by name count as much.
        db.Exec("DROP TABLE label_files; ALTER TABLE settings DROP COLUMN update_time");
        // A kept history count that no longer follows its table.
        db.Exec(
            "ALTER TABLE basic_job DISABLE TRIGGER basic_job_count_update; DROP FUNCTION quellor_history_recount()");
        // A kept set of republishable jobs that no longer follows its jobs.
        db.Exec("DROP TRIGGER publish_job_republishable_update ON publish_job");
        qdal_test::Db panel_db(qdal_test::ConnInfoFor(broken.panel()));
        panel_db.Exec("ALTER TABLE screen_info DROP COLUMN line2");
        // A watch is never woken by a table whose trigger is gone.
        panel_db.Exec("DROP TRIGGER event_info_notify ON event_info");
    }
    Outcome text = Quellorctl({"check"}, broken.Env());
    EXPECT_EQ(text.status, 1) << text.out << text.err;
    std::string const main_line = LineStarting(text.out, "main database NOT OK: ");
    for (std::string const part :
        {"; disk position 1: the library reads seq_no (integer), the table has extra (integer) (and 3 more)",
            "; maintenance position 14: the library reads count_of_print (integer), the table has only 14 columns",
            "; view_log_info missing", "; label_files missing", "; settings no column update_time (text)",
            "; quellor_login no function quellor_login(integer, text, text)",
            "; basic_job_count_update no enabled trigger basic_job_count_update on basic_job calling "
            "quellor_history_count_row()",
            "; quellor_history_recount no function quellor_history_recount()",
            "; publish_job_republishable_update no enabled trigger publish_job_republishable_update on publish_job "
            "calling quellor_republishable_job_row()"})
        EXPECT_NE(main_line.find(part), std::string::npos) << part << "\n" << text.out;
    std::string const panel_line = LineStarting(text.out, "panel database NOT OK: ");
    EXPECT_NE(panel_line.find("; screen_info no column line2 (text)"), std::string::npos) << text.out;
    EXPECT_NE(panel_line.find("; event_info_notify no enabled trigger event_info_notify on event_info calling "
                              "quellor_notify_change()"),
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
    EXPECT_EQ(closed.status, 1); // a configuration error
    EXPECT_NE(LineStarting(closed.out, "  error: configuration file /nonexistent/qctl.conf: does not exist"), "")
        << closed.out;
    EXPECT_NE(LineStarting(closed.out, "main database NOT OK: no usable connection string"), "") << closed.out;
    EXPECT_NE(LineStarting(closed.err, "  reason: ").find("/nonexistent/qctl.conf"), std::string::npos) << closed.err;
}

// ---------------------------------------------------------------------------
// For an operator: names, times, the event log, watching, questions.

// The enumerators of `enum NAME` in a header of the library, by value.
std::map<int, std::string> Enumerators(std::string const& header, std::string const& name)
{
    std::string const text = qdal_test::ReadFile(QDAL_SOURCE_DIR "/include/quellor_dal/" + header);
    std::map<int, std::string> values;
    size_t const start = text.find("enum " + name + " ");
    if (start == std::string::npos)
        return values;
    size_t const open = text.find('{', start), close = text.find('}', start);
    std::istringstream lines(text.substr(open + 1, close - open - 1));
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, line.find("//"));
        for (std::string item; !line.empty();) {
            size_t const comma = line.find(',');
            item = line.substr(0, comma);
            line = comma == std::string::npos ? std::string() : line.substr(comma + 1);
            size_t const eq = item.find('=');
            if (eq == std::string::npos)
                continue;
            std::string enumerator = item.substr(0, eq);
            enumerator.erase(0, enumerator.find_first_not_of(" \t"));
            enumerator.erase(enumerator.find_last_not_of(" \t") + 1);
            values[std::stoi(item.substr(eq + 1))] = enumerator;
        }
    }
    return values;
}

template <class Entry, size_t N> std::set<int> ValuesOf(Entry const (&table)[N])
{
    std::set<int> values;
    for (auto const& entry : table)
        values.insert(entry.value);
    return values;
}

// Each table of names holds every value of its enumeration, and nothing
// else: a value added to a header fails here until the tool names it.
TEST(QuellorctlNames, EachTableHoldsEveryValueOfItsEnumeration)
{
    namespace names = qctl::names;
    struct Case {
        char const* header;
        char const* enumeration;
        std::set<int> table;
    };
    std::vector<Case> const cases = {
        {"DB_Job.h", "DAL_JOB_STATUS", ValuesOf(names::kJobStatus)},
        {"QlrListDisk.h", "DAL_DISK_STATUS", ValuesOf(names::kDiscStatus)},
        {"QlrListDisk.h", "DAL_DISK_POS1", ValuesOf(names::kDiscPlace)},
        {"DB_User.h", "DAL_LOGIN_RESULT", ValuesOf(names::kLoginResult)},
        {"DB_JobLists.h", "DAL_JOB_CON", ValuesOf(names::kQueue)},
        {"DB_JobLists.h", "DAL_JOB_HISTORY_CON", ValuesOf(names::kHistoryGroup)},
    };
    for (auto const& c : cases) {
        std::map<int, std::string> const header = Enumerators(c.header, c.enumeration);
        EXPECT_GE(header.size(), 4u) << c.enumeration << ": the header was not read";
        for (auto const& value : header)
            EXPECT_EQ(c.table.count(value.first), 1u) << c.enumeration << ": no name for " << value.second;
        for (int value : c.table)
            EXPECT_EQ(header.count(value), 1u) << c.enumeration << ": a name for " << value << ", no such value";
    }
}

TEST_F(QuellorctlTest, NumbersHaveTheirNamesAndTimesTheirZone)
{
    FreshSchema();
    ASSERT_EQ(Quellorctl({"demo"}).status, 0);
    int const finished = static_cast<int>(main().Int("SELECT publish_job_id FROM publish_job WHERE publish_status=7"));
    main().Exec("UPDATE publish_job SET update_time='2026-12-25 21:02:04.5', create_time='2026-07-01 08:00:00' "
                "WHERE publish_job_id=" +
        std::to_string(finished));
    main().Exec("INSERT INTO disk VALUES (" + std::to_string(finished) + ", 9, 0, 1, 4)");

    Outcome jobs = Quellorctl({"jobs"});
    ASSERT_EQ(jobs.status, 0) << jobs.err;
    std::string const row = LineStarting(jobs.out, std::string(finished < 10 ? " " : "") + std::to_string(finished));
    EXPECT_NE(row.find("  7 finished  "), std::string::npos) << jobs.out;
    EXPECT_NE(row.find("2026-12-25 21:02:04 UTC"), std::string::npos) << jobs.out;

    // The local zone, summer and winter time each with its own name.
    Outcome local = Quellorctl({"job", "show", std::to_string(finished), "--local"}, {{"TZ", "Europe/Berlin"}});
    ASSERT_EQ(local.status, 0) << local.err;
    EXPECT_NE(local.out.find("status 7 finished"), std::string::npos) << local.out;
    EXPECT_NE(LineStarting(local.out, "  publish_status ").find("7 finished"), std::string::npos) << local.out;
    EXPECT_NE(LineStarting(local.out, "  update_time ").find("2026-12-25 22:02:04 CET"), std::string::npos)
        << local.out;
    EXPECT_NE(LineStarting(local.out, "  create_time ").find("2026-07-01 10:00:00 CEST"), std::string::npos)
        << local.out;

    // JSON keeps the numbers and the database's times; names have keys of their own.
    Outcome json = Quellorctl({"job", "show", std::to_string(finished), "--json", "--local"}, {{"TZ", "Asia/Tokyo"}});
    ASSERT_EQ(json.status, 0) << json.err;
    nlohmann::json const publish = nlohmann::json::parse(json.out)["publish_job"];
    EXPECT_EQ(publish["publish_status"], 7);
    EXPECT_EQ(publish["publish_status_name"], "finished");
    EXPECT_EQ(publish["update_time"], "2026-12-25 21:02:04.5");

    Outcome discs = Quellorctl({"discs"});
    ASSERT_EQ(discs.status, 0) << discs.err;
    EXPECT_NE(discs.out.find("0 new  1 stacker 1"), std::string::npos) << discs.out;
}

TEST_F(QuellorctlTest, TheTrayIsOneObjectOrNull)
{
    Reset({"disk"});
    Outcome empty = Quellorctl({"discs", "--tray", "--json"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_TRUE(nlohmann::json::parse(empty.out).is_null()) << empty.out;
    main().Exec("INSERT INTO disk VALUES (4, 2, 1, 6, 0)");
    Outcome one = Quellorctl({"discs", "--tray", "--json"});
    ASSERT_EQ(one.status, 0) << one.err;
    nlohmann::json const disc = nlohmann::json::parse(one.out);
    ASSERT_TRUE(disc.is_object()) << one.out;
    EXPECT_EQ(disc["publish_job_id"], 4);
    EXPECT_EQ(disc["seq_no"], 2);
    EXPECT_EQ(disc["pos_1"], 6);
    Outcome text = Quellorctl({"discs", "--tray"});
    EXPECT_NE(text.out.find("disc 2 of job 4, state 1 state 1"), std::string::npos) << text.out;
}

class QuellorctlLogTest : public QuellorctlTest {
protected:
    // Four entries an hour apart from 2026-12-25 20:00, events 10, 20, 10, 20.
    void SetUp() override
    {
        Reset({"logs"});
        main().Exec("INSERT INTO logs (log_time, log_type, event_id, detail_id, ext_id1, ext_id2, ext_info) "
                    "SELECT timestamp '2026-12-25 19:00:00' + n * interval '1 hour', 1, 10 * (2 - n % 2), n, 0, 0, "
                    "'entry ' || n FROM generate_series(1, 4) AS n ORDER BY n");
    }
    static std::vector<std::string> Texts(std::string const& json)
    {
        std::vector<std::string> texts;
        for (auto const& row : nlohmann::json::parse(json))
            texts.push_back(row["ext_info"]);
        return texts;
    }
};

TEST_F(QuellorctlLogTest, ListSelectsBySinceIdTimeAndEvent)
{
    long long const first = main().Int("SELECT min(log_id) FROM logs");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> texts;
    };
    std::vector<Case> const cases = {
        {{}, {"entry 1", "entry 2", "entry 3", "entry 4"}},
        {{"--since", std::to_string(first + 1)}, {"entry 3", "entry 4"}},
        {{"--event", "20"}, {"entry 2", "entry 4"}},
        {{"--since-time", "2026-12-25 22:00"}, {"entry 3", "entry 4"}},
        {{"--since-time", "2026-12-25 23:00", "--local"}, {"entry 3", "entry 4"}}, // TZ below: 22:00 UTC
        {{"--since-time", "2026-12-25", "--event", "10", "--limit", "1"}, {"entry 1"}},
    };
    for (auto const& c : cases) {
        std::vector<std::string> args = {"log", "list", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome run = Quellorctl(args, {{"TZ", "Europe/Berlin"}});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Texts(run.out), c.texts) << c.args.size();
    }
    // A time before now: measured from the clock that the server shares.
    main().Exec("INSERT INTO logs (log_time, event_id, ext_info) VALUES "
                "(now() AT TIME ZONE 'UTC' - interval '3 hours', 99, 'old'), "
                "(now() AT TIME ZONE 'UTC' - interval '1 hour', 99, 'new')");
    Outcome recent = Quellorctl({"log", "list", "--event", "99", "--since-time", "-2h", "--json"});
    EXPECT_EQ(Texts(recent.out), std::vector<std::string>{"new"}) << recent.err;

    Outcome limited = Quellorctl({"log", "list", "--limit", "2"});
    EXPECT_EQ(limited.status, 0);
    EXPECT_NE(limited.out.find("2026-12-25 21:00:00 UTC"), std::string::npos) << limited.out;
    EXPECT_NE(limited.err.find("the first 2 entries; --since " + std::to_string(first + 1) + " goes on"),
        std::string::npos)
        << limited.err;

    for (auto const& args : std::vector<std::vector<std::string>>{{"--since-time", "yesterday"},
             {"--since", "1", "--since-time", "2026-12-25"}, {"--limit", "0"}, {"--event", "ten"}}) {
        std::vector<std::string> full = {"log", "list"};
        full.insert(full.end(), args.begin(), args.end());
        Outcome bad = Quellorctl(full);
        EXPECT_EQ(bad.status, 2) << args[0] << ": " << bad.err;
        EXPECT_EQ(bad.out, "");
    }
}

TEST_F(QuellorctlLogTest, TailShowsTheLastEntriesAndFollowsNewOnes)
{
    Outcome tail = Quellorctl({"log", "tail", "-n", "2"});
    ASSERT_EQ(tail.status, 0) << tail.err;
    EXPECT_EQ(tail.out.find("entry 2"), std::string::npos) << tail.out;
    EXPECT_NE(LineStarting(tail.out, "2026-12-25 22:00:00 UTC  #").find("event 10  detail 3  entry 3"),
        std::string::npos)
        << tail.out;
    Outcome json = Quellorctl({"log", "tail", "--json"});
    EXPECT_EQ(Texts(json.out), (std::vector<std::string>{"entry 1", "entry 2", "entry 3", "entry 4"}));

    Running follow({"log", "tail", "-n", "1", "--follow", "--json"});
    ASSERT_TRUE(follow.Shows("entry 4")) << follow.Err();
    main().Exec("INSERT INTO logs (log_type, event_id, ext_info) VALUES (1, 30, 'entry 5'), (1, 31, 'entry 6')");
    ASSERT_TRUE(follow.Shows("entry 6")) << follow.Out() << follow.Err();
    EXPECT_EQ(follow.End(SIGINT), 0) << follow.Err();
    // One object a line, each entry once.
    std::vector<std::string> lines;
    std::istringstream out(follow.Out());
    for (std::string line; std::getline(out, line);)
        lines.push_back(nlohmann::json::parse(line)["ext_info"]);
    EXPECT_EQ(lines, (std::vector<std::string>{"entry 4", "entry 5", "entry 6"}));
}

TEST_F(QuellorctlTest, WatchShowsTheViewAgainWhenItChangesUntilInterrupted)
{
    FreshSchema();
    ASSERT_EQ(Quellorctl({"demo"}).status, 0);
    std::string const queued = std::to_string(
        main().Int("SELECT publish_job_id FROM publish_job WHERE publish_status=4 AND flg_publish_ready=1"));
    std::string const set_publishing = "UPDATE publish_job SET publish_status=5 WHERE publish_job_id=" + queued;
    struct Case {
        std::vector<std::string> args;
        std::string before, change, after;
    };
    std::vector<Case> const cases = {
        {{"jobs", "--watch"}, "4 queued", set_publishing, "5 publishing"},
        {{"job", "show", queued, "-w"}, "status 5 publishing",
            "UPDATE publish_job SET publish_status=6 WHERE "
            "publish_job_id=" +
                queued,
            "status 6 take-out"},
        {{"discs", "--watch"}, "no discs", "INSERT INTO disk VALUES (" + queued + ", 1, 0, 6, 0)", "6 printer tray"},
        {{"status", "--watch"}, "Drives: drive 1 0,", "UPDATE device_status SET status_of_drv1=3",
            "Drives: drive 1 3,"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Running watch(c.args);
        ASSERT_TRUE(watch.Shows(c.before)) << watch.Out() << watch.Err();
        main().Exec(c.change);
        ASSERT_TRUE(watch.Shows(c.after)) << watch.Out() << watch.Err();
        // Once changed, the view is shown again under a line with the time.
        EXPECT_NE(watch.Out().find(" UTC --\n"), std::string::npos) << watch.Out();
        EXPECT_EQ(watch.End(SIGINT), 0) << watch.Err();
        EXPECT_EQ(watch.Err(), "");
    }
}

TEST_F(QuellorctlTest, WatchWaitsOnTheChangeNotificationsOrSaysWhyItLooksEverySecond)
{
    FreshSchema();
    ASSERT_EQ(Quellorctl({"demo"}).status, 0);
    std::string const queued = std::to_string(
        main().Int("SELECT publish_job_id FROM publish_job WHERE publish_status=4 AND flg_publish_ready=1"));
    struct Case {
        std::vector<std::string> args;
        Env env;
        std::string note, before, change, after;
    };
    std::string const notifies = "waiting for the change notifications of the main database ";
    main().Exec("INSERT INTO logs (log_type, event_id, ext_info) VALUES (1, 39, 'the last entry')");
    std::vector<Case> const cases = {
        {{"jobs", "--watch", "--verbose"}, {}, notifies + "(jobs)", "4 queued",
            "UPDATE publish_job SET publish_status=5 WHERE publish_job_id=" + queued, "5 publishing"},
        {{"log", "tail", "-n", "1", "--follow", "-v"}, {}, notifies + "(log)", "the last entry",
            "INSERT INTO logs (log_type, event_id, ext_info) VALUES (1, 40, 'followed entry')", "followed entry"},
        // No connection for the watch: a note says so, and a poll still sees the change.
        {{"status", "--watch"}, {{"QUELLOR_DAL_WATCH_MAIN", qdal_test::DeadConnInfo()}},
            "no change notifications from the main database (DAL_ERR_CONNECT", "Drives: drive 1 0,",
            "UPDATE device_status SET status_of_drv1=3", "Drives: drive 1 3,"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Running watch(c.args, c.env);
        ASSERT_TRUE(watch.Shows(c.note, true)) << watch.Err();
        ASSERT_TRUE(watch.Shows(c.before)) << watch.Out() << watch.Err();
        main().Exec(c.change);
        ASSERT_TRUE(watch.Shows(c.after)) << watch.Out() << watch.Err();
        EXPECT_EQ(watch.End(SIGINT), 0) << watch.Err();
        // One note, and no other line on standard error.
        std::string const err = watch.Err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    main().Exec("UPDATE device_status SET status_of_drv1=0");
}

TEST_F(QuellorctlTest, WatchRetriesALostConnectionWithANoteThenGivesUp)
{
    Running dead({"status", "--watch", "--retry-for", "2"}, {{"QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo()}});
    EXPECT_EQ(dead.End(), 3) << dead.Err();
    EXPECT_NE(dead.Err().find("cannot connect to the main database"), std::string::npos) << dead.Err();
    EXPECT_NE(dead.Err().find("retrying every second for up to 2 seconds"), std::string::npos) << dead.Err();
    EXPECT_NE(dead.Err().find("giving up"), std::string::npos) << dead.Err();
    // With --json the notes are JSON like the failure.
    Running dead_json({"jobs", "--watch", "--json", "--retry-for", "1"},
        {{"QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo()}});
    EXPECT_EQ(dead_json.End(), 3) << dead_json.Err();
    std::vector<std::string> notes;
    std::istringstream err(dead_json.Err());
    for (std::string line; std::getline(err, line);) {
        nlohmann::json const object = nlohmann::json::parse(line);
        if (object.contains("note"))
            notes.push_back(object["note"]);
        else
            EXPECT_EQ(object["result"], "DAL_ERR_CONNECT") << line;
    }
    EXPECT_EQ(notes,
        (std::vector<std::string>{"retrying every second for up to 1 seconds (Ctrl-C stops)",
            "still failing after 1 seconds; giving up"}));

    // A database that goes away and comes back: a note each way, and the
    // watch goes on.
    ScratchDatabases scratch(main(), "watch");
    ASSERT_EQ(Quellorctl({"init"}, scratch.Env()).status, 0);
    Running watch({"jobs", "--watch", "--retry-for", "60"}, scratch.Env());
    ASSERT_TRUE(watch.Shows("no jobs")) << watch.Err();
    // Away: no new connection is let in, and those of the watch are ended.
    main().Exec("ALTER DATABASE " + scratch.main() + " WITH ALLOW_CONNECTIONS false");
    main().Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + scratch.main() + "'");
    bool const noted = watch.Shows("retrying every second for up to 60 seconds", true);
    main().Exec("ALTER DATABASE " + scratch.main() + " WITH ALLOW_CONNECTIONS true");
    EXPECT_TRUE(noted) << watch.Err();
    EXPECT_TRUE(watch.Shows("the database answers again", true)) << watch.Err();
    EXPECT_EQ(watch.End(SIGTERM), 0) << watch.Err();
}

TEST_F(QuellorctlTest, JobDeleteAsksOnATerminalAndNeedsYesOtherwise)
{
    FreshSchema();
    ASSERT_EQ(Quellorctl({"demo"}).status, 0);
    std::string const finished =
        std::to_string(main().Int("SELECT publish_job_id FROM publish_job WHERE publish_status=7"));
    std::string const queued = std::to_string(
        main().Int("SELECT publish_job_id FROM publish_job WHERE publish_status=4 AND flg_publish_ready=1"));
    auto exists = [&](std::string const& id) { return Jobs("publish_job_id=" + id) == 1; };

    Outcome no_terminal = Quellorctl({"job", "delete", finished});
    EXPECT_EQ(no_terminal.status, 2);
    EXPECT_NE(no_terminal.err.find("give --yes"), std::string::npos) << no_terminal.err;
    EXPECT_TRUE(exists(finished));

    {
        Running asked({"job", "delete", finished}, {}, true);
        ASSERT_TRUE(asked.Shows("Delete job " + finished + " \"Annual report\", status 7 finished", true))
            << asked.Err();
        asked.Answer("n\n");
        EXPECT_EQ(asked.End(), 1) << asked.Err();
        EXPECT_TRUE(exists(finished));
    }
    {
        Running asked({"job", "delete", finished}, {}, true);
        ASSERT_TRUE(asked.Shows("[y/N]", true)) << asked.Err();
        asked.Answer("y\n");
        EXPECT_EQ(asked.End(), 0) << asked.Err();
        EXPECT_FALSE(exists(finished));
    }

    // --keep-job keeps the job and drops its file rows; the old name still does.
    int const basic =
        static_cast<int>(main().Int("SELECT basic_job_id FROM publish_job WHERE publish_job_id=" + queued));
    for (std::string const option : {"--keep-job", "--discard-files"}) {
        Outcome kept = Quellorctl({"job", "delete", queued, option, "--yes"});
        EXPECT_EQ(kept.status, 0) << kept.err;
        EXPECT_TRUE(exists(queued));
        EXPECT_EQ(main().Int("SELECT flg_delete FROM basic_job WHERE basic_job_id=" + std::to_string(basic)), 1);
        EXPECT_EQ(kept.err.find("is now called --keep-job") != std::string::npos, option == "--discard-files")
            << kept.err;
    }
    Outcome help = Quellorctl({"job", "delete", "--help"});
    EXPECT_NE(help.out.find("--keep-job"), std::string::npos);
    EXPECT_EQ(help.out.find("--discard-files"), std::string::npos) << help.out;
}

TEST_F(QuellorctlTest, UserShowTakesALoginNameOrAnId)
{
    Reset({"users"});
    main().Exec("INSERT INTO users (login_name, authority) VALUES ('Kim', 1), ('42', 0)");
    std::string const kim = std::to_string(main().Int("SELECT user_id FROM users WHERE login_name='Kim'"));
    struct Case {
        std::string who;
        int status;
        std::string login; // empty: not found
    };
    for (auto const& c : std::vector<Case>{{"kim", 0, "Kim"}, {kim, 0, "Kim"}, {"42", 0, "42"}, {"nobody", 1, ""}}) {
        Outcome run = Quellorctl({"user", "show", c.who, "--json"});
        EXPECT_EQ(run.status, c.status) << c.who << ": " << run.err;
        nlohmann::json const user = nlohmann::json::parse(run.out);
        if (c.login.empty()) {
            EXPECT_TRUE(user.is_null());
            EXPECT_NE(run.err.find("no user with the login name nobody"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(user["login_name"], c.login) << c.who;
        }
    }
}

TEST_F(QuellorctlTest, EveryRefusalIsInTheToolsWordsWithASuggestion)
{
    FreshSchema();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    std::vector<Case> const cases = {
        {{}, 2, "usage: quellorctl COMMAND [OPTIONS]"},
        {{"--local"}, 2, "\n  jobs         List the jobs of a queue\n"},
        {{"jobs", "--queue", "histroy"}, 2, "--queue: no queue 'histroy'; did you mean 'history'?"},
        {{"jobs", "--queue", "zzz"}, 2, "no queue 'zzz' (queues: all, receiving, queued,"},
        {{"jobs", "--JSON"}, 2, "unknown option '--JSON' of 'jobs'; did you mean '--json'?"},
        {{"log", "tail", "--Follow"}, 2, "did you mean '--follow'?"},
        {{"job"}, 2, "'job' needs a command: show, delete, find (see quellorctl job --help)"},
        {{"job", "show"}, 2, "'ID' of 'job show' is missing (see quellorctl job show --help)"},
        {{"job", "show", "1", "2"}, 2, "too many arguments for 'job show': '2'"},
        {{"job", "show", "x"}, 2, "ID: must be a whole number (not 'x')"},
        {{"jobs", "--queue"}, 2, "'--queue' of 'jobs' needs a value"},
        {{"settings", "get", "OPERATOR_PANL", "BUZZER"}, 1,
            "no setting OPERATOR_PANL/BUZZER; did you mean "
            "'OPERATOR_PANEL'?"},
        {{"settings", "get", "OPERATOR_PANEL", "BUZER"}, 1, "did you mean 'OPERATOR_PANEL BUZZER'?"},
        {{"settings", "set", "operator_panel", "BUZZER", "1"}, 1, "did you mean 'OPERATOR_PANEL'?"},
        {{"settings", "list", "OPERATR_PANEL"}, 1,
            "no settings in section OPERATR_PANEL; did you mean "
            "'OPERATOR_PANEL'?"},
    };
    for (auto const& c : cases) {
        Outcome run = Quellorctl(c.args);
        std::string const what = c.args.empty() ? std::string("(none)") : c.args[0];
        EXPECT_EQ(run.status, c.status) << what << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        for (char const* theirs : {"is required", "The following argument", "Could not convert", "A subcommand",
                 "Expected ", "not in {", "Run with --help"})
            EXPECT_EQ(run.err.find(theirs), std::string::npos) << run.err;
    }
}

TEST_F(QuellorctlTest, SettingsListShowsOneSectionOrAll)
{
    FreshSchema();
    Outcome section = Quellorctl({"settings", "list", "OPERATOR_PANEL", "--json"});
    ASSERT_EQ(section.status, 0) << section.err;
    std::set<std::string> keys, sections;
    for (auto const& row : nlohmann::json::parse(section.out)) {
        keys.insert(row["key"].get<std::string>());
        sections.insert(row["section"].get<std::string>());
    }
    EXPECT_EQ(sections, std::set<std::string>{"OPERATOR_PANEL"});
    EXPECT_EQ(keys.count("BUZZER"), 1u);
    EXPECT_EQ(static_cast<long long>(keys.size()),
        main().Int("SELECT count(*) FROM settings WHERE section_name='OPERATOR_PANEL'"));

    Outcome all = Quellorctl({"settings", "list"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find("PUBLISH_MODE"), std::string::npos) << all.out;
    EXPECT_NE(LineStarting(all.out, "OPERATOR_PANEL  BUZZER").find(" UTC"), std::string::npos) << all.out;
    // A section's name is a value: it cannot change the statement.
    Outcome odd = Quellorctl({"settings", "list", "x' OR '1'='1"});
    EXPECT_EQ(odd.status, 1) << odd.err;

    // Without the schema: the server's reason.
    ScratchDatabases empty(main(), "settings");
    Outcome refused = Quellorctl({"settings", "list"}, empty.Env());
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("\n  reason: relation \"settings\" does not exist [42P01]\n"), std::string::npos)
        << refused.err;
}

TEST(QuellorctlCompletion, OffersCommandsOptionsAndQueueNames)
{
    struct Case {
        std::string line; // the words before the cursor, the last one being completed
        std::string offered;
    };
    for (auto const& c : std::vector<Case>{
             {"jo", "jobs job"},
             {"job ", "show delete find"},
             {"jobs --qu", "--queue"},
             {"jobs --queue hi", "history"},
             {"jobs --queue takeout", "takeout takeout-latest"},
             {"log ", "write list tail"},
             {"log tail --f", "--follow"},
             {"job delete 4 --k", "--keep-job"},
             {"job delete 4 --d", ""}, // the old name is not offered
             {"frobnicate ", ""},
         }) {
        std::string const words = c.line.back() == ' ' ? c.line + "\"\"" : c.line;
        auto const run =
            qdal_test::RunShell("bash -c 'source " QDAL_SOURCE_DIR "/tools/quellorctl/quellorctl.bash; COMP_WORDS=(" +
                std::string(QUELLORCTL_PATH) + " " + words +
                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _quellorctl; echo \"${COMPREPLY[*]}\"'");
        EXPECT_EQ(run.first, 0) << run.second;
        EXPECT_EQ(run.second, c.offered + "\n") << c.line;
    }
}

TEST(QuellorctlManual, PagesRenderWithoutWarnings)
{
    for (char const* page : {"quellorctl.1", "dal.conf.5"}) {
        auto const run =
            qdal_test::RunShell("groff -man -ww -z " QDAL_SOURCE_DIR "/tools/quellorctl/" + std::string(page));
        if (run.first == 127)
            GTEST_SKIP() << "groff is not installed";
        EXPECT_EQ(run, std::make_pair(0, std::string())) << page;
    }
}

// The lists come in pages: --limit rows after --after, with a note naming
// the next page's --after while more follow.
TEST_F(QuellorctlTest, ListsComeInPagesWithANoteWhileMoreFollow)
{
    Reset({"disk", "publish_job", "basic_job", "users"});
    main().Exec("INSERT INTO publish_job (publish_job_id, publish_status, published_time) "
                "SELECT g, 7, timestamp '2024-01-01' + g * interval '1 hour' FROM generate_series(1, 5) g;"
                "INSERT INTO disk (publish_job_id, seq_no) SELECT 1 + g / 2, 1 + g % 2 FROM generate_series(0, 4) g;"
                "INSERT INTO users (login_name) SELECT 'u' || g FROM generate_series(1, 3) g;");
    struct Case {
        std::vector<std::string> args;
        char const* key;       // the field of the rows to compare
        std::vector<int> keys; // its values, in order
        std::string note;      // empty: no note
    };
    for (auto const& c : std::vector<Case>{
             {{"jobs", "--queue", "history", "--limit", "2"}, "publish_job_id", {5, 4}, "--after 4 goes on from there"},
             {{"jobs", "--queue", "history", "--limit", "2", "--after", "4"}, "publish_job_id", {3, 2},
                 "--after 2 goes on"},
             {{"jobs", "--queue", "history", "--limit", "2", "--after", "2"}, "publish_job_id", {1}, ""},
             {{"jobs", "--limit", "5"}, "publish_job_id", {1, 2, 3, 4, 5}, ""},
             {{"discs", "--limit", "3"}, "publish_job_id", {1, 1, 2}, "--after 2:1 goes on from there"},
             {{"discs", "--limit", "3", "--after", "2:1"}, "publish_job_id", {2, 3}, ""},
             {{"users", "--limit", "2", "--after", "1"}, "user_id", {2, 3}, ""},
             {{"users", "--limit", "1"}, "user_id", {1}, "--after 1 goes on from there"},
         }) {
        std::string words;
        for (auto const& a : c.args)
            words += a + " ";
        SCOPED_TRACE(words);
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        Outcome run = Quellorctl(args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<int> keys;
        for (auto const& row : nlohmann::json::parse(run.out))
            keys.push_back(row[c.key].get<int>());
        EXPECT_EQ(c.keys, keys);
        if (c.note.empty())
            EXPECT_EQ("", run.err);
        else
            EXPECT_NE(std::string::npos, run.err.find(c.note)) << run.err;
    }
    Outcome bad = Quellorctl({"discs", "--after", "2"});
    EXPECT_EQ(2, bad.status);
    EXPECT_NE(std::string::npos, bad.err.find("JOB:DISC")) << bad.err;
}

TEST_F(QuellorctlTest, HistoryPurgeCountsOrDeletesTheOldFinishedJobs)
{
    Reset({"disk", "publish_job", "basic_job"});
    main().Exec("INSERT INTO publish_job (publish_status, published_time) VALUES "
                "(7, '2020-01-01'), (7, '2020-02-01'), (6, '2020-01-01'), (7, '2026-01-01');");
    Outcome dry = Quellorctl({"history", "purge", "--before", "2021-01-01", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ("would purge 2 finished jobs published before 2021-01-01 00:00:00 UTC\n", dry.out);
    EXPECT_EQ(4, Jobs("true"));
    Outcome purge = Quellorctl({"history", "purge", "--before", "2021-01-01", "--batch", "1", "--json"});
    ASSERT_EQ(purge.status, 0) << purge.err;
    EXPECT_EQ(2, nlohmann::json::parse(purge.out)["purged"]);
    EXPECT_EQ(2, Jobs("true"));
    EXPECT_EQ(0, Jobs("publish_status = 7 AND published_time < '2021-01-01'"));
    for (auto const& args : std::vector<std::vector<std::string>>{{"history", "purge"},
             {"history", "purge", "--before", "soon"}, {"history", "purge", "--before", "2021-01-01", "--batch", "0"}})
        EXPECT_EQ(2, Quellorctl(args).status) << args.back();
}

// The configuration sample of README.md, copied as printed, gives the
// reuse and the deadline it names, and check shows them with their lines.
TEST_F(QuellorctlTest, CheckShowsTheReadmeSampleAsPrinted)
{
    std::ifstream readme(QDAL_SOURCE_DIR "/README.md");
    std::stringstream whole;
    whole << readme.rdbuf();
    std::string const text = whole.str();
    std::string const start = "   ```\n   # quellor-dal connection strings and settings\n";
    size_t const at = text.find(start);
    ASSERT_NE(at, std::string::npos);
    std::string sample;
    std::istringstream lines(text.substr(at + 7, text.find("   ```\n", at + 7) - at - 7));
    for (std::string line; std::getline(lines, line);)
        sample += line.substr(3) + "\n"; // the list item's indentation
    std::string const path = "/tmp/qctl-readme-" + std::to_string(getpid()) + ".conf";
    {
        std::ofstream file(path);
        file << sample;
    }
    // The connection strings from the environment, the rest from the file.
    Outcome out = Quellorctl({"check"}, {{"QUELLOR_DAL_CONFIG", path}});
    std::remove(path.c_str());
    EXPECT_EQ(out.status, 0) << out.out << out.err;
    EXPECT_NE(LineStarting(out.out, "  pool = 8   (configuration file " + path + ", line 4)"), "") << out.out;
    EXPECT_NE(LineStarting(out.out, "  pool_idle = 60   (configuration file " + path + ", line 5)"), "") << out.out;
    EXPECT_NE(LineStarting(out.out, "  timeout = 30   (configuration file " + path + ", line 6)"), "") << out.out;
    EXPECT_NE(LineStarting(out.out,
                  "  watch_main = host=db1 port=5432 dbname=quellor_db user=quellor   (configuration file " + path +
                      ", line 7)"),
        "")
        << out.out;
    EXPECT_EQ(out.out.find("error:"), std::string::npos) << out.out;
    EXPECT_EQ(out.out.find("warning:"), std::string::npos) << out.out;
}

// The tool is built from its own sources and the library's exported API:
// none of the library's code (namespace qdal) is compiled into it, apart
// from the header-only column contracts.
TEST(QuellorctlBuild, HoldsNoCodeOfTheLibrary)
{
    auto const nm = qdal_test::RunShell("nm -C --defined-only " QUELLORCTL_PATH);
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
