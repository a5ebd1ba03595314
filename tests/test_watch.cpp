// The watch: which writes wake which topics, rollbacks, coalescing under many
// writers, a lost connection and a restarted server, the timeout and the
// socket.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;
using qdal_test::ScopedEnv;

namespace {

using Clock = std::chrono::steady_clock;

// Closes a watch on every path.
struct Watch {
    // Null until an open succeeds. The destructor may then pass null on, which DALWatchClose
    // accepts, so a test can leave early at a failed ASSERT.
    DAL_WATCH* w = nullptr;
    ~Watch() { DALWatchClose(w); }
};

// Every topic the watch reports until it has been quiet for `quiet_ms`.
unsigned int Drain(DAL_WATCH* w, int quiet_ms = 300)
{
    // The bits of all wake-ups are joined, because one write may be reported in several. Any
    // result but DAL_OK ends the loop, so 0 means that nothing was reported, and a call takes at
    // least quiet_ms when the last wait times out.
    unsigned int all = 0, changed = 0;
    while (DALWatchWait(w, quiet_ms, &changed) == DAL_OK)
        all |= changed;
    return all;
}

// The sessions of this database's watches: each holds its topics' advisory locks.
char const kWatchSessions[] =
    "SELECT DISTINCT l.pid FROM pg_locks l JOIN pg_database d ON d.oid = l.database "
    "WHERE l.locktype = 'advisory' AND l.classid = 1903520311 AND d.datname = current_database()";

class WatchTest : public DbTest {
protected:
    void SetUp() override
    {
        // The tables are cleared and seeded before a test opens its watch, so this setup does not
        // show up as a change.
        Reset({"publish_job", "basic_job", "disk", "users", "settings", "logs", "disk_image_files", "label_files"});
        // Tests read and write the PUBLISH_MODE setting and expect DAL_OK.
        qdal_test::SeedPublishMode(main());
        job_ = qdal_test::SeedJob(main(), 1, 4);
        user_ = qdal_test::SeedUser(main(), "watcher");
    }
    int job_ = 0;
    int user_ = 0;
};

TEST_F(WatchTest, EachWriteWakesItsTopicAndNoOther)
{
    char text[] = "watched";
    struct Case {
        char const* what;
        unsigned int topic; // 0: a read, which wakes nothing
        std::function<void()> write;
    };
    // The cases run in this order on the same job and user, so a new case must leave both usable
    // for those after it.
    std::vector<Case> cases = {
        {"DB_Job::Create", DAL_WATCH_JOBS,
            [] {
                int id = 0;
                EXPECT_EQ(DAL_OK, DB_Job::Create(1, id));
            }},
        {"DB_Job::SetStatus", DAL_WATCH_JOBS,
            [this] { EXPECT_EQ(DAL_OK, DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED)); }},
        {"DB_Job::IncrementDiskCount", DAL_WATCH_JOBS,
            [this] { EXPECT_EQ(DAL_OK, DB_Job::IncrementDiskCount(job_, DAL_INC_DISK_TYPE_SUCCESS)); }},
        {"file rows of a description", DAL_WATCH_JOBS,
            [this] { qdal_test::SeedFiles(main(), 1, {"/a.iso"}, {"/a.lbl"}); }},
        {"DB_Disk::Create", DAL_WATCH_DISCS,
            [this] {
                ST_DISK_INFO disc{};
                EXPECT_EQ(DAL_OK, DB_Disk::Create(job_, disc));
            }},
        {"DB_Disk::DeleteAll", DAL_WATCH_DISCS, [] { DB_Disk::DeleteAll(); }},
        {"DB_User::SendExpireEMail", DAL_WATCH_USERS, [this] { EXPECT_EQ(DAL_OK, DB_User::SendExpireEMail(user_)); }},
        {"DB_User::Login refused", DAL_WATCH_USERS,
            [] {
                // The login's outcome is not checked here. What counts is that a refused attempt
                // wakes the users topic as well.
                int id = 0;
                DAL_LOGIN_RESULT result;
                DB_User::Login(DAL_LOGIN_TYPE(0), "watcher", "wrong", 0, id, result);
            }},
        {"DB_Setting::Set", DAL_WATCH_SETTINGS,
            [] { EXPECT_EQ(DAL_OK, DB_Setting::Set("PUBLISH_MODE", "MODE", 0, nullptr)); }},
        {"DB_Status::SetStatus", DAL_WATCH_STATUS,
            [] { EXPECT_EQ(DAL_OK, DB_Status::SetStatus(1, DAL_DEV_STATUS_CON_STK1, static_cast<unsigned long>(3))); }},
        {"DB_Status::SetHindFactor", DAL_WATCH_STATUS,
            [] { EXPECT_EQ(DAL_OK, DB_Status::SetHindFactor(1, DAL_HIND_FACTOR_CON_STK1_EMPTY, true)); }},
        {"DB_Maintenance::Set", DAL_WATCH_STATUS,
            [] { EXPECT_EQ(DAL_OK, DB_Maintenance::Set(1, DAL_MAINTENANCE_CON_COUNT_OF_TRAY_DRV1, 5)); }},
        {"DB_Log::Write", DAL_WATCH_LOG,
            [&text] { EXPECT_EQ(DAL_OK, DB_Log::Write(DAL_LOG_TYPE(1), 2, 3, 4, 5, text)); }},
        {"DB_Job::GetStatus (a read)", 0,
            [this] {
                DAL_JOB_STATUS status;
                EXPECT_EQ(DAL_OK, DB_Job::GetStatus(job_, status));
            }},
        {"DB_Setting::Get (a read)", 0,
            [] {
                int value = 0;
                EXPECT_EQ(DAL_OK, DB_Setting::Get("PUBLISH_MODE", "MODE", value, nullptr));
            }},
    };
    // Deleting the job comes last because earlier cases still change and read job_.
    cases.push_back({"DB_Job::Delete", DAL_WATCH_JOBS, [this] { EXPECT_EQ(DAL_OK, DB_Job::Delete(job_)); }});
    Watch watch;
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_ALL_MAIN, &watch.w));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        // The comparison is exact, so an additional topic fails as surely as a missing one.
        // Draining until quiet also keeps a late report of this case from being counted for the
        // next.
        EXPECT_EQ(c.topic, Drain(watch.w));
    }
}

