// Publishing jobs: removal, queues and counts, detail lists, identity lookups.
#include "quellor_dal/DB_JobLists.h"

#include <new>
#include <string>

#include "JobLock.h"
#include "internal/ArgumentError.h"
#include "internal/Frame.h"
#include "internal/Record.h"

// ---------------------------------------------------------------------------
// Removal
// ---------------------------------------------------------------------------

namespace {

// Removes a description's disc image and label file rows (none is no failure).
int DeleteDescriptionFiles(CDALSession& session, int basic_job_id)
{
    int const result =
        qdal::DeleteEvenIfNone(session, "DELETE FROM disk_image_files WHERE basic_job_id=$1;", {basic_job_id});
    if (result != DAL_OK)
        return result;
    return qdal::DeleteEvenIfNone(session, "DELETE FROM label_files WHERE basic_job_id=$1;", {basic_job_id});
}

} // namespace

int DB_Job::SetDeleteFlag(int publish_job_id)
{
    return qdal::OperationOnMain("DB_Job::SetDeleteFlag", [&](CDALSession& session) -> int {
        return qdal::Transaction(
            session,
            [&]() {
                // The lock DB_Job::Commit takes, first, so a commit of the same
                // job runs wholly before or after the discard.
                int basic_job_id = 0;
                int result = qdal::LockPublishJob(session, publish_job_id, basic_job_id);
                if (result != DAL_OK)
                    return result;
                if (basic_job_id == 0)
                    return static_cast<int>(DAL_OK); // no description: nothing to discard

                result = DeleteDescriptionFiles(session, basic_job_id);
                if (result != DAL_OK)
                    return result;
                // A description row that is already gone is no failure.
                result = qdal::Run(session, "UPDATE basic_job SET flg_delete=1,spool_size=0 WHERE basic_job_id=$1;",
                    {basic_job_id});
                return result == DAL_NO_DATA ? static_cast<int>(DAL_OK) : result;
            },
            qdal::FailedBegin::ThenRollback);
    });
}

int DB_Job::Delete(int publish_job_id)
{
    return qdal::OperationOnMain("DB_Job::Delete", [&](CDALSession& session) -> int {
        return qdal::Transaction(
            session,
            [&]() {
                int result = qdal::Run(session,
                    "DELETE FROM publish_job WHERE publish_job_id=$1 RETURNING basic_job_id;", {publish_job_id});
                if (result != DAL_OK)
                    return result;
                if (session.GetRowCount() == 0)
                    return static_cast<int>(DAL_NO_DATA);
                int const basic_job_id = session.GetIntValue(0, 0);
                if (basic_job_id == 0)
                    return static_cast<int>(DAL_OK); // the job had no description

                // Lock the description before looking for its other users: a
                // concurrent delete of another job of this description waits here
                // until this transaction ends, and its check then sees this job gone.
                // Without the lock both could see the other job and both keep the
                // description, leaving it and its files behind for good. No row (the
                // description is already gone) goes on: its file rows are removed.
                result = qdal::Select(session, "SELECT basic_job_id FROM basic_job WHERE basic_job_id=$1 FOR UPDATE;",
                    {basic_job_id});
                if (result == DAL_ERR_SQL)
                    return result;

                result = qdal::Select(session, "SELECT publish_job_id FROM publish_job WHERE basic_job_id=$1;",
                    {basic_job_id});
                if (result == DAL_OK)
                    return static_cast<int>(DAL_OK); // another publish job still uses the description
                if (result != DAL_NO_DATA)
                    return result;

                result = DeleteDescriptionFiles(session, basic_job_id);
                if (result != DAL_OK)
                    return result;
                return qdal::DeleteEvenIfNone(session, "DELETE FROM basic_job WHERE basic_job_id=$1;", {basic_job_id});
            },
            qdal::FailedBegin::ThenRollback);
    });
}

// ---------------------------------------------------------------------------
// Queues and counts
// ---------------------------------------------------------------------------

