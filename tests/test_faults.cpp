// Faults: a server that does not answer, a backend terminated in the middle
// of a transaction, a statement that fails inside one and a COMMIT that
// fails. Every failed call leaves every table as it was.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "JobDescription.h"
#include "Snapshot.h"
#include "quellor_dal.h"

using qdal_test::ChangedTables;
using qdal_test::Db;
using qdal_test::DbTest;
using qdal_test::Join;
using qdal_test::ScopedEnv;
using qdal_test::Snapshot;

namespace {

using Description = qdal_test::JobDescription;

// Two disc images and two labels.
struct Files {
    // Both lists number their files from 1. The trigger case that refuses the second label fires
    // on seq_no = 2, so the label list needs at least two entries for a failure to come after a
    // label has already gone in.
    CQlrListFile images;
    CQlrListFile labels;
    Files()
    {
        images.Add("/spool/a.iso", 1);
        images.Add("/spool/b.iso", 2);
        labels.Add("/spool/a.lbl", 1);
        labels.Add("/spool/b.lbl", 2);
    }
};

// Tables a fault case may put its trigger on.
char const* const kFaultTables[] = {"publish_job", "basic_job", "disk_image_files", "label_files", "settings", "logs",
    "users"};

// Base for the fault tests: it seeds known rows before each one, builds jobs in the state a case
// needs, and can end a library call's backend while that call waits on a lock.
class FaultTest : public DbTest {
protected:
    void SetUp() override
    {
        Reset({"publish_job", "basic_job", "disk_image_files", "label_files", "disk", "settings", "logs", "users"});
        qdal_test::SeedPublishMode(main());
        // The settings must exist before a test runs, because the faults act on their UPDATE: one
        // case locks row C, others put a trigger on updates. Three rows let A and B change before
        // C fails, so a partial write would be visible.
        qdal_test::SeedSetting(main(), "FAULT", "A", "a0");
        qdal_test::SeedSetting(main(), "FAULT", "B", "b0");
        qdal_test::SeedSetting(main(), "FAULT", "C", "c0");
        // The exception aborts the statement that fired the trigger and, with it, the surrounding
        // transaction. It is raised before the function would have to return a row, so one body
        // serves BEFORE and AFTER triggers alike. OR REPLACE lets every SetUp run this again.
        main().Exec("CREATE OR REPLACE FUNCTION test_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                    "$$ BEGIN RAISE EXCEPTION 'refused by the test'; END $$;");
    }
    // A trigger left behind by a case that was cut short would go on refusing writes in later
    // tests.
    void TearDown() override { DropFaults(); }

    // PostgreSQL names triggers per table, so the one name test_fault is dropped table by table,
    // and IF EXISTS skips tables without it. A table used by a new trigger case has to be added to
    // kFaultTables, or its trigger can outlive the test.
    void DropFaults()
    {
        for (char const* table : kFaultTables)
            main().Exec(std::string("DROP TRIGGER IF EXISTS test_fault ON ") + table + ";");
    }

    // A publish job of publisher 5 without a description.
    int NewJob() { return qdal_test::SeedJob(main(), 5, 4); }

    // A publish job linked to a description of its own.
    int DescribedJob(char const* job_id)
    {
        // The inner call runs first: the job is seeded with the description that it returns.
        return qdal_test::SeedJobOf(main(), qdal_test::SeedDescription(main(), "described", job_id), 5, 4);
    }

    // A described job with one disc image and one label file.
    int JobWithFiles(char const* job_id)
    {
        int const job = DescribedJob(job_id);
        // Files belong to the description, not to the publish job, so the link is looked up before
        // they are seeded.
        qdal_test::SeedFiles(main(), BasicJobOf(job), {"/spool/d.iso"}, {"/spool/d.lbl"});
        return job;
    }

    // Reads the link from the publish_job row, so it works only while that row exists and has a
    // description. A test that deletes the job must ask for this id beforehand.
    int BasicJobOf(int job)
    {
        return static_cast<int>(main().Int("SELECT basic_job_id FROM publish_job WHERE publish_job_id=$1;", {job}));
    }

    // A live user whose password is "secret" (answer 1 at login).
    void NewUser(char const* login_name)
    {
        // The row has to exist first, since the password function is given its id.
        int const id = qdal_test::SeedUser(main(), login_name, {{"authority", 1}});
        main().Exec("SELECT quellor_set_password($1, 'secret');", {id});
    }

    // Runs `call` in a thread while another connection holds the lock that
    // `lock_sql` takes; once the call's backend waits on that lock inside a
    // statement beginning with `waits_in`, terminates that backend, then
    // releases the lock. Returns the call's result.
    int CallTerminatedWhileWaiting(std::string const& lock_sql, std::string const& waits_in,
        std::function<int()> const& call)
    {
        // The main connection does the watching, and the lock is taken on the same database
        // through a second connection.
        return CallTerminatedWhileWaiting(main(), qdal_test::MainConnInfo(), lock_sql, waits_in, call);
    }
    // The same on the database that `watcher` is connected to and `conninfo` names.
    int CallTerminatedWhileWaiting(Db& watcher, std::string const& conninfo, std::string const& lock_sql,
        std::string const& waits_in, std::function<int()> const& call)
    {
        // The holder needs its own connection: its transaction stays open, and the lock with it,
        // while the watcher polls and terminates.
        Db holder(conninfo);
        // A lock lasts until its transaction ends. Without BEGIN a row lock would be gone as soon
        // as the SELECT finished, and LOCK TABLE would be refused outright.
        EXPECT_TRUE(holder.Exec("BEGIN;"));
        // Taken before the worker starts, so the call cannot get past the statement that is meant
        // to wait.
        EXPECT_TRUE(holder.Exec(lock_sql));
        // Fetched now because the polling query below excludes the holder by this number.
        int const holder_pid = PQbackendPID(holder.conn());

        std::atomic<int> result{-1};
        // The call blocks on the lock, so it needs a thread of its own while this one watches. The
        // references it captures stay valid because the thread is joined before this function
        // returns. Until the call ends, the result stays -1.
        std::thread worker([&] { result = call(); });

        // pg_stat_activity copies each backend's query text before it reads
        // the live wait state, so a row can pair the wait of one statement
        // with the text of the one before: keep polling until the text
        // catches up rather than judging the first waiting row.
        std::string pid, seen;
        qdal_test::Eventually(
            [&] {
                // Picks backends of the watcher's current database that wait on a heavyweight
                // lock, leaving out the watcher and the holder. What remains should be the
                // worker's backend; the text check below confirms it. Because of the datname
                // filter, the watcher must be connected to the database the call uses.
                auto rows = watcher.Rows("SELECT pid, query FROM pg_stat_activity WHERE datname=current_database() "
                                         "AND wait_event_type='Lock' AND pid<>pg_backend_pid() AND pid<>" +
                    std::to_string(holder_pid) + ";");
                // The call has not reached the lock yet, so ask again.
                if (rows.empty())
                    return false;
                // rfind with position 0 can match only at the start, so this is a prefix test.
                // With waits_in "INSERT INTO label_files", a query starting that way gives 0 and
                // goes on, while "INSERT INTO disk_image_files ..." gives npos and is polled
                // again.
                if (rows[0][1].rfind(waits_in, 0) != 0) {
                    // Kept only for the failure message, to show which statement was waiting
                    // instead.
                    seen = rows[0][1];
                    return false;
                }
                // Stays text because it is pasted into SQL below. An empty pid afterwards means
                // that the expected wait was never seen.
                pid = rows[0][0];
                return true;
            },
            3000);
        // Not a fatal check: the function must go on to release the lock and join the worker.
        // Leaving with the thread still joinable would make its destructor call std::terminate.
        EXPECT_FALSE(pid.empty()) << "the call never waited in \"" << waits_in
                                  << "\"; last seen waiting in: " << (seen.empty() ? "(nothing)" : seen);
        if (!pid.empty()) {
            // The "t" says that the signal was sent, not that the backend has gone.
            EXPECT_EQ("t", watcher.Text("SELECT pg_terminate_backend(" + pid + ");"));
        }
        // Must come after the termination: released earlier, the lock would go to the call, which
        // could then finish normally. If no wait was seen, this is also what lets a blocked worker
        // proceed, so that the join can return.
        holder.Exec("ROLLBACK;");
        // After the join the worker can no longer write the result, so the value read at the end
        // is final.
        worker.join();
        // The ended backend leaves pg_stat_activity a moment later; the next
        // case must not take it for its own waiting call.
        if (!pid.empty())
            qdal_test::Eventually(
                [&] { return watcher.Text("SELECT count(*) FROM pg_stat_activity WHERE pid=" + pid + ";") == "0"; },
                500);
        return result.load();
    }
};

// ---------------------------------------------------------------------------
// The server does not answer
// ---------------------------------------------------------------------------

TEST_F(FaultTest, StoppedServerGivesConnectErrorFromEveryOperation)
{
    // Seeded while the environment still names the live server, so the job really exists and a
    // failing call cannot be blamed on a missing row.
    int const job = DescribedJob("DEAD-1");
    // Both databases are redirected, because the job calls use the main one and the screen calls
    // use the panel one.
    ScopedEnv main_env("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    ScopedEnv panel_env("QUELLOR_DAL_PANEL", qdal_test::DeadConnInfo());

    // Lists and records that arrive holding something; each must come back empty.
    CIdList users, jobs, receiving;
    // The 7 makes the later count of 0 meaningful: a list that started out empty would pass even
    // if the failed call never touched it.
    for (CIdList* list : {&users, &jobs, &receiving})
        list->AddTail(7);
    // The detail lists append: on a failure nothing is added to what is there.
    CQlrListJob details, log_details;
    // One held entry tells the outcomes apart: 0 would mean that the call cleared the list, 2 that
    // it added something, and 1 that it left the list alone.
    for (CQlrListJob* list : {&details, &log_details}) {
        CQlrJob held;
        list->Add(held);
    }
    CQlrListDisk discs, stacker2, waiting, publisher_discs, stackers;
    for (CQlrListDisk* list : {&discs, &stacker2, &waiting, &publisher_discs, &stackers})
        list->Add(1, 1, DAL_DISK_STATUS_STATE1, DAL_DISK_POS1_STACKER2, 3);
    CQlrJob detail;
    // Gives the job object something to lose, so that an image count of 0 afterwards shows it was
    // emptied.
    detail.AddDiskImageFile("/old.iso", 1);
    CQlrUser user;
    ST_USER_VALUES values;
    CQlrUser::InitUserInfo(&values);
    // column_1 gets a value here so that the null expected later can only come from the failed
    // call. The string is a local of the test and so outlives the use of its buffer.
    std::string login = "old";
    values.column_1 = &login[0];
    user.SetUserInfo(values);
    // One screen for each of the two GetScreenInfo overloads, so that each has to clear its own.
    CLcdScreen screen, screen2;
    screen.SetData("old", "old", 1, 1, 1);
    screen2.SetData("old", "old", 1, 1, 1);
    CLcdEvent events;
    events.AddEventInfo(1, 2, 3);

    Description description;
    Files files;
    CQlrListSetting settings;
    settings.Add("FAULT", "A", "new", nullptr);
    char path[] = "/spool/x";
    char name[] = "name";
    char text[] = "text";
    unsigned char dump[] = {1, 2, 3};
    unsigned char dump_back[8];
    unsigned long length = 0;

    // The name is more than a label: up to the first '(' it must spell the operation exactly as
    // the error report does.
    struct Case {
        char const* name;
        std::function<int()> call;
    };
    // The lambdas capture by reference, so objects declared above keep what a call did to them and
    // are checked after the loop. Outputs whose content does not matter are local to their lambda.
    std::vector<Case> const cases = {
        {"DB_Job::Create",
            [&] {
                int id = 0;
                return DB_Job::Create(5, id);
            }},
        {"DB_Job::GetStatus",
            [&] {
                DAL_JOB_STATUS s;
                return DB_Job::GetStatus(job, s);
            }},
        {"DB_Job::GetExtResult",
            [&] {
                int v = 0;
                return DB_Job::GetExtResult(job, v);
            }},
        {"DB_Job::GetPublisherID",
            [&] {
                int v = 0;
                return DB_Job::GetPublisherID(job, v);
            }},
        {"DB_Job::SetStatus", [&] { return DB_Job::SetStatus(job, DAL_JOB_STATUS_PUBLISHING); }},
        {"DB_Job::SetTakeOutResult", [&] { return DB_Job::SetTakeOutResult(job, DAL_JOB_STATUS_FINISHED, 1); }},
        {"DB_Job::SetResult", [&] { return DB_Job::SetResult(job, 1, 2); }},
        {"DB_Job::SetExtResult", [&] { return DB_Job::SetExtResult(job, 2); }},
        {"DB_Job::SetFactor", [&] { return DB_Job::SetFactor(job, 3UL); }},
        {"DB_Job::SetJobOperation", [&] { return DB_Job::SetJobOperation(job, 1); }},
        {"DB_Job::SetProcessTime", [&] { return DB_Job::SetProcessTime(job, 4UL); }},
        {"DB_Job::SetRegistrationFlag", [&] { return DB_Job::SetRegistrationFlag(0, true); }},
        {"DB_Job::SetRepublishableStatus", [&] { return DB_Job::SetRepublishableStatus(job, 1); }},
        {"DB_Job::SetPublishReadyTime", [&] { return DB_Job::SetPublishReadyTime(job, L"now()"); }},
        {"DB_Job::SetPublishReadyTimeUtf8", [&] { return DB_Job::SetPublishReadyTimeUtf8(job, "now()"); }},
        {"DB_Job::SetFileListFilePath", [&] { return DB_Job::SetFileListFilePath(job, path); }},
        {"DB_Job::IncrementDiskCount", [&] { return DB_Job::IncrementDiskCount(job, DAL_INC_DISK_TYPE_SUCCESS); }},
        {"DB_Job::GetPublicationId",
            [&] {
                int id = 0;
                return DB_Job::GetPublicationId(id);
            }},
        {"DB_Job::SetInfo", [&] { return DB_Job::SetInfo(job, description.info); }},
        {"DB_Job::Commit", [&] { return DB_Job::Commit(job, files.images, files.labels, 1, path); }},
        {"DB_Job::GetDetail", [&] { return DB_Job::GetDetail(job, detail); }},
        {"DALJobUpdate", [&] { return DALJobUpdate("UPDATE publish_job SET priority=1;"); }},
        {"DB_Job::SetDeleteFlag", [&] { return DB_Job::SetDeleteFlag(job); }},
        {"DB_Job::Delete", [&] { return DB_Job::Delete(job); }},
        {"DB_Job::GetList", [&] { return DB_Job::GetList(jobs, DAL_JOB_CON_ALL); }},
        {"DB_Job::GetReceivingJobList", [&] { return DB_Job::GetReceivingJobList(receiving, 60); }},
        {"DB_Job::GetJobHistoryCount",
            [&] {
                unsigned long n = 0;
                return DB_Job::GetJobHistoryCount(n, DAL_JOB_HISTORY_CON_FINISHED);
            }},
        {"DB_Job::GetDetailList", [&] { return DB_Job::GetDetailList(details, DAL_JOB_CON_ALL); }},
        {"DB_Job::GetDetailListForLog", [&] { return DB_Job::GetDetailListForLog(log_details); }},
        {"DB_Job::ConvertJobId",
            [&] {
                // Starts at -1 so that the 0 expected below must have been written by the call:
                // this output is reset even when no connection can be made.
                int id = -1;
                char job_id[] = "DEAD-1";
                int const r = DB_Job::ConvertJobId(job_id, id);
                EXPECT_EQ(0, id);
                return r;
            }},
        {"DB_Job::GetJobNameForLog",
            [&] {
                std::string n;
                return DB_Job::GetJobNameForLog(job, n);
            }},
        {"DB_Disk::Create",
            [&] {
                ST_DISK_INFO d{};
                return DB_Disk::Create(job, d);
            }},
        {"DB_Disk::Set",
            [&] {
                ST_DISK_INFO d{job, 1, DAL_DISK_STATUS_STATE1, DAL_DISK_POS1_STACKER1, 1};
                return DB_Disk::Set(d);
            }},
        {"DB_Disk::Get",
            [&] {
                ST_DISK_INFO d{job, 1, DAL_DISK_STATUS_NONE, DAL_DISK_POS1_NONE, 0};
                return DB_Disk::Get(d);
            }},
        {"DB_Disk::Delete",
            [&] {
                ST_DISK_INFO d{job, 1, DAL_DISK_STATUS_NONE, DAL_DISK_POS1_NONE, 0};
                return DB_Disk::Delete(d);
            }},
        {"DB_Disk::GetPrinterTrayDisk",
            [&] {
                ST_DISK_INFO d{};
                return DB_Disk::GetPrinterTrayDisk(d);
            }},
        {"DB_Disk::DeleteStackerDisk", [&] { return DB_Disk::DeleteStackerDisk(); }},
        {"DB_Disk::DeleteAll", [&] { return DB_Disk::DeleteAll(); }},
        {"DB_Disk::GetDistributeCount",
            [&] {
                int top = 0;
                unsigned long n = 0;
                return DB_Disk::GetDistributeCount(5, top, n);
            }},
        {"DB_Disk::GetList(all)", [&] { return DB_Disk::GetList(discs, DAL_DISK_CON_ALL); }},
        {"DB_Disk::GetList(stacker)", [&] { return DB_Disk::GetList(stackers, DAL_DISK_CON_STACKER); }},
        {"DB_Disk::GetStacker2DiskInfo", [&] { return DB_Disk::GetStacker2DiskInfo(stacker2); }},
        {"DB_Disk::GetList(publisher)", [&] { return DB_Disk::GetList(5, publisher_discs); }},
        {"DB_Disk::GetListWaitForTakeOut", [&] { return DB_Disk::GetListWaitForTakeOut(waiting); }},
        {"DB_Disk::TakeOutStackerDisk", [&] { return DB_Disk::TakeOutStackerDisk(); }},
        {"DB_User::GetUserIdFromLoginName",
            [&] {
                int id = 0;
                return DB_User::GetUserIdFromLoginName(name, id);
            }},
        {"DB_User::GetUserId",
            [&] {
                int id = 0;
                return DB_User::GetUserId(name, id);
            }},
        {"DB_User::GetLoginName",
            [&] {
                std::string n;
                return DB_User::GetLoginName(1, n);
            }},
        {"DB_User::GetUserExpire",
            [&] {
                int days = 0;
                return DB_User::GetUserExpire(1, days);
            }},
        {"DB_User::GetDetail", [&] { return DB_User::GetDetail(1, user); }},
        {"DB_User::SendExpireEMail", [&] { return DB_User::SendExpireEMail(1); }},
        {"DB_User::GetList", [&] { return DB_User::GetList(users, DAL_USER_CON_ALL); }},
        {"DB_User::Login",
            [&] {
                int id = 0;
                DAL_LOGIN_RESULT r;
                return DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, "name", "pw", 0, id, r);
            }},
        {"DB_Setting::Get",
            [&] {
                std::string v;
                return DB_Setting::Get("FAULT", "A", v, nullptr);
            }},
        {"DB_Setting::Get(int)",
            [&] {
                int v = 0;
                return DB_Setting::Get("FAULT", "A", v, nullptr);
            }},
        {"DB_Setting::Set", [&] { return DB_Setting::Set("FAULT", "A", "new", nullptr); }},
        {"DB_Setting::Set(int)", [&] { return DB_Setting::Set("FAULT", "A", 5, nullptr); }},
        {"DB_Setting::SetList", [&] { return DB_Setting::SetList(settings); }},
        {"DB_Setting::GetPanelSectionValues",
            [&] {
                ST_PANEL_SECTION_VALUES v;
                return DB_Setting::GetPanelSectionValues("OPERATOR_PANEL", &v);
            }},
        {"DB_Log::Write", [&] { return DB_Log::Write(DAL_LOG_TYPE(1), 2, 3, 4, 5, text); }},
        {"DB_Status::GetAllStatus",
            [&] {
                ST_DEV_STATUS s;
                return DB_Status::GetAllStatus(1, &s);
            }},
        {"DB_Status::GetInkStatus",
            [&] {
                ST_INK_STATUS s;
                return DB_Status::GetInkStatus(1, &s);
            }},
        {"DB_Status::GetDrvStatus",
            [&] {
                ST_DRV_STATUS s;
                return DB_Status::GetDrvStatus(1, &s);
            }},
        {"DB_Status::GetStatus",
            [&] {
                unsigned long v = 0;
                return DB_Status::GetStatus(1, DAL_DEV_STATUS_CON_STK1, v);
            }},
        {"DB_Status::GetMaintenanceStatus",
            [&] {
                int v = 0;
                return DB_Status::GetMaintenanceStatus(v);
            }},
        {"DB_Status::SetStatus", [&] { return DB_Status::SetStatus(1, DAL_DEV_STATUS_CON_STK1, 5UL); }},
        {"DB_Status::SetStatus(64-bit)", [&] { return DB_Status::SetStatus(1, DAL_DEV_STATUS_CON_ALD, 5LL); }},
        {"DB_Status::GetHindFactor",
            [&] {
                ST_HIND_FACTOR f;
                return DB_Status::GetHindFactor(1, &f);
            }},
        {"DB_Status::SetOperationState", [&] { return DB_Status::SetOperationState(1, 2UL); }},
        {"DB_Status::ResetHindFactor", [&] { return DB_Status::ResetHindFactor(1); }},
        {"DB_Status::SetHindFactor", [&] { return DB_Status::SetHindFactor(1, DAL_HIND_FACTOR_CON_STK1_EMPTY, true); }},
        {"DB_Status::SetStatusDump", [&] { return DB_Status::SetStatusDump(1, DAL_DEV_STATUS_DUMP_CON_ASB, dump, 3); }},
        {"DB_Status::GetStatusDump",
            [&] {
                return DB_Status::GetStatusDump(1, DAL_DEV_STATUS_DUMP_CON_ASB, dump_back, sizeof dump_back, &length);
            }},
        {"DB_Maintenance::Get",
            [&] {
                ST_MAINTENANCE_VALUES v;
                return DB_Maintenance::Get(1, v);
            }},
        {"DB_Maintenance::Set", [&] { return DB_Maintenance::Set(1, DAL_MAINTENANCE_CON_COUNT_OF_PRINT, 3); }},
        {"DB_LCD::GetScreenInfo", [&] { return DB_LCD::GetScreenInfo(1, 0, screen); }},
        {"DB_LCD::GetScreenInfo(events)", [&] { return DB_LCD::GetScreenInfo(1, 0, 0, screen2, events); }},
    };
    // The report describes the latest failure, so it is read straight after its own call and
    // before the next case runs.
    for (Case const& c : cases) {
        EXPECT_EQ(DAL_ERR_CONNECT, c.call()) << c.name;
        // Each leaves a report that names it (overloads share their name)
        // and says why.
        std::string const name(c.name);
        // A fresh record for every case, so that nothing read for the previous one can satisfy the
        // checks.
        DAL_ERROR_INFO info{};
        // Fatal, because without a report the checks below would only compare an empty record.
        ASSERT_TRUE(DALGetLastError(info)) << c.name;
        EXPECT_EQ(DAL_ERR_CONNECT, info.result) << c.name;
        // Cuts the overload suffix: "DB_Disk::GetList(all)" becomes "DB_Disk::GetList". For a name
        // without a parenthesis find gives npos, and substr then keeps the whole name, as with
        // "DALJobUpdate".
        EXPECT_EQ(name.substr(0, name.find('(')), info.operation) << c.name;
        EXPECT_NE(std::string::npos, info.message.find("could not connect")) << c.name << ": " << info.message;
    }

    for (CIdList* list : {&users, &jobs, &receiving})
        EXPECT_EQ(0, list->GetCount());
    // Still the one entry put in above: nothing added and nothing removed.
    EXPECT_EQ(1, details.GetCount());
    EXPECT_EQ(1, log_details.GetCount());
    for (CQlrListDisk* list : {&discs, &stacker2, &waiting, &publisher_discs, &stackers})
        EXPECT_EQ(0, list->GetCount());
    // The image added before the loop is gone, so the failed GetDetail did not leave old data that
    // could pass for the job asked for.
    EXPECT_EQ(0, detail.GetDiskImageFileList().GetCount());
    EXPECT_EQ(nullptr, detail.GetBasicJob().job_name);
    EXPECT_EQ(nullptr, user.GetUserInfo()->column_1);
    EXPECT_EQ(nullptr, screen.GetLine1());
    EXPECT_EQ(nullptr, screen2.GetLine1());
    EXPECT_TRUE(events.GetEventMap().empty());
}

// ---------------------------------------------------------------------------
// A backend terminated while its transaction waits on a lock
// ---------------------------------------------------------------------------

TEST_F(FaultTest, BackendTerminatedMidTransactionLeavesNothing)
{
    // Each case works on a job of its own, so the successful second call of one does not alter the
    // starting point of another.
    int const commit_job = DescribedJob("KILL-COMMIT");
    int const info_job = NewJob();
    int const delete_job = JobWithFiles("KILL-DELETE");
    // Remembered now, because the publish job that holds this link is deleted by the time the
    // final checks need it.
    int const delete_basic = BasicJobOf(delete_job);
    Files files;
    char list_path[] = "/spool/new-list.txt";
    Description description;
    CQlrListSetting settings;
    settings.Add("FAULT", "A", "a1", nullptr);
    settings.Add("FAULT", "B", "b1", nullptr);
    settings.Add("FAULT", "C", "c1", nullptr);

    // The lock and waits_in belong together: the lock must let the call's earlier statements
    // through and stop exactly the statement that waits_in begins. Otherwise the call would be
    // ended before it had changed anything, and the rollback would go untested.
    struct Case {
        char const* name;
        std::string lock;     // taken by another connection first
        std::string waits_in; // the statement of the call that waits on it
        std::function<int()> call;
    };
    // EXCLUSIVE mode on a table conflicts with the lock an INSERT needs, while FOR UPDATE on a
    // single row stops only statements that update, delete or lock that row. That is why the
    // updates of A and B pass while C waits.
    std::vector<Case> const cases = {
        // Disc images are inserted, then the label insert waits.
        {"DB_Job::Commit", "LOCK TABLE label_files IN EXCLUSIVE MODE;", "INSERT INTO label_files",
            [&] { return DB_Job::Commit(commit_job, files.images, files.labels, 4096, list_path); }},
        // A and B are changed, then the update of C waits.
        {"DB_Setting::SetList", "SELECT 1 FROM settings WHERE section_name='FAULT' AND key_name='C' FOR UPDATE;",
            "UPDATE settings", [&] { return DB_Setting::SetList(settings); }},
        // The description is inserted, then linking it to the job waits.
        {"DB_Job::SetInfo",
            "SELECT 1 FROM publish_job WHERE publish_job_id=" + std::to_string(info_job) + " FOR UPDATE;",
            "UPDATE publish_job", [&] { return DB_Job::SetInfo(info_job, description.info); }},
        // The publish job is deleted, then locking its description waits.
        {"DB_Job::Delete",
            "SELECT 1 FROM basic_job WHERE basic_job_id=" + std::to_string(delete_basic) + " FOR UPDATE;",
            "SELECT basic_job_id FROM basic_job", [&] { return DB_Job::Delete(delete_job); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, since the previous case ended with a call that did store
        // something.
        Snapshot const before = qdal_test::TakeSnapshot(main());
        // The connection existed when the backend was ended, so the failure counts as an SQL error
        // and not as DAL_ERR_CONNECT.
        EXPECT_EQ(DAL_ERR_SQL, CallTerminatedWhileWaiting(c.lock, c.waits_in, c.call));
        EXPECT_EQ("(none)", Join(ChangedTables(before, qdal_test::TakeSnapshot(main()))));

        // Nothing else was wrong with the call: unhindered, it succeeds.
        EXPECT_EQ(DAL_OK, c.call());
        // Guards the check above: a call that never writes would also leave every table unchanged.
        // The snapshot is the same one, so the difference is the work of the second call alone.
        EXPECT_NE("(none)", Join(ChangedTables(before, qdal_test::TakeSnapshot(main()))));
    }
    // What the successful calls stored (and the terminated ones had not).
    std::string const commit_basic = std::to_string(BasicJobOf(commit_job));
    // Two images and two labels are the files of one run. The terminated run had already inserted
    // its images when it was stopped at the labels.
    EXPECT_EQ(2, main().Int("SELECT count(*) FROM disk_image_files WHERE basic_job_id=" + commit_basic + ";"));
    EXPECT_EQ(2, main().Int("SELECT count(*) FROM label_files WHERE basic_job_id=" + commit_basic + ";"));
    // Asked by the remembered id, because the files are tied to the description and not to the
    // deleted publish job.
    EXPECT_EQ(0, main().Int("SELECT count(*) FROM disk_image_files WHERE basic_job_id=$1;", {delete_basic}));
    EXPECT_EQ(1, main().Int("SELECT flg_publish_ready FROM publish_job WHERE publish_job_id=$1;", {commit_job}));
    // Ordering by key makes the text predictable: keys A, B and C give "a1,b1,c1". A value still
    // ending in 0 would mean that the second SetList missed a row.
    EXPECT_EQ("a1,b1,c1",
        main().Text("SELECT string_agg(value, ',' ORDER BY key_name) FROM settings "
                    "WHERE section_name='FAULT';"));
    // Exactly one: the terminated call had inserted a description too before it waited, and that
    // one must not have survived.
    EXPECT_EQ(1, main().Int("SELECT count(*) FROM basic_job WHERE job_id='" + description.job_id + "';"));
    EXPECT_EQ(0, main().Int("SELECT count(*) FROM basic_job WHERE job_id='KILL-DELETE';"));
}

// A read cut off after its first statements hands the caller nothing.
TEST_F(FaultTest, ReadTerminatedPartwayLeavesTheCallersObjectsEmpty)
{
    // The files matter: GetDetail has image and label rows to find, so an empty result cannot come
    // from a job without any.
    int const job = JobWithFiles("KILL-READ");
    // The lock below has to be ACCESS EXCLUSIVE, the only table lock mode that blocks a plain
    // SELECT. The EXCLUSIVE mode used against the label insert would let this read through.
    CQlrJob detail;
    // The publish job and the description are read, then the labels' read waits.
    EXPECT_EQ(DAL_ERR_SQL,
        CallTerminatedWhileWaiting("LOCK TABLE label_files IN ACCESS EXCLUSIVE MODE;", "SELECT seq_no, label_file_path",
            [&] { return DB_Job::GetDetail(job, detail); }));
    // The description had been read before the call was cut off, so a null name shows that partly
    // loaded data is not handed over.
    EXPECT_EQ(nullptr, detail.GetBasicJob().job_name);
    EXPECT_EQ(0, detail.GetPublishJob().publish_job_id);
    EXPECT_EQ(0, detail.GetDiskImageFileList().GetCount());

    // The screen and its events are read, then the actions' results wait.
    panel().Exec("INSERT INTO screen_info(screen_id, lang_id, line1, line2) VALUES (9001, 0, 'kill', 'me');"
                 "INSERT INTO event_info(screen_id, event_id, mode_id, action_id) VALUES (9001, 3, 1, 9001);"
                 "INSERT INTO action_info(action_id, result_id, next_screen_id) VALUES (9001, 0, 1);");
    // The rows above form a chain: screen 9001 has event 3 in mode 1, which leads to action 9001.
    // The load therefore has something to find at every stage.
    CLcdScreen screen;
    CLcdEvent events;
    // Watcher and lock holder must be on the panel database here: pg_stat_activity is filtered by
    // the watcher's current database, so the main connection would never find this call's backend.
    EXPECT_EQ(DAL_ERR_SQL,
        CallTerminatedWhileWaiting(panel(), qdal_test::PanelConnInfo(),
            "LOCK TABLE action_info IN ACCESS EXCLUSIVE MODE;", "SELECT DISTINCT ai.action_id",
            [&] { return DB_LCD::GetScreenInfo(9001, 0, 1, screen, events); }));
    EXPECT_EQ(nullptr, screen.GetLine1());
    EXPECT_TRUE(events.GetEventMap().empty());
    EXPECT_TRUE(events.GetActionMap().empty());
    // Unhindered, the same load succeeds.
    EXPECT_EQ(DAL_OK, DB_LCD::GetScreenInfo(9001, 0, 1, screen, events));
    // Shows that the chain inserted above is really found, so the empty maps after the failed load
    // were not due to missing rows.
    EXPECT_EQ(9001, events.GetEventInfo(3)->action_id);
    // SetUp resets none of these panel tables, so the rows are removed by hand to keep them from
    // later tests.
    panel().Exec("DELETE FROM screen_info WHERE screen_id=9001; DELETE FROM event_info WHERE screen_id=9001;"
                 "DELETE FROM action_info WHERE action_id=9001;");
}

// ---------------------------------------------------------------------------
// A statement that fails inside the transaction, and a COMMIT that fails
// ---------------------------------------------------------------------------

struct TriggerCase {
    // Only labels the failure output; no SQL is built from it.
    char const* name;
    // Repeats the table inside `when`, because DROP TRIGGER needs it on its own. The two must
    // agree, and the table should be in kFaultTables so that TearDown can clean up too.
    char const* table; // the trigger's table
    // Pasted between the trigger's name and its EXECUTE clause. An ordinary trigger brings its own
    // FOR EACH ROW and any WHEN. A deferred one must stop after the table, since Check adds FOR
    // EACH ROW there, and it must be an AFTER trigger, as PostgreSQL requires of constraint
    // triggers.
    std::string when;  // the trigger's timing, event and table
    bool at_commit;    // a deferred constraint trigger, checked by COMMIT
};

// Runs each case's call with its trigger in place (DAL_ERR_SQL, no table
// changed) and then without it (DAL_OK, something stored).
class FaultTriggerTest : public FaultTest {
protected:
    // Runs `call` twice, so the call must still be valid after a failed first attempt and must
    // have something left to store on the second. A fatal failure in here returns from Check only;
    // the test goes on with its next case.
    void Check(TriggerCase const& c, std::function<int()> const& call)
    {
        SCOPED_TRACE(c.name);
        Snapshot const before = qdal_test::TakeSnapshot(main());
        // For example, `when` "BEFORE UPDATE ON basic_job FOR EACH ROW" gives "CREATE TRIGGER
        // test_fault BEFORE UPDATE ON basic_job FOR EACH ROW EXECUTE FUNCTION test_refuse();".
        // INITIALLY DEFERRED in the other form puts the check off from the end of the statement to
        // COMMIT. Fatal, because without the trigger the call would simply succeed.
        ASSERT_TRUE(
            main().Exec(c.at_commit ? "CREATE CONSTRAINT TRIGGER test_fault " + c.when +
                        " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
                        "test_refuse();"
                                    : "CREATE TRIGGER test_fault " + c.when + " EXECUTE FUNCTION test_refuse();"));
        EXPECT_EQ(DAL_ERR_SQL, call());
        // Has to go before the second call, which would otherwise be refused in the same way. It
        // also frees the name test_fault for the next case on the same table.
        main().Exec(std::string("DROP TRIGGER test_fault ON ") + c.table + ";");
        EXPECT_EQ("(none)", Join(ChangedTables(before, qdal_test::TakeSnapshot(main()))));

        EXPECT_EQ(DAL_OK, call());
        // Shows that the call does change a table when nothing stops it, which gives the "(none)"
        // above its meaning.
        EXPECT_NE("(none)", Join(ChangedTables(before, qdal_test::TakeSnapshot(main()))));
    }
};

// The triggers are aimed at a late statement of each operation, by table, event or WHEN condition,
// so that earlier statements have already written something that must be undone.
TEST_F(FaultTriggerTest, StatementFailingInsideTransactionRollsEverythingBack)
{
    Files files;
    char list_path[] = "/spool/new-list.txt";
    int const commit_job = DescribedJob("STMT-COMMIT");
    CQlrListSetting settings;
    settings.Add("FAULT", "A", "a1", nullptr);
    settings.Add("FAULT", "B", "b1", nullptr);
    settings.Add("FAULT", "C", "c1", nullptr);
    // Has no description yet, so its basic_job_id turns from null to a value only when SetInfo
    // links one. The trigger condition for that case depends on this.
    int const info_job = NewJob();
    Description description;

    Check({"Commit: the second label fails", "label_files",
              "BEFORE INSERT ON label_files FOR EACH ROW WHEN (NEW.seq_no = 2)", false},
        [&] { return DB_Job::Commit(commit_job, files.images, files.labels, 4096, list_path); });
    // The second run inside Check really committed the job. Its files and ready flag are removed
    // so that the next case can commit the same job from the start.
    main().Exec("DELETE FROM disk_image_files; DELETE FROM label_files; UPDATE publish_job SET flg_publish_ready=0;");
    // The condition picks out the update that sets the ready flag; other updates of publish_job
    // would pass. The images and labels are inserted by then and have to disappear again.
    Check({"Commit: marking the job ready fails", "publish_job",
              "BEFORE UPDATE ON publish_job FOR EACH ROW WHEN (NEW.flg_publish_ready = 1)", false},
        [&] { return DB_Job::Commit(commit_job, files.images, files.labels, 4096, list_path); });
    // Updates of A and B pass the condition, so two new values are pending when C is refused.
    Check({"SetList: the third setting fails", "settings",
              "BEFORE UPDATE ON settings FOR EACH ROW WHEN (NEW.key_name = 'C')", false},
        [&] { return DB_Setting::SetList(settings); });
    Check({"SetInfo: linking the description fails", "publish_job",
              "BEFORE UPDATE ON publish_job FOR EACH ROW WHEN (NEW.basic_job_id IS NOT NULL)", false},
        [&] { return DB_Job::SetInfo(info_job, description.info); });

    // Created only now, because the clean-up above empties both file tables for all jobs and would
    // have taken this job's files with it.
    int const flag_job = JobWithFiles("STMT-FLAG");
    Check({"SetDeleteFlag: marking the description fails after its files are deleted", "basic_job",
              "BEFORE UPDATE ON basic_job FOR EACH ROW", false},
        [&] { return DB_Job::SetDeleteFlag(flag_job); });
    // A new job, since the successful second call of the previous case has already used up the
    // files of flag_job.
    int const delete_job = JobWithFiles("STMT-DELETE");
    Check({"Delete: deleting the description fails after the job and files are deleted", "basic_job",
              "BEFORE DELETE ON basic_job FOR EACH ROW", false},
        [&] { return DB_Job::Delete(delete_job); });
}

// A deferred trigger lets the statement itself succeed and raises its error when the transaction
// ends. An operation that looked only at its statements and ignored the outcome of COMMIT would
// report DAL_OK here.
TEST_F(FaultTriggerTest, FailedCommitStoresNothing)
{
    Files files;
    char list_path[] = "/spool/new-list.txt";
    int const commit_job = DescribedJob("COMMIT-FAILS");
    int const info_job = NewJob();
    Description description;
    // Only A and B: key C is left for the single Set case, which needs it still at "c0" so that
    // writing "c1" changes the table.
    CQlrListSetting settings;
    settings.Add("FAULT", "A", "a1", nullptr);
    settings.Add("FAULT", "B", "b1", nullptr);
    char text[] = "logged";
    // The login case needs a real user with a matching password, because its trigger fires only
    // when a users row is updated.
    NewUser("alice");

    // Each trigger is checked only when the transaction commits.
    Check({"DB_Job::Commit", "label_files", "AFTER INSERT ON label_files", true},
        [&] { return DB_Job::Commit(commit_job, files.images, files.labels, 4096, list_path); });
    Check({"DB_Job::SetInfo", "basic_job", "AFTER INSERT ON basic_job", true},
        [&] { return DB_Job::SetInfo(info_job, description.info); });
    // Runs before the SetList case on the same table. The two write different keys, so each still
    // finds old values to change.
    Check({"DB_Setting::Set", "settings", "AFTER UPDATE ON settings", true},
        [&] { return DB_Setting::Set("FAULT", "C", "c1", nullptr); });
    Check({"DB_Setting::SetList", "settings", "AFTER UPDATE ON settings", true},
        [&] { return DB_Setting::SetList(settings); });
    // Seeding inserts into tables that earlier cases had triggers on, which works because Check
    // has dropped each trigger by then.
    int const delete_job = JobWithFiles("COMMIT-DELETE");
    Check({"DB_Job::Delete", "publish_job", "AFTER DELETE ON publish_job", true},
        [&] { return DB_Job::Delete(delete_job); });
    int const flag_job = JobWithFiles("COMMIT-FLAG");
    // A row trigger fires only for rows that are really deleted, so this job must have a label
    // file; a job without one would pass unhindered.
    Check({"DB_Job::SetDeleteFlag", "label_files", "AFTER DELETE ON label_files", true},
        [&] { return DB_Job::SetDeleteFlag(flag_job); });
    Check({"DB_Log::Write", "logs", "AFTER INSERT ON logs", true},
        [&] { return DB_Log::Write(DAL_LOG_TYPE(1), 2, 3, 4, 5, text); });

    // The login's own changes (the time of this login) are not kept either,
    // and the caller's arguments are not written.
    int user_id = -1;
    // Start values that a successful login does not leave as the result: if -1 and DENIED5 are
    // still there after the failure, the call wrote neither argument.
    DAL_LOGIN_RESULT result = DAL_LOGIN_RESULT_DENIED5;
    // Check runs this twice, first with the trigger and then without, so the lambda picks its
    // expectations by the outcome. The password is right both times; in the first run only the
    // commit of the login's own update fails.
    Check({"DB_User::Login", "users", "AFTER UPDATE ON users", true}, [&] {
        int const outcome = DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, "alice", "secret", 1, user_id, result);
        if (outcome != DAL_OK) {
            EXPECT_EQ(-1, user_id);
            EXPECT_EQ(DAL_LOGIN_RESULT_DENIED5, result);
        } else {
            EXPECT_EQ(DAL_LOGIN_RESULT_OK, result);
        }
        // Handed back unchanged, because Check itself decides whether DAL_ERR_SQL or DAL_OK was
        // due.
        return outcome;
    });
}

} // namespace