TEST_F(WatchTest, APanelChangeWakesThePanelWatchOnly)
{
    Watch panel, all_main;
    // The first argument selects the database, 0 for main and 1 for panel, and the topics must
    // belong to it.
    ASSERT_EQ(DAL_OK, DALWatchOpen(1, DAL_WATCH_PANEL, &panel.w));
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_ALL_MAIN, &all_main.w));
    // The update assigns the column to itself: the write wakes the watch even though no value
    // changes. `this->` is needed because the local variable named panel hides the fixture's
    // method.
    this->panel().Exec("UPDATE screen_info SET line1 = line1 WHERE screen_id = 1;");
    EXPECT_EQ(DAL_WATCH_PANEL, Drain(panel.w));
    EXPECT_EQ(0u, Drain(all_main.w, 100));
}

TEST_F(WatchTest, AWatchReportsOnlyItsOwnTopics)
{
    Watch jobs;
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_JOBS, &jobs.w));
    char text[] = "x";
    EXPECT_EQ(DAL_OK, DB_Log::Write(DAL_LOG_TYPE(1), 1, 0, 0, 0, text));
    // A log entry was written just before, so silence here shows that the watch filters by topic.
    // The job change afterwards proves that it was listening all the while.
    EXPECT_EQ(0u, Drain(jobs.w, 200));
    EXPECT_EQ(DAL_OK, DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED));
    EXPECT_EQ(DAL_WATCH_JOBS, Drain(jobs.w));
}

TEST_F(WatchTest, ARolledBackChangeWakesNothing)
{
    Watch watch;
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_ALL_MAIN, &watch.w));
    // The transaction touches the tables of three topics. PostgreSQL delivers notifications at
    // commit, so a rollback must discard all of them.
    main().Exec("BEGIN; UPDATE publish_job SET priority = 9; INSERT INTO logs (log_type) VALUES (1); "
                "UPDATE device_status SET status_of_stk1 = 1; ROLLBACK;");
    EXPECT_EQ(0u, Drain(watch.w, 300));
    // A failed transaction is rolled back too.
    main().TryExec("BEGIN; UPDATE publish_job SET priority = 9; SELECT 1/0; COMMIT;");
    // The division by zero stops the string before its COMMIT and leaves the session in a failed
    // transaction. This ends it, so that the shared connection can be used again.
    main().Exec("ROLLBACK;");
    EXPECT_EQ(0u, Drain(watch.w, 300));
}