namespace {

// The statement of each DAL_JOB_CON value; null where GetList refuses it.
char const* const kJobListStatement[] = {
    // DAL_JOB_CON_ALL
    "SELECT publish_job_id FROM publish_job ORDER BY publish_job_id;",
    // DAL_JOB_CON_RECEIVING
    "SELECT publish_job_id FROM publish_job WHERE flg_publish_ready=0 ORDER BY publish_job_id;",
    // DAL_JOB_CON_QUEUED
    "SELECT publish_job_id FROM publish_job WHERE publish_status=4 AND flg_publish_ready=1 "
    "ORDER BY publish_ready_time;",
    // DAL_JOB_CON_QUEUED_UNREGISTERED
    "SELECT publish_job_id FROM publish_job WHERE publish_status=4 AND flg_publish_ready=1 AND "
    "flg_registered_list=0 ORDER BY publish_ready_time;",
    // DAL_JOB_CON_IN_PROGRESS
    "SELECT publish_job_id FROM publish_job WHERE publish_status=5 OR publish_status=8 OR publish_status=9 OR "
    "publish_status=10 OR publish_status=11 OR publish_status=12 ORDER BY publish_job_id;",
    // DAL_JOB_CON_PUBLISHING
    "SELECT publish_job_id FROM publish_job WHERE publish_status=5 ORDER BY publish_job_id;",
    // DAL_JOB_CON_WAIT_FOR_TAKEOUT
    "SELECT publish_job_id FROM publish_job WHERE publish_status=6 ORDER BY publish_job_id;",
    // DAL_JOB_CON_FINISHED
    "SELECT publish_job_id FROM publish_job WHERE publish_status=7 ORDER BY publish_job_id;",
    // DAL_JOB_CON_RECEIVING_STALE
    "SELECT publish_job_id FROM publish_job WHERE flg_publish_ready=0 AND update_time + '1 days' < now();",
    // DAL_JOB_CON_OPERATION1 to 4
    "SELECT publish_job_id FROM publish_job WHERE job_operation=1;",
    "SELECT publish_job_id FROM publish_job WHERE job_operation=2;",
    "SELECT publish_job_id FROM publish_job WHERE job_operation=3;",
    "SELECT publish_job_id FROM publish_job WHERE job_operation=4;",
    // DAL_JOB_CON_ACTIVE8_11
    "SELECT publish_job_id FROM publish_job WHERE publish_status=8 OR publish_status=9 OR publish_status=10 OR "
    "publish_status=11 ORDER BY publish_job_id;",
    // DAL_JOB_CON_HISTORY
    "SELECT publish_job_id FROM publish_job WHERE publish_status=7 AND flg_delete=0 ORDER BY published_time DESC;",
    // DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST
    "SELECT publish_job_id FROM publish_job WHERE publish_status=6 ORDER BY published_time DESC;",
    // DAL_JOB_CON_BUSY: detail list only
    nullptr,
    // DAL_JOB_CON_UNFINISHED
    "SELECT publish_job_id FROM publish_job WHERE flg_publish_ready=0 OR publish_status=4 OR publish_status=5 OR "
    "publish_status=8 OR publish_status=9 OR publish_status=10 OR publish_status=11 OR publish_status=12 "
    "ORDER BY publish_job_id;",
    // DAL_JOB_CON_ACTIVE8_NO_DISC
    "SELECT publish_job_id FROM publish_job WHERE publish_status=8 AND (publish_success_count+publish_error_count)=0;",
    // DAL_JOB_CON_REPUBLISHABLE
    "SELECT publish_job_id FROM view_job_detail WHERE publish_status=7 AND flg_delete=0 AND "
    "(flg_republishable_job=1 OR flg_republished=1) ORDER BY published_time;",
    // DAL_JOB_CON_REPUBLISH_PENDING
    "SELECT publish_job_id FROM view_job_detail WHERE flg_republishable_job in (11,12,13) AND flg_republished=0;",
};
static_assert(sizeof kJobListStatement / sizeof kJobListStatement[0] == DAL_JOB_CON_REPUBLISH_PENDING + 1,
    "one statement per selector");

char const* const kJobCountStatement[] = {
    // DAL_JOB_HISTORY_CON_FINISHED
    "SELECT count(*) FROM publish_job WHERE publish_status=7 AND flg_delete=0;",
    // DAL_JOB_HISTORY_CON_NOT_REPUBLISHABLE
    "SELECT count(*) FROM basic_job WHERE flg_republishable_job=0 AND flg_delete=0;",
    // DAL_JOB_HISTORY_CON_BUSY
    "SELECT count(*) FROM publish_job WHERE (publish_status=4 AND flg_publish_ready=1) OR publish_status=5 OR "
    "publish_status=8 OR publish_status=9 OR publish_status=10 OR publish_status=11 OR publish_status=12;",
    // DAL_JOB_HISTORY_CON_RECEIVING
    "SELECT count(*) FROM publish_job WHERE flg_publish_ready=0;",
};
static_assert(sizeof kJobCountStatement / sizeof kJobCountStatement[0] == DAL_JOB_HISTORY_CON_RECEIVING + 1,
    "one statement per group");

// The statement of a selector (taken as an unsigned number); null when
// `table` has none for it.
template <size_t N> char const* StatementFor(char const* const (&table)[N], int selector)
{
    unsigned const index = static_cast<unsigned>(selector);
    return index < N ? table[index] : nullptr;
}

} // namespace

