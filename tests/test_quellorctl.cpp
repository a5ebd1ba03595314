// The built quellorctl against this program's private databases: the demo,
// JSON output, exit statuses and messages, login, init.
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

// Runs quellorctl with the arguments; `env` overrides variables of this
// program's environment (which names its private databases).
Outcome Quellorctl(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
    std::string const& input = std::string())
{
    Outcome run;
    std::string const in = TempFile(input), out = TempFile(""), err = TempFile("");
    pid_t pid = fork();
    if (pid == 0) {
        for (auto const& e : env)
            setenv(e.first.c_str(), e.second.c_str(), 1);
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
    Outcome dead = Quellorctl(
        {"jobs", "--json"}, {{"QUELLOR_DAL_MAIN", "host=127.0.0.1 port=1 password=Sekr1tPw connect_timeout=2"}});
    EXPECT_EQ(dead.status, 3);
    EXPECT_EQ(dead.out, "");
    nlohmann::json const report = nlohmann::json::parse(dead.err);
    EXPECT_EQ(report["result"], "DAL_ERR_CONNECT");
    EXPECT_TRUE(report["sqlstate"].is_null());
    EXPECT_NE(report["error"].get<std::string>().find("cannot connect"), std::string::npos);
    EXPECT_EQ(dead.err.find("Sekr1tPw"), std::string::npos);

    Outcome usage = Quellorctl({"jobs", "--json", "--queue", "nonsense"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_TRUE(nlohmann::json::parse(usage.err)["result"].is_null()) << usage.err;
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
            "cannot connect to the main database (QUELLOR_DAL_MAIN"},
        {"QUELLOR_DAL_MAIN", "postgresql://bob:Sekr1tPw@127.0.0.1:1/quellor_db?connect_timeout=2", {"job", "show", "1"},
            "cannot connect to the main database (QUELLOR_DAL_MAIN"},
        {"QUELLOR_DAL_MAIN", "password=Sekr1tPw host=127.0.0.1 port=1 connect_timeout=2", {"init"},
            "cannot connect to the main database (QUELLOR_DAL_MAIN"},
        {"QUELLOR_DAL_PANEL", "host=127.0.0.1 port=1 password=Sekr1tPw connect_timeout=2", {"panel", "1"},
            "cannot connect to the panel database (QUELLOR_DAL_PANEL"},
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
    std::vector<std::pair<std::string, std::string>> const env = {
        {"QUELLOR_DAL_MAIN", qdal_test::ConnInfoFor(main_db)}, {"QUELLOR_DAL_PANEL", qdal_test::ConnInfoFor(panel_db)}};

    Outcome first = Quellorctl({"init"}, env);
    EXPECT_EQ(first.status, 0) << first.err;
    {
        qdal_test::Db loaded_main(qdal_test::ConnInfoFor(main_db));
        qdal_test::Db loaded_panel(qdal_test::ConnInfoFor(panel_db));
        EXPECT_EQ(
            loaded_main.Text("SELECT value FROM settings WHERE section_name='PUBLISH_MODE' AND key_name='MODE'"), "0");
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
    std::string const before
        = main().Text("SELECT value FROM settings WHERE section_name='OPERATOR_PANEL' AND key_name='BUZZER'");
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
             {{"frobnicate"}, "unknown command 'frobnicate' (commands: init, demo, jobs,"},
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

#endif

} // namespace
