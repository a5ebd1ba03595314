// Publishing jobs: removal, queues and counts, detail lists, identity lookups.
#include "quellor_dal/DB_JobLists.h"
#include "quellor_dal/DB_Pages.h"

#include <new>
#include <string>
#include <vector>

#include "JobLock.h"
#include "internal/ArgumentError.h"
#include "internal/Frame.h"
#include "internal/Record.h"

// ---------------------------------------------------------------------------
// Removal
// ---------------------------------------------------------------------------

namespace {

// A selector the id lists do not take: the report names those they take.
int RefuseIdListCondition(int value)
{
    return qdal::FailNotOneOf("condition", value, "the id list's selectors",
        "DAL_JOB_CON_ALL (0) to DAL_JOB_CON_REPUBLISH_PENDING (20) but DAL_JOB_CON_BUSY (16)");
}

// A selector the detail lists do not take, likewise.
int RefuseDetailListCondition(int value)
{
    return qdal::FailNotOneOf("condition", value, "the detail list's selectors",
        "DAL_JOB_CON_ALL (0), DAL_JOB_CON_WAIT_FOR_TAKEOUT (6), DAL_JOB_CON_HISTORY (14), "
        "DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST (15), DAL_JOB_CON_BUSY (16)");
}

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

// The order of a job list: its ORDER BY, and for the pages the column that
// leads it (null for the id) and whether it runs backwards.
enum class Order { None, ById, ByReadyTime, ByPublishedTime, ByPublishedTimeDesc };

// What a selector lists: the rows of `from` that `where` selects (null: every
// row), in `order`.
struct JobCondition {
    char const* from;
    char const* where;
    Order order;
};

char const kJobs[] = "publish_job";
char const kDetail[] = "view_job_detail";

// The jobs that may be republished: publish jobs of the history that were
// republished, and those whose description may be republished. The schema
// keeps exactly these rows, with their published_time, in job_republishable
// (triggers on publish_job and basic_job), so that one index serves the list
// and its pages in their order: the condition spans two tables, and no index
// of publish_job could order it.
char const kRepublishable[] = "job_republishable";

// Each DAL_JOB_CON value of the id lists; a null `from` where GetList refuses it.
JobCondition const kJobListConditions[] = {
    /* DAL_JOB_CON_ALL */ {kJobs, nullptr, Order::ById},
    /* DAL_JOB_CON_RECEIVING */ {kJobs, "flg_publish_ready=0", Order::ById},
    /* DAL_JOB_CON_QUEUED */ {kJobs, "publish_status=4 AND flg_publish_ready=1", Order::ByReadyTime},
    /* DAL_JOB_CON_QUEUED_UNREGISTERED */
    {kJobs, "publish_status=4 AND flg_publish_ready=1 AND flg_registered_list=0", Order::ByReadyTime},
    /* DAL_JOB_CON_IN_PROGRESS */
    {kJobs,
        "publish_status=5 OR publish_status=8 OR publish_status=9 OR publish_status=10 OR publish_status=11 OR "
        "publish_status=12",
        Order::ById},
    /* DAL_JOB_CON_PUBLISHING */ {kJobs, "publish_status=5", Order::ById},
    /* DAL_JOB_CON_WAIT_FOR_TAKEOUT */ {kJobs, "publish_status=6", Order::ById},
    /* DAL_JOB_CON_FINISHED */ {kJobs, "publish_status=7", Order::ById},
    /* DAL_JOB_CON_RECEIVING_STALE */ {kJobs, "flg_publish_ready=0 AND update_time + '1 days' < now()", Order::None},
    /* DAL_JOB_CON_OPERATION1 to 4 */
    {kJobs, "job_operation=1", Order::None},
    {kJobs, "job_operation=2", Order::None},
    {kJobs, "job_operation=3", Order::None},
    {kJobs, "job_operation=4", Order::None},
    /* DAL_JOB_CON_ACTIVE8_11 */
    {kJobs, "publish_status=8 OR publish_status=9 OR publish_status=10 OR publish_status=11", Order::ById},
    /* DAL_JOB_CON_HISTORY */ {kJobs, "publish_status=7 AND flg_delete=0", Order::ByPublishedTimeDesc},
    /* DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST */ {kJobs, "publish_status=6", Order::ByPublishedTimeDesc},
    /* DAL_JOB_CON_BUSY: detail list only */ {nullptr, nullptr, Order::None},
    /* DAL_JOB_CON_UNFINISHED */
    {kJobs,
        "flg_publish_ready=0 OR publish_status=4 OR publish_status=5 OR publish_status=8 OR publish_status=9 OR "
        "publish_status=10 OR publish_status=11 OR publish_status=12",
        Order::ById},
    /* DAL_JOB_CON_ACTIVE8_NO_DISC */
    {kJobs, "publish_status=8 AND (publish_success_count+publish_error_count)=0", Order::None},
    /* DAL_JOB_CON_REPUBLISHABLE */ {kRepublishable, nullptr, Order::ByPublishedTime},
    /* DAL_JOB_CON_REPUBLISH_PENDING */
    {kDetail, "flg_republishable_job in (11,12,13) AND flg_republished=0", Order::None},
};
static_assert(sizeof kJobListConditions / sizeof kJobListConditions[0] == DAL_JOB_CON_REPUBLISH_PENDING + 1,
    "one condition per selector");

// The condition of a selector that the id lists take; null for any other.
JobCondition const* JobListCondition(DAL_JOB_CON condition)
{
    unsigned const index = static_cast<unsigned>(condition);
    if (index >= sizeof kJobListConditions / sizeof kJobListConditions[0] || kJobListConditions[index].from == nullptr)
        return nullptr;
    return &kJobListConditions[index];
}

// The selectors of the detail list, all on view_job_detail.
JobCondition const* DetailListCondition(DAL_JOB_CON condition)
{
    static JobCondition const kAll = {kDetail, nullptr, Order::ById};
    static JobCondition const kWaitForTakeOut = {kDetail, "publish_status=6", Order::ById};
    static JobCondition const kHistory = {kDetail, "publish_status=7 AND flg_delete=0", Order::ByPublishedTimeDesc};
    static JobCondition const kWaitForTakeOutLatest = {kDetail, "publish_status=6", Order::ByPublishedTimeDesc};
    static JobCondition const kBusy = {kDetail,
        "publish_status=5 OR publish_status=8 OR publish_status=9 OR publish_status=10 OR publish_status=11 OR "
        "publish_status=12 OR (publish_status=4 AND flg_publish_ready=1)",
        Order::ByReadyTime};
    switch (static_cast<unsigned>(condition)) {
        case DAL_JOB_CON_ALL: return &kAll;
        case DAL_JOB_CON_WAIT_FOR_TAKEOUT: return &kWaitForTakeOut;
        case DAL_JOB_CON_HISTORY: return &kHistory;
        case DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST: return &kWaitForTakeOutLatest;
        case DAL_JOB_CON_BUSY: return &kBusy;
        default: return nullptr;
    }
}

// The column that leads an order (null: the id alone).
char const* OrderColumn(Order order)
{
    switch (order) {
        case Order::ByReadyTime: return "publish_ready_time";
        case Order::ByPublishedTime:
        case Order::ByPublishedTimeDesc: return "published_time";
        default: return nullptr;
    }
}

// The whole list's statement: `select` ("SELECT publish_job_id"), the
// condition and its order.
std::string ListStatement(char const* select, JobCondition const& condition)
{
    std::string statement = std::string(select) + " FROM " + condition.from;
    if (condition.where != nullptr)
        statement += std::string(" WHERE ") + condition.where;
    if (condition.order == Order::ById)
        statement += " ORDER BY publish_job_id";
    else if (condition.order != Order::None)
        statement += std::string(" ORDER BY ") + OrderColumn(condition.order) +
            (condition.order == Order::ByPublishedTimeDesc ? " DESC" : "");
    return statement + ";";
}

// The two history counts grow with the history: the schema keeps them
// (job_history_count, one row per slot), so reading them costs the same
// however long the history is. The other two count a queue through its index.
char const* const kJobCountStatement[] = {
    // DAL_JOB_HISTORY_CON_FINISHED: status 7, flg_delete 0
    "SELECT COALESCE(sum(n), 0) FROM job_history_count WHERE count_group=0;",
    // DAL_JOB_HISTORY_CON_NOT_REPUBLISHABLE: flg_republishable_job 0, flg_delete 0
    "SELECT COALESCE(sum(n), 0) FROM job_history_count WHERE count_group=1;",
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
            JobCondition const* selected = JobListCondition(condition);
            if (selected == nullptr)
                return RefuseIdListCondition(condition);
            return qdal::SelectIdList(s, ListStatement("SELECT publish_job_id", *selected), {}, list);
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
    // "SELECT <columns>": the statements add their FROM.
    static std::string const select = [] {
        std::string text = qdal::SelectStatement(qdal::columns::kViewJobDetailFields, "");
        text.pop_back(); // the blank before the empty rest
        return text;
    }();
    return select;
}

// Builds one element per row of the session's last result and appends them
// to `built` (a list of the call's own): DAL_OK, or DAL_ERR_MEMORY when an
// element could not be made.
template <std::size_t N>
int BuildDetailRows(CDALSession& session, qdal::columns::JobField const (&fields)[N], CQlrListJob& built)
{
    int const rows = session.GetRowCount();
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
    return DAL_OK;
}

// Hands every element of `built` over to the caller's `list`. Each element
// stays owned by `built` until `list` holds it; AddTail either appends or
// throws std::bad_alloc.
int HandOver(CQlrListJob& built, CQlrListJob& list)
{
    while (!built.IsEmpty()) {
        if (!list.AddTail(built.Get(0)))
            return qdal::Fail(DAL_ERR_MEMORY, "could not append a job to the caller's list");
        built.RemoveHead();
    }
    return DAL_OK;
}

// Runs the statement and appends one element per row to `list`. The
// elements are built in a list of this call first and handed over only when
// all of them exist, so a failed copy appends nothing (DAL_ERR_MEMORY).
template <std::size_t N>
int FillDetailList(CDALSession& session, std::string const& statement, CQlrListJob& list,
    qdal::columns::JobField const (&fields)[N])
{
    int const result = qdal::Select(session, statement);
    if (result != DAL_OK)
        return result;
    CQlrListJob built; // destroys what it holds on every early return
    int const built_result = BuildDetailRows(session, fields, built);
    return built_result != DAL_OK ? built_result : HandOver(built, list);
}

} // namespace