int DB_Job::GetList(CIdList& list, DAL_JOB_CON condition)
{
    return qdal::Operation("DB_Job::GetList", [&]() -> int {
        list.RemoveAll();
        return qdal::OnMain([&](CDALSession& s) -> int {
            // Checked on the open session.
            char const* statement = StatementFor(kJobListStatement, condition);
            if (statement == nullptr)
                return qdal::FailNotOneOf("condition", condition, "the id list's selectors",
                    "DAL_JOB_CON_ALL (0) to DAL_JOB_CON_REPUBLISH_PENDING (20) but DAL_JOB_CON_BUSY (16)");
            return qdal::SelectIdList(s, statement, {}, list);
        });
    });
}

int DB_Job::GetReceivingJobList(CIdList& list, int timeout_seconds)
{
    return qdal::Operation("DB_Job::GetReceivingJobList", [&]() -> int {
        list.RemoveAll();
        return qdal::OnMain([&](CDALSession& s) -> int {
            // The interval's literal as a whole is the bound value.
            return qdal::SelectIdList(s,
                "SELECT publish_job_id FROM publish_job WHERE flg_publish_ready=0 AND "
                "update_time + $1 < now() ORDER BY publish_job_id;",
                {std::to_string(timeout_seconds) + " seconds"}, list);
        });
    });
}

int DB_Job::GetJobHistoryCount(unsigned long& count, DAL_JOB_HISTORY_CON condition)
{
    return qdal::OperationOnMain("DB_Job::GetJobHistoryCount", [&](CDALSession& s) -> int {
        // Checked on the open session.
        char const* statement = StatementFor(kJobCountStatement, condition);
        if (statement == nullptr)
            return qdal::FailNotOneOf("condition", condition, "the job count's groups",
                "DAL_JOB_HISTORY_CON_FINISHED (0), DAL_JOB_HISTORY_CON_NOT_REPUBLISHABLE (1), "
                "DAL_JOB_HISTORY_CON_BUSY (2), DAL_JOB_HISTORY_CON_RECEIVING (3)");
        int const result = qdal::Select(s, statement);
        if (result == DAL_OK)
            count = static_cast<unsigned long>(s.GetIntValue(0, 0));
        return result;
    });
}

// ---------------------------------------------------------------------------
// Detail lists
// ---------------------------------------------------------------------------

namespace {

// The detail list's select list: view_job_detail's columns as its table
// names them, in that order.
std::string const& DetailSelect()
{
    static std::string const select =
        qdal::SelectStatement(qdal::columns::kViewJobDetailFields, "FROM view_job_detail");
    return select;
}

// The condition of each selector that the detail list takes.
char const* DetailCondition(DAL_JOB_CON condition)
{
    switch (static_cast<unsigned>(condition)) {
        case DAL_JOB_CON_ALL: return " ORDER BY publish_job_id;";
        case DAL_JOB_CON_WAIT_FOR_TAKEOUT: return " WHERE  publish_status=6 ORDER BY publish_job_id;";
        case DAL_JOB_CON_HISTORY: return " WHERE  publish_status=7 AND flg_delete=0 ORDER BY published_time DESC;";
        case DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST: return " WHERE  publish_status=6 ORDER BY published_time DESC;";
        case DAL_JOB_CON_BUSY:
            return " WHERE  publish_status=5 OR publish_status=8 OR publish_status=9 OR publish_status=10 OR "
                   "publish_status=11 OR publish_status=12 OR (publish_status=4 AND flg_publish_ready=1) "
                   "ORDER BY publish_ready_time;";
        default: return nullptr;
    }
}

// Runs the statement and appends one element per row to `list`. The
// elements are built in a list of this call first and handed over only when
// all of them exist, so a failed copy appends nothing (DAL_ERR_MEMORY).
template <std::size_t N>
int FillDetailList(CDALSession& session, std::string const& statement, CQlrListJob& list,
    qdal::columns::JobField const (&fields)[N])
{
    int rows = 0;
    int const result = qdal::Select(session, statement.c_str(), {}, rows);
    if (result != DAL_OK)
        return result;

    CQlrListJob built; // destroys what it holds on every early return
    for (int row = 0; row < rows; ++row) {
        ST_BASIC_JOB_INFO basic;
        ST_PUBLISH_JOB_INFO publish;
        CQlrJob::InitBasicJobInfo(&basic);
        CQlrJob::InitPublishJobInfo(&publish);
        qdal::ReadJobRow(session, row, fields, basic, publish);
        // The element copies the row's texts once, straight from the result
        // (what CQlrListJob::Add would do from a job copied first).
        qdal::Owned<CQlrJob> element(new (std::nothrow) CQlrJob);
        if (!element || !element->SetBasicJob(basic) || !element->SetPublishJob(publish))
            return qdal::Fail(DAL_ERR_MEMORY, "could not build a job of the list");
        if (!qdal::Append(built, element))
            return qdal::Fail(DAL_ERR_MEMORY, "could not append a job to the list");
    }
    // Each element stays owned by `built` until the caller's list holds it.
    // AddTail either appends or throws std::bad_alloc.
    while (!built.IsEmpty()) {
        if (!list.AddTail(built.Get(0)))
            return qdal::Fail(DAL_ERR_MEMORY, "could not append a job to the caller's list");
        built.RemoveHead();
    }
    return DAL_OK;
}

} // namespace

