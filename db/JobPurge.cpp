// Publishing jobs: letting the finished jobs of long ago go.
#include "quellor_dal/DB_JobPurge.h"

#include <string>
#include <vector>

#include "internal/Frame.h"

namespace {

// The ids as a PostgreSQL array text ("{1,2,3}"), bound as one parameter.
std::string ArrayText(std::vector<int> const& ids)
{
    std::string text = "{";
    for (int id : ids) {
        if (text.size() > 1)
            text += ',';
        text += std::to_string(id);
    }
    return text + "}";
}

// Runs a statement with one bound array of ids and, where it returns rows,
// column 0 of each into `out` (when given).
int WithIds(CDALSession& s, char const* statement, std::vector<int> const& ids, std::vector<int>* out = nullptr)
{
    std::string const array = ArrayText(ids);
    int const result = qdal::Run(s, statement, {array});
    if (result == DAL_ERR_SQL)
        return result;
    if (out != nullptr)
        for (int row = 0; row < s.GetRowCount(); ++row)
            out->push_back(s.GetIntValue(row, 0));
    return DAL_OK;
}

// One batch, in the transaction the caller opened: `deleted` gets the
// number of jobs it deleted (0: none was left).
int PurgeBatch(CDALSession& s, char const* before, int batch_size, int& deleted)
{
    deleted = 0;
    // The oldest finished jobs, locked; a job another transaction holds is
    // skipped, and a job whose status changed before the lock is not taken
    // (the lock reads its row as committed and checks it again).
    int result = qdal::Select(s,
        "SELECT publish_job_id, COALESCE(basic_job_id, 0) FROM publish_job WHERE publish_status=7 AND "
        "published_time < $1::timestamp ORDER BY published_time LIMIT $2::integer FOR UPDATE SKIP LOCKED;",
        {qdal::Text(before, "before"), batch_size});
    if (result != DAL_OK)
        return result == DAL_NO_DATA ? static_cast<int>(DAL_OK) : result;
    std::vector<int> jobs;
    std::vector<int> descriptions;
    for (int row = 0; row < s.GetRowCount(); ++row) {
        jobs.push_back(s.GetIntValue(row, 0));
        if (int const description = s.GetIntValue(row, 1))
            descriptions.push_back(description);
    }

    // The jobs are locked by this transaction: nobody changes them now.
    result =
        WithIds(s, "DELETE FROM publish_job WHERE publish_job_id = ANY($1::integer[]) AND publish_status=7;", jobs);
    if (result != DAL_OK)
        return result;
    result = WithIds(s, "DELETE FROM disk WHERE publish_job_id = ANY($1::integer[]);", jobs);
    if (result != DAL_OK)
        return result;

    if (!descriptions.empty()) {
        // Lock the descriptions (in id order, so two purges do not deadlock)
        // before looking for other jobs that use them: a concurrent removal
        // of such another job then waits for this transaction, and this
        // statement's successor sees what committed before the lock.
        result = WithIds(s,
            "SELECT basic_job_id FROM basic_job WHERE basic_job_id = ANY($1::integer[]) ORDER BY basic_job_id "
            "FOR UPDATE;",
            descriptions);
        if (result != DAL_OK)
            return result;
        std::vector<int> unused;
        result = WithIds(s,
            "SELECT d FROM unnest($1::integer[]) AS d WHERE NOT EXISTS (SELECT 1 FROM publish_job WHERE "
            "basic_job_id = d);",
            descriptions, &unused);
        if (result != DAL_OK)
            return result;
        if (!unused.empty()) {
            for (char const* statement : {"DELETE FROM disk_image_files WHERE basic_job_id = ANY($1::integer[]);",
                     "DELETE FROM label_files WHERE basic_job_id = ANY($1::integer[]);",
                     "DELETE FROM basic_job WHERE basic_job_id = ANY($1::integer[]);"}) {
                result = WithIds(s, statement, unused);
                if (result != DAL_OK)
                    return result;
            }
        }
    }
    deleted = static_cast<int>(jobs.size());
    return DAL_OK;
}

} // namespace

int DB_Job::PurgeHistory(char const* before, int batch_size, unsigned long& purged)
{
    purged = 0;
    return qdal::Operation("DB_Job::PurgeHistory", [&]() -> int {
        if (before == nullptr)
            return qdal::FailParam("before", "is null");
        if (batch_size < 1 || batch_size > DAL_PURGE_BATCH_MAX)
            return qdal::FailParam("batch_size", "is outside 1 to DAL_PURGE_BATCH_MAX");
        return qdal::OnMain([&](CDALSession& s) -> int {
            for (;;) {
                int deleted = 0;
                int const result = qdal::Transaction(
                    s, [&]() -> int { return PurgeBatch(s, before, batch_size, deleted); },
                    qdal::FailedBegin::ThenRollback);
                if (result != DAL_OK)
                    return result;
                if (deleted == 0)
                    return static_cast<int>(DAL_OK);
                purged += static_cast<unsigned long>(deleted);
            }
        });
    });
}

int DB_Job::GetPurgeCount(char const* before, unsigned long& count)
{
    return qdal::Operation("DB_Job::GetPurgeCount", [&]() -> int {
        if (before == nullptr)
            return qdal::FailParam("before", "is null");
        return qdal::OnMain([&](CDALSession& s) -> int {
            int const result = qdal::Select(s,
                "SELECT count(*) FROM publish_job WHERE publish_status=7 AND published_time < $1::timestamp;",
                {qdal::Text(before, "before")});
            if (result == DAL_OK)
                count = static_cast<unsigned long>(s.GetLongValue(0, 0));
            return result;
        });
    });
}