TEST_F(WatchTest, ThousandChangesFromEightThreadsAreReportedTogether)
{
    Watch watch;
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_ALL_MAIN, &watch.w));
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    // Eight threads with 125 writes each make the thousand.
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. The
        // threads count failures in an atomic, and the main thread checks the total after joining
        // them.
        writers.emplace_back([t, this, &failures] {
            char text[] = "w";
            for (int i = 0; i < 125; ++i) {
                int result = DAL_OK;
                // Adding t staggers the threads: thread 0 begins with case 0 and thread 7 with
                // case 1, so different kinds of writes overlap. Each thread passes through all six
                // kinds many times.
                switch ((t + i) % 6) {
                    case 0: result = DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED); break;
                    case 1: {
                        ST_DISK_INFO disc{};
                        disc.publish_job_id = job_;
                        disc.seq_no = 1;
                        result = DB_Disk::Set(disc);
                        // Finding no such disc is accepted here and not counted as a failure. The
                        // cast gives both arms of the conditional the type int.
                        result = result == DAL_NO_DATA ? static_cast<int>(DAL_OK) : result;
                        break;
                    }
                    case 2: result = DB_User::SendExpireEMail(user_); break;
                    case 3: result = DB_Setting::Set("PUBLISH_MODE", "MODE", 0, nullptr); break;
                    case 4:
                        result = DB_Status::SetStatus(1, DAL_DEV_STATUS_CON_STK2, static_cast<unsigned long>(i));
                        break;
                    case 5: result = DB_Log::Write(DAL_LOG_TYPE(1), i, t, 0, 0, text); break;
                }
                if (result != DAL_OK)
                    ++failures;
            }
        });
    }
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(0, failures.load());
    // Everything has been committed: the waits that follow report every
    // topic, coalesced into a few wake-ups rather than one per change.
    unsigned int all = 0, changed = 0;
    int wakeups = 0;
    while (DALWatchWait(watch.w, 300, &changed) == DAL_OK) {
        all |= changed;
        ++wakeups;
    }
    // The six kinds of writes cover the six main topics, so none may be missing from the joined
    // bits.
    EXPECT_EQ(DAL_WATCH_ALL_MAIN, all);
    // The bound is loose on purpose of timing, yet far below the thousand wake-ups that one per
    // change would give.
    EXPECT_LE(wakeups, 20);
    EXPECT_GE(wakeups, 1);
}

TEST_F(WatchTest, TheLastOfManyChangesIsSeenAfterEarlierOnesWereReported)
{
    Watch watch;
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_JOBS, &watch.w));
    // Each round writes after the previous report has been taken, which is where a wake-up could
    // be lost if the watch cleared its state too late. Such a loss would show as a 10 second
    // timeout in that round.
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(DAL_OK, DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED));
        unsigned int changed = 0;
        ASSERT_EQ(DAL_OK, DALWatchWait(watch.w, 10000, &changed)) << round;
        EXPECT_EQ(DAL_WATCH_JOBS, changed);
    }
}

TEST_F(WatchTest, TheTimeoutGivesNoDataInAboutItsTime)
{
    Watch watch;
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_JOBS, &watch.w));
    // Starting from 99 shows that a timeout sets the output to 0 instead of leaving it alone.
    unsigned int changed = 99;
    auto const start = Clock::now();
    EXPECT_EQ(DAL_NO_DATA, DALWatchWait(watch.w, 300, &changed));
    auto const took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(0u, changed);
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 1300); // a liveness bound: it does not wait on
    // A timeout of 0 asks once and returns without waiting.
    EXPECT_EQ(DAL_NO_DATA, DALWatchWait(watch.w, 0, &changed));
}

TEST_F(WatchTest, TheCallDeadlineDoesNotBoundTheWait)
{
    ScopedEnv timeout("QUELLOR_DAL_TIMEOUT", "1");
    Watch watch;
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_JOBS, &watch.w));
    unsigned int changed = 0;
    auto const start = Clock::now();
    // The wait of 2500 ms is longer than the one-second call deadline and must still run its full
    // time.
    EXPECT_EQ(DAL_NO_DATA, DALWatchWait(watch.w, 2500, &changed));
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 2500);
    // The change comes after 1.5 s, so the unlimited wait below is still pending when a one-second
    // deadline would have ended it.
    std::thread writer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED);
    });
    EXPECT_EQ(DAL_OK, DALWatchWait(watch.w, -1, &changed)); // without limit, woken after the deadline's 1 s
    EXPECT_EQ(DAL_WATCH_JOBS, changed);
    // A std::thread destroyed without being joined ends the process. The checks above are EXPECTs,
    // which do not return early, so this line is reached.
    writer.join();
}