int DB_Job::GetDetailList(CQlrListJob& list, DAL_JOB_CON condition)
{
    return qdal::OperationOnMain("DB_Job::GetDetailList", [&](CDALSession& s) -> int {
        // Checked on the open session.
        JobCondition const* selected = DetailListCondition(condition);
        if (selected == nullptr)
            return RefuseDetailListCondition(condition);
        return FillDetailList(s, ListStatement(DetailSelect().c_str(), *selected), list,
            qdal::columns::kViewJobDetailFields);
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
// Pages
// ---------------------------------------------------------------------------

namespace {

// One page of a job list: at most `max_rows` rows of `condition` that follow
// the job `after` in the list's order, ties (and lists without an order of
// their own) by publish_job_id. `select` is the select list ("SELECT ...");
// `consume` takes the rows of each statement's result and returns DAL_OK or
// DAL_ERR_MEMORY. Every statement reads through an index and stops after the
// page's rows, so a page costs the same wherever it lies in the list.
//
// A list ordered by a time puts the jobs without that time where PostgreSQL
// does: after the others when ascending, before them when descending. Such
// a page is read in up to two statements, one for each part; the position
// of `after` is its time as the table holds it now.
template <class Consume>
int SelectJobPage(CDALSession& s, std::string const& select, JobCondition const& condition, int after, int max_rows,
    Consume&& consume)
{
    std::string const base = select + " FROM " + condition.from + " WHERE " +
        (condition.where != nullptr ? std::string("(") + condition.where + ") AND " : std::string());
    char const* const column = OrderColumn(condition.order);
    int rows_read = 0;
    // Runs one part of the page with `values` bound; `limit` ($n) is the
    // rows still missing.
    auto part = [&](std::string const& where_order, std::vector<qdal::Arg> values) -> int {
        values.emplace_back(max_rows - rows_read);
        std::string const statement = base + where_order + " LIMIT $" + std::to_string(values.size()) + "::integer;";
        int const result = qdal::Select(s, statement, values);
        if (result != DAL_OK)
            return result;
        rows_read += s.GetRowCount();
        return consume(s);
    };
    // The result of a page whose parts gave `last`: DAL_NO_DATA only when
    // no part had a row.
    auto page_result = [&](int last) -> int {
        if (last != DAL_OK && last != DAL_NO_DATA)
            return last;
        return rows_read > 0 ? static_cast<int>(DAL_OK) : static_cast<int>(DAL_NO_DATA);
    };

    if (column == nullptr)
        return part("publish_job_id > $1::integer ORDER BY publish_job_id", {after});

    std::string const col = column;
    bool const descending = condition.order == Order::ByPublishedTimeDesc;
    char const* const dir = descending ? " DESC" : "";
    char const* const beyond = descending ? " < " : " > ";
    // Where `after` stands: its time, or that it has none.
    bool const from_start = after <= 0;
    bool after_has_time = true;
    std::string after_time;
    if (!from_start) {
        int const found = qdal::Select(s,
            "SELECT " + col + " IS NULL, " + col + " FROM publish_job WHERE publish_job_id=$1::integer;", {after});
        if (found == DAL_NO_DATA)
            return qdal::FailParam("after_publish_job_id", "names no job (gone since the last page?)");
        if (found != DAL_OK)
            return found;
        after_has_time = s.GetCharValue(0, 0)[0] != 't';
        after_time = s.GetCharValue(0, 1);
    }
    // The rows with a time, from the start or after `after`'s place.
    auto timed = [&](bool from_first) {
        std::string const order = " ORDER BY " + col + dir + ", publish_job_id" + dir;
        if (from_first)
            return part(col + " IS NOT NULL" + order, {});
        return part("(" + col + ", publish_job_id)" + beyond + "($1::timestamp, $2::integer)" + order,
            {qdal::Arg(after_time), qdal::Arg(after)});
    };
    // The rows without a time, by id.
    auto untimed = [&](bool from_first) {
        std::string const order = std::string(" ORDER BY publish_job_id") + dir;
        if (from_first)
            return part(col + " IS NULL" + order, {});
        return part(col + " IS NULL AND publish_job_id" + beyond + "$1::integer" + order, {qdal::Arg(after)});
    };

    int result = DAL_NO_DATA;
    if (!descending) {
        if (from_start || after_has_time) {
            result = timed(from_start);
            if ((result == DAL_OK || result == DAL_NO_DATA) && rows_read < max_rows)
                result = untimed(true);
        } else {
            result = untimed(false);
        }
    } else {
        if (from_start || !after_has_time) {
            result = untimed(from_start);
            if ((result == DAL_OK || result == DAL_NO_DATA) && rows_read < max_rows)
                result = timed(true);
        } else {
            result = timed(false);
        }
    }
    return page_result(result);
}

} // namespace

int DB_Job::GetListPage(CIdList& list, DAL_JOB_CON condition, int after_publish_job_id, int max_rows)
{
    return qdal::Operation("DB_Job::GetListPage", [&]() -> int {
        list.RemoveAll();
        if (max_rows < 1)
            return qdal::FailParam("max_rows", "is below 1");
        return qdal::OnMain([&](CDALSession& s) -> int {
            // Checked on the open session, as GetList does.
            JobCondition const* selected = JobListCondition(condition);
            if (selected == nullptr)
                return RefuseIdListCondition(condition);
            int const result = SelectJobPage(s, "SELECT publish_job_id", *selected, after_publish_job_id, max_rows,
                [&](CDALSession& session) {
                    return qdal::FillList(session, list,
                        [&](int row) { return list.AddTail(session.GetIntValue(row, 0)); });
                });
            if (result != DAL_OK)
                list.RemoveAll();
            return result;
        });
    });
}

int DB_Job::GetDetailListPage(CQlrListJob& list, DAL_JOB_CON condition, int after_publish_job_id, int max_rows)
{
    return qdal::Operation("DB_Job::GetDetailListPage", [&]() -> int {
        if (max_rows < 1)
            return qdal::FailParam("max_rows", "is below 1");
        return qdal::OnMain([&](CDALSession& s) -> int {
            JobCondition const* selected = DetailListCondition(condition);
            if (selected == nullptr)
                return RefuseDetailListCondition(condition);
            CQlrListJob built; // the page's elements until all of them exist
            int const result =
                SelectJobPage(s, DetailSelect(), *selected, after_publish_job_id, max_rows, [&](CDALSession& session) {
                    return BuildDetailRows(session, qdal::columns::kViewJobDetailFields, built);
                });
            return result != DAL_OK ? result : HandOver(built, list);
        });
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