int DB_Job::GetDetailList(CQlrListJob& list, DAL_JOB_CON condition)
{
    return qdal::OperationOnMain("DB_Job::GetDetailList", [&](CDALSession& s) -> int {
        // Checked on the open session.
        char const* where = DetailCondition(condition);
        if (where == nullptr)
            return qdal::FailNotOneOf("condition", condition, "the detail list's selectors",
                "DAL_JOB_CON_ALL (0), DAL_JOB_CON_WAIT_FOR_TAKEOUT (6), DAL_JOB_CON_HISTORY (14), "
                "DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST (15), DAL_JOB_CON_BUSY (16)");
        return FillDetailList(s, DetailSelect() + where, list, qdal::columns::kViewJobDetailFields);
    });
}

int DB_Job::GetDetailListForLog(CQlrListJob& list)
{
    return qdal::OperationOnMain("DB_Job::GetDetailListForLog", [&](CDALSession& s) -> int {
        static std::string const statement = qdal::SelectStatement(qdal::columns::kViewLogInfoFields,
            "FROM view_log_info WHERE publish_status=6 ORDER BY published_time DESC;");
        return FillDetailList(s, statement, list, qdal::columns::kViewLogInfoFields);
    });
}

// ---------------------------------------------------------------------------
// Identity lookups
// ---------------------------------------------------------------------------

int DB_Job::ConvertJobId(char const* job_id, int& publish_job_id)
{
    return qdal::Operation("DB_Job::ConvertJobId", [&]() -> int {
        publish_job_id = 0;
        return qdal::OnMain([&](CDALSession& s) -> int {
            if (job_id == nullptr)
                return qdal::Fail(DAL_ERR_SQL, "argument 'job_id' is null");
            int const result = qdal::Select(s,
                "SELECT publish_job_id FROM publish_job WHERE basic_job_id=(SELECT basic_job_id FROM "
                "basic_job WHERE job_id=$1);",
                {qdal::Text(job_id, "job_id")});
            if (result == DAL_OK)
                publish_job_id = s.GetIntValue(0, 0);
            return result;
        });
    });
}

int DB_Job::GetJobNameForLog(int publish_job_id, std::string& log_name)
{
    return qdal::OperationOnMain("DB_Job::GetJobNameForLog", [&](CDALSession& session) -> int {
        int result = qdal::Select(session,
            "SELECT job_name FROM basic_job WHERE basic_job_id=(SELECT basic_job_id FROM publish_job "
            "WHERE publish_job_id=$1);",
            {publish_job_id});
        if (result == DAL_OK)
            log_name = session.GetCharValue(0, 0);
        // The fall-back runs only when `log_name` is empty now: a caller's
        // non-empty string is kept (with the first result) when no name was read.
        if (!log_name.empty())
            return result;

        // No name: the publisher's directory login name and the publishing time.
        result = qdal::Select(session,
            "SELECT u.ad_login_name, j.published_time FROM users AS u, publish_job AS j WHERE "
            "j.publish_job_id =$1 AND j.publisher_id = u.user_id;",
            {publish_job_id});
        if (result == DAL_OK) {
            log_name = session.GetCharValue(0, 0);
            log_name += "_";
            log_name += session.GetCharValue(0, 1);
        }
        return result;
    });
}