TEST_F(WatchTest, TheSocketWithPoll)
{
    Watch watch;
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_STATUS, &watch.w));
    int const fd = DALWatchSocket(watch.w);
    ASSERT_GE(fd, 0);
    pollfd idle{fd, POLLIN, 0};
    // The socket must stay unreadable while nothing has changed; leftover input from the open
    // would make a caller's poll loop wake for nothing.
    EXPECT_EQ(0, poll(&idle, 1, 200));
    EXPECT_EQ(DAL_OK, DB_Status::SetStatus(1, DAL_DEV_STATUS_CON_STK1, static_cast<unsigned long>(1)));
    pollfd ready{fd, POLLIN, 0};
    // Readability is just a hint that input has come. DALWatchWait still has to read it and say
    // which topics changed.
    ASSERT_EQ(1, poll(&ready, 1, 10000));
    unsigned int changed = 0;
    // The notification may come in more than one packet: wait 0 until it is whole.
    EXPECT_TRUE(qdal_test::Eventually([&] { return DALWatchWait(watch.w, 0, &changed) == DAL_OK; }));
    EXPECT_EQ(DAL_WATCH_STATUS, changed);
    EXPECT_EQ(-1, DALWatchSocket(nullptr));
}

TEST_F(WatchTest, ArgumentsAreChecked)
{
    DAL_WATCH* w = reinterpret_cast<DAL_WATCH*>(&w); // must be set to null
    EXPECT_EQ(DAL_ERR_PARAM, DALWatchOpen(2, DAL_WATCH_JOBS, &w));
    EXPECT_EQ(nullptr, w);
    // An empty set of topics is refused, and so are the two calls below, whose topics belong to
    // the other database.
    EXPECT_EQ(DAL_ERR_PARAM, DALWatchOpen(0, 0, &w));
    EXPECT_EQ(DAL_ERR_PARAM, DALWatchOpen(0, DAL_WATCH_PANEL, &w));
    EXPECT_EQ(DAL_ERR_PARAM, DALWatchOpen(1, DAL_WATCH_JOBS, &w));
    EXPECT_EQ(DAL_ERR_PARAM, DALWatchOpen(0, DAL_WATCH_JOBS, nullptr));
    unsigned int changed = 0;
    EXPECT_EQ(DAL_ERR_PARAM, DALWatchWait(nullptr, 0, &changed));
    Watch watch;
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_JOBS, &watch.w));
    // The watch itself is valid here, so the refusal can come from the null output alone.
    EXPECT_EQ(DAL_ERR_PARAM, DALWatchWait(watch.w, 0, nullptr));
    DALWatchClose(nullptr);
}

TEST_F(WatchTest, TheOverrideStringIsUsedAndAFailingOneIsReported)
{
    {
        ScopedEnv dead("QUELLOR_DAL_WATCH_MAIN", qdal_test::DeadConnInfo());
        DAL_WATCH* w = nullptr;
        EXPECT_EQ(DAL_ERR_CONNECT, DALWatchOpen(0, DAL_WATCH_JOBS, &w));
        EXPECT_EQ(nullptr, w);
        // The message has to name the variable, so that a reader can tell a bad watch string from
        // a bad string of the ordinary operations.
        DAL_ERROR_INFO info;
        ASSERT_TRUE(DALGetLastError(info));
        EXPECT_EQ("DALWatchOpen", info.operation);
        EXPECT_NE(std::string::npos, info.message.find("QUELLOR_DAL_WATCH_MAIN")) << info.message;
    }
    // The operations keep their own string.
    ScopedEnv own("QUELLOR_DAL_WATCH_MAIN", qdal_test::MainConnInfo().c_str());
    // Now the roles are swapped: the watch's string works and the operations' string is dead.
    // DAL_OK then shows that the open did not use QUELLOR_DAL_MAIN.
    ScopedEnv dead_ops("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    Watch watch;
    EXPECT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_JOBS, &watch.w));
}

TEST_F(WatchTest, TheWatchConnectionIsNeverPooled)
{
    // With room for four idle connections, a watch connection handed back to the pool would stay
    // open and be noticed below. The pool is emptied first so that the test starts without idle
    // ones.
    ScopedEnv pool("QUELLOR_DAL_POOL", "4");
    DALCloseIdleConnections();
    std::string pid;
    {
        Watch watch;
        ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_JOBS, &watch.w));
        // The session is identified by its locks while the watch is open; its pid is then used to
        // look for it after the close.
        pid = main().Text(kWatchSessions);
        // A watch on a single topic holds sixteen advisory locks, all in its own session.
        EXPECT_EQ(16, main().Int("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = $1;", {pid}));
        EXPECT_EQ(1, main().Count("SELECT 1 FROM pg_stat_activity WHERE pid = $1;", {pid}));
    }
    // The watch's session ends with it (no idle connection kept), and so
    // does its registration.
    EXPECT_TRUE(qdal_test::Eventually(
        [&] { return main().Count("SELECT 1 FROM pg_stat_activity WHERE pid = $1;", {pid}) == 0; }));
    EXPECT_EQ(0, main().Count(kWatchSessions));
    DALCloseIdleConnections();
}

// Captures the log handler's warnings.
std::mutex g_log_mutex;
// Guarded by g_log_mutex, both in the handler and where the test reads it.
std::vector<std::string> g_warnings;
// Other levels are dropped. Storing into a std::string copies the text, so nothing depends on the
// handler's pointer after the call.
void CaptureLog(void*, int level, char const* text)
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    if (level == DAL_LOG_WARNING)
        g_warnings.push_back(text);
}

TEST_F(WatchTest, AnEndedBackendIsReopenedAndEveryTopicReported)
{
    Watch watch;
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_JOBS | DAL_WATCH_LOG, &watch.w));
    // The query is embedded as a subquery below, which is why kWatchSessions has no closing
    // semicolon.
    std::string const listener = kWatchSessions;
    ASSERT_TRUE(qdal_test::Eventually([&] { return main().Count(listener) == 1; }));
    DALSetLogHandler(CaptureLog, nullptr);
    // The server ends the session without the watch having asked for it; the next wait has to
    // discover the loss and open a new one.
    main().Exec("SELECT pg_terminate_backend(pid) FROM (" + listener + ") l;");
    unsigned int changed = 0;
    EXPECT_EQ(DAL_OK, DALWatchWait(watch.w, 10000, &changed));
    DALSetLogHandler(nullptr, nullptr);
    // No row was written, yet both topics are reported: changes made while nobody listened cannot
    // be known, so a caller must reload everything it watches. The extra bit tells this case from
    // ordinary changes.
    EXPECT_EQ(DAL_WATCH_JOBS | DAL_WATCH_LOG | DAL_WATCH_REOPENED, changed);
    {
        std::lock_guard<std::mutex> lock(g_log_mutex);
        ASSERT_FALSE(g_warnings.empty());
        EXPECT_NE(std::string::npos, g_warnings.back().find("reopened")) << g_warnings.back();
    }
    // Listening again: a new change wakes it.
    EXPECT_EQ(DAL_OK, DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED));
    EXPECT_EQ(DAL_WATCH_JOBS, Drain(watch.w));
}

#ifdef QDAL_SOURCE_DIR
// A server of the test's own (scripts/pg-local), restarted under the watch,
// which reaches it through QUELLOR_DAL_WATCH_MAIN.
TEST(WatchRestart, TheNextWaitAfterARestartReopensAndReportsEveryTopic)
{
    // The process id keeps test runs that happen at the same time from sharing a directory.
    std::string const dir = "/tmp/qdal-watch-restart-" + std::to_string(getpid());
    std::string const pg_local = std::string(QDAL_SOURCE_DIR) + "/scripts/pg-local";
    // Returns the status from std::system, where 0 means success, and discards the script's
    // output.
    auto run = [](std::string const& command) { return std::system((command + " >/dev/null 2>&1").c_str()); };
    ASSERT_EQ(0, run(pg_local + " start " + dir));
    std::string port;
    if (FILE* f = std::fopen((dir + "/port").c_str(), "r")) {
        char text[16] = {};
        // Converting to a number and back strips the line end from the port. If the file is absent
        // or empty, port stays empty and the assertion below stops the test.
        if (std::fgets(text, sizeof text, f) != nullptr)
            port = std::to_string(std::atoi(text));
        std::fclose(f);
    }
    ASSERT_FALSE(port.empty());
    // libpq takes a host that begins with a slash as the directory of a Unix socket, so this
    // reaches the server through its own directory.
    std::string const conninfo = "host=" + dir + " port=" + port + " dbname=quellor_db user=postgres";
    {
        ScopedEnv watch_string("QUELLOR_DAL_WATCH_MAIN", conninfo.c_str());
        Watch watch;
        ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_ALL_MAIN, &watch.w));
        // The watch is not waited on during the restart, so the first wait afterwards is what
        // meets the dead connection.
        ASSERT_EQ(0, run(pg_local + " stop " + dir));
        ASSERT_EQ(0, run(pg_local + " start " + dir));
        // Until the server is back a wait may fail to reopen; the watch stays usable.
        unsigned int changed = 0;
        int result = DAL_ERR_CONNECT;
        // DAL_ERR_CONNECT is the one result worth another try; success, a timeout or any other
        // error ends the loop. The pause limits how fast the up to 100 attempts follow each other.
        for (int i = 0; i < 100 && result == DAL_ERR_CONNECT; ++i) {
            result = DALWatchWait(watch.w, 5000, &changed);
            if (result == DAL_ERR_CONNECT)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(DAL_OK, result);
        EXPECT_EQ(DAL_WATCH_ALL_MAIN | DAL_WATCH_REOPENED, changed);
        // The override redirects the watch alone, so the row is written over a direct connection
        // to the restarted server.
        qdal_test::Db db(conninfo);
        db.Exec("INSERT INTO logs (log_type) VALUES (1);");
        EXPECT_EQ(DAL_WATCH_LOG, Drain(watch.w));
    }
    // The inner block has closed the watch and the direct connection by now, so the server is
    // removed without clients of this test.
    run(pg_local + " destroy " + dir);
}
#endif

} // namespace

namespace {

// Notifications that a plain LISTEN session has received.
int Received(qdal_test::Db& db)
{
    // PQnotifies hands out what has already been read from the socket, so the input must be
    // consumed first. Each notification is removed as it is counted and must be freed by the
    // caller; a second call counts just the later ones.
    PQconsumeInput(db.conn());
    int n = 0;
    while (PGnotify* notify = PQnotifies(db.conn())) {
        ++n;
        PQfreemem(notify);
    }
    return n;
}

TEST_F(WatchTest, NothingIsNotifiedWhileNoWatchListensForTheTopic)
{
    // This session listens on the channel but is no watch, so it can observe what is sent without
    // causing it to be sent.
    qdal_test::Db plain(qdal_test::MainConnInfo());
    plain.Exec("LISTEN quellor_jobs;");
    EXPECT_EQ(DAL_OK, DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED));
    // An open watch on another topic must not turn on notifications for jobs.
    Watch log_only;
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_LOG, &log_only.w));
    EXPECT_EQ(DAL_OK, DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED));
    // Absence can't be awaited, so both earlier writes get this time to arrive before the count is
    // taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0, Received(plain));
    Watch jobs;
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_JOBS, &jobs.w));
    EXPECT_EQ(DAL_OK, DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED));
    // The third write must yield exactly one notification. Polls that find none remove nothing, so
    // repeating the call is harmless.
    EXPECT_TRUE(qdal_test::Eventually([&] { return Received(plain) == 1; }));
}

// The topics' flags as the triggers see them, "jobs,log,settings".
std::string Flags(qdal_test::Db& db)
{
    return db.Text("SELECT quellor_watching_jobs()::text || ',' || quellor_watching_log()::text || ',' || "
                   "quellor_watching_settings()::text;");
}

TEST_F(WatchTest, ATopicsFlagIsRaisedWhileAWatchListensAndLoweredByTheLastClose)
{
    EXPECT_EQ("false,false,false", Flags(main()));
    // Holding the watches by pointer lets the test close each at a chosen moment with reset().
    auto first = std::make_unique<Watch>();
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_JOBS | DAL_WATCH_LOG, &first->w));
    EXPECT_EQ("true,true,false", Flags(main()));
    auto second = std::make_unique<Watch>();
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_JOBS, &second->w));
    first.reset();
    // Closing the first watch lowers log, which nobody else watches, but jobs stays raised for the
    // second.
    EXPECT_EQ("true,false,false", Flags(main()));
    EXPECT_EQ(DAL_OK, DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED));
    EXPECT_EQ(DAL_WATCH_JOBS, Drain(second->w));
    second.reset();
    EXPECT_EQ("false,false,false", Flags(main()));
    qdal_test::Db plain(qdal_test::MainConnInfo());
    plain.Exec("LISTEN quellor_jobs;");
    EXPECT_EQ(DAL_OK, DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0, Received(plain));
}

TEST_F(WatchTest, AWatchWhoseSessionEndedWithoutClosingWakesNoOneAndTheNextCloseLowersItsFlag)
{
    qdal_test::Db plain(qdal_test::MainConnInfo());
    plain.Exec("LISTEN quellor_jobs;");
    Watch lost;
    ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_JOBS, &lost.w));
    // The session is ended from outside and `lost` is not waited on afterwards, so it neither
    // reopens nor gets to lower its flag.
    main().Exec(std::string("SELECT pg_terminate_backend(pid) FROM (") + kWatchSessions + ") l;");
    ASSERT_TRUE(qdal_test::Eventually([&] { return main().Count(kWatchSessions) == 0; }));
    EXPECT_EQ("true,false,false", Flags(main()));
    // Raised, but no session holds the topic's locks: nothing is sent.
    EXPECT_EQ(DAL_OK, DB_Job::SetStatus(job_, DAL_JOB_STATUS_FINISHED));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0, Received(plain));
    {
        // This watch is for a different topic. Its close must also clear the jobs flag that the
        // lost session left raised.
        Watch other;
        ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_LOG, &other.w));
    }
    EXPECT_EQ("false,false,false", Flags(main()));
}

TEST_F(WatchTest, OpeningWaitsForTheTransactionsInProgress)
{
    // This transaction looked at the settings' flag before the watch raised
    // it, and holds the table's lock: its later change need not see the flag.
    qdal_test::Db writer(qdal_test::MainConnInfo());
    // The update matches no row but still takes the table's lock, which PostgreSQL holds until the
    // transaction ends.
    writer.Exec("BEGIN; UPDATE settings SET value = value WHERE false;");
    std::mutex mutex;
    std::condition_variable done;
    bool opened = false;
    int result = -1;
    Watch watch;
    // The open is expected to block, so it runs in a thread of its own while this one checks and
    // then releases it.
    std::thread opener([&] {
        int const r = DALWatchOpen(0, DAL_WATCH_SETTINGS, &watch.w);
        std::lock_guard<std::mutex> lock(mutex);
        result = r;
        opened = true;
        done.notify_all();
    });
    // The flag is visible to another session while the open is still waiting, so it was raised and
    // committed before that wait.
    EXPECT_TRUE(qdal_test::Eventually([&] { return Flags(main()) == "false,false,true"; }));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The wait gives false if `opened` is still unset after 300 ms, which is the wanted
        // outcome.
        EXPECT_FALSE(done.wait_for(lock, std::chrono::milliseconds(300), [&] { return opened; }))
            << "the open returned while a transaction that looked before it was in progress";
    }
    writer.Exec("COMMIT;");
    // Committing lets the open finish. After the join no other thread touches result, so it is
    // read without the mutex.
    opener.join();
    EXPECT_EQ(DAL_OK, result);
}

TEST_F(WatchTest, ARoleThatOwnsNothingCanWatch)
{
    // The role's name is the test database's, plain lower-case words.
    std::string const role = main().Text("SELECT current_database() || '_watcher';");
    // A role left by an interrupted run is dropped first. The new one can log in but is granted
    // nothing and owns nothing.
    main().Exec("DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role + " LOGIN;");
    {
        // In a libpq connection string a later keyword overrides an earlier one, so the appended
        // user wins. The ordinary operations keep their own role.
        ScopedEnv as_role("QUELLOR_DAL_WATCH_MAIN", (qdal_test::MainConnInfo() + " user=" + role).c_str());
        Watch watch;
        ASSERT_EQ(DAL_OK, DALWatchOpen(0, DAL_WATCH_SETTINGS, &watch.w));
        EXPECT_EQ("false,false,true", Flags(main()));
        EXPECT_EQ(DAL_OK, DB_Setting::Set("PUBLISH_MODE", "MODE", 0, nullptr));
        EXPECT_EQ(DAL_WATCH_SETTINGS, Drain(watch.w));
    }
    // The block has closed the watch, so this also shows that the role could lower the flag, and
    // no session of the role is left when it is dropped.
    EXPECT_EQ("false,false,false", Flags(main()));
    main().Exec("DROP ROLE " + role + ";");
}

} // namespace
