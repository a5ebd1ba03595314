// Publishing jobs: creation, status and progress, registration and detail.
#include "quellor_dal/DB_Job.h"

#include <string>
#include <utility>
#include <vector>

#include "JobLock.h"
#include "internal/ArgumentError.h"
#include "internal/Frame.h"
#include "internal/Identifier.h"
#include "internal/Record.h"
#include "internal/TimestampExpr.h"

// ---------------------------------------------------------------------------
// Status and progress
// ---------------------------------------------------------------------------

int DALJobUpdate(char const* statement)
{
    // The shortest path to the database here: the caller's text is run as it stands, with no
    // values bound to it, and the session's own result is returned.
    return qdal::OperationOnMain("DALJobUpdate", [&](CDALSession& s) -> int {
        if (statement == nullptr)
            return qdal::Fail(DAL_ERR_SQL, "argument 'statement' is null");
        return s.ExecUpdate(statement);
    });
}

// Adds a job whose first status depends on the stored publishing mode: 8 gives
// DAL_JOB_STATUS_MODE8_NEW, any other number DAL_JOB_STATUS_WAITING. If the mode cannot be read,
// that result is returned and no job is added.
int DB_Job::Create(int publisher_id, int& publish_job_id)
{
    return qdal::OperationOnMain("DB_Job::Create", [&](CDALSession& s) -> int {
        int result =
            qdal::Select(s, "SELECT value FROM settings WHERE section_name='PUBLISH_MODE' AND key_name='MODE';");
        if (result != DAL_OK)
            return result;
        // The mode is read as atoi reads it: leading digits, 0 if none.
        int const status = s.GetIntValue(0, 0) == 8 ? DAL_JOB_STATUS_MODE8_NEW : DAL_JOB_STATUS_WAITING;

        // published_time starts as NULL and is filled by SetResult. The row is not yet linked to a
        // basic_job row; SetInfo does that.
        result = qdal::Run(s,
            "INSERT INTO publish_job(publisher_id, create_time, published_time, update_time, "
            "publish_status) VALUES($1, now(), NULL, now(), $2) RETURNING publish_job_id;",
            {publisher_id, status});
        if (result != DAL_OK)
            return result;
        // Without a returned row there is no cell to read, and publish_job_id must not be set to a
        // number that names no job.
        if (s.GetRowCount() == 0)
            return qdal::Fail(DAL_ERR_SQL, "the new publish job's id was not returned");
        publish_job_id = s.GetIntValue(0, 0);
        return DAL_OK;
    });
}

int DB_Job::GetStatus(int publish_job_id, DAL_JOB_STATUS& status)
{
    return qdal::Operation("DB_Job::GetStatus", [&]() -> int {
        // Read into a local first, so that the number can be checked before it becomes a
        // DAL_JOB_STATUS. An unknown number still returns DAL_OK, so a caller should set status to
        // a known value beforehand to notice that case.
        int value = 0;
        int const result = qdal::SelectIntOnMain("SELECT publish_status FROM publish_job WHERE publish_job_id=$1;",
            {publish_job_id}, value);
        // A stored value outside the enumeration leaves `status` as it was.
        if (result == DAL_OK && value >= DAL_JOB_STATUS_STATE0 && value <= DAL_JOB_STATUS_ACTIVE12)
            status = static_cast<DAL_JOB_STATUS>(value);
        return result;
    });
}

int DB_Job::GetExtResult(int publish_job_id, int& ext_result)
{
    // The caller's variable is handed straight to the query, with no range check of the kind
    // GetStatus makes.
    return qdal::Operation("DB_Job::GetExtResult", [&]() -> int {
        return qdal::SelectIntOnMain("SELECT ext_result FROM publish_job WHERE publish_job_id =$1;", {publish_job_id},
            ext_result);
    });
}

int DB_Job::GetPublisherID(int publish_job_id, int& publisher_id)
{
    return qdal::Operation("DB_Job::GetPublisherID", [&]() -> int {
        return qdal::SelectIntOnMain("SELECT publisher_id FROM publish_job WHERE publish_job_id =$1;", {publish_job_id},
            publisher_id);
    });
}

int DB_Job::SetStatus(int publish_job_id, DAL_JOB_STATUS status)
{
    int const stored = static_cast<int>(status); // any number the caller passes is stored
    // A number outside the range GetStatus accepts is stored all the same, but GetStatus will not
    // report it.
    return qdal::Operation("DB_Job::SetStatus", [&]() -> int {
        return qdal::ChangeOnMain(
            "UPDATE publish_job SET update_time=now(), publish_status=$1 WHERE publish_job_id=$2;",
            {stored, publish_job_id});
    });
}

int DB_Job::SetTakeOutResult(int publish_job_id, DAL_JOB_STATUS status, int publish_result)
{
    int const stored = static_cast<int>(status); // any number the caller passes is stored
    // Status and result change in one statement, so no reader can see the new status with the old
    // result. published_time is not touched; SetResult stamps that.
    return qdal::Operation("DB_Job::SetTakeOutResult", [&]() -> int {
        return qdal::ChangeOnMain(
            "UPDATE publish_job SET update_time=now(), publish_status=$1, publish_result=$2 WHERE publish_job_id=$3;",
            {stored, publish_result, publish_job_id});
    });
}

int DB_Job::SetResult(int publish_job_id, int publish_result, int ext_result)
{
    // Stamps the publishing time along with both results, but leaves publish_status alone; a
    // caller that also wants a new status has to call SetStatus.
    return qdal::Operation("DB_Job::SetResult", [&]() -> int {
        return qdal::ChangeOnMain(
            "UPDATE publish_job SET published_time=now(), update_time=now(), publish_result=$1, ext_result=$2 "
            "WHERE publish_job_id=$3;",
            {publish_result, ext_result, publish_job_id});
    });
}

int DB_Job::SetExtResult(int publish_job_id, int ext_result)
{
    // Unlike SetResult, this changes neither update_time nor published_time, so the change does
    // not show in the job's times.
    return qdal::Operation("DB_Job::SetExtResult", [&]() -> int {
        return qdal::ChangeOnMain("UPDATE publish_job SET ext_result=$1 WHERE publish_job_id=$2;",
            {ext_result, publish_job_id});
    });
}

int DB_Job::SetFactor(int publish_job_id, unsigned long status_factor)
{
    // A factor with its top bit set is stored as a negative number: 4294967295 becomes -1. A
    // reader has to convert it back to unsigned to get the same bits.
    return qdal::Operation("DB_Job::SetFactor", [&]() -> int {
        // Stored as the signed value of its 32 bits, as the column holds it.
        return qdal::ChangeOnMain("UPDATE publish_job SET update_time=now(), status_factor=$1 WHERE publish_job_id=$2;",
            {qdal::Signed32(status_factor), publish_job_id});
    });
}

int DB_Job::SetJobOperation(int publish_job_id, int job_operation)
{
    // update_time stays as it was, so code watching that column does not see this change.
    return qdal::Operation("DB_Job::SetJobOperation", [&]() -> int {
        return qdal::ChangeOnMain("UPDATE publish_job SET job_operation=$1 WHERE publish_job_id=$2;",
            {job_operation, publish_job_id});
    });
}

int DB_Job::SetProcessTime(int publish_job_id, unsigned long process_time)
{
    // Values above 2147483647 turn negative in the column: 3000000000 is stored as -1294967296.
    // update_time is not changed.
    return qdal::Operation("DB_Job::SetProcessTime", [&]() -> int {
        // Stored as a signed 32-bit value.
        return qdal::ChangeOnMain("update publish_job set process_time=$1 where publish_job_id=$2;",
            {qdal::Signed32(process_time), publish_job_id});
    });
}

int DB_Job::SetRegistrationFlag(int publish_job_id, bool registered)
{
    return qdal::Operation("DB_Job::SetRegistrationFlag", [&]() -> int {
        // Job id 0 stands for all jobs: the first statement has no WHERE clause and sets the flag
        // on every row of publish_job. A caller must therefore not pass 0 for a job it failed to
        // find.
        int const flag = registered ? 1 : 0;
        if (publish_job_id == 0)
            return qdal::ChangeOnMain("UPDATE publish_job SET flg_registered_list=$1;", {flag});
        return qdal::ChangeOnMain("UPDATE publish_job SET flg_registered_list=$1 WHERE publish_job_id=$2;",
            {flag, publish_job_id});
    });
}

namespace {

// The ready time of both text forms. Only a checked timestamp expression
// reaches the statement: its text is the check's own, its literals are bound
// as parameters.
template <class Char> int StoreReadyTime(char const* operation, int publish_job_id, Char const* time_expression)
{
    return qdal::Operation(operation, [&]() -> int {
        // The expression stays alive until the statement has run, so the literal pointers taken
        // from it below remain valid throughout.
        qdal::CheckedTimestamp expression;
        if (!qdal::CheckTimestampExpression(time_expression, expression))
            return qdal::FailParam("time_expression", "is not an accepted timestamp expression");
        // The literals go in first, because the placeholders in the checked text count from $1.
        // The job id follows them, so its number is the size of the vector: with one literal the
        // job is $2, with none it is $1.
        std::vector<qdal::Arg> values;
        for (std::string const& literal : expression.literals)
            values.push_back(qdal::Text(literal.c_str(), "time_expression"));
        values.emplace_back(publish_job_id);
        // The formatted text is a temporary that lives until this whole return expression is done,
        // so its c_str() holds for the duration of the call.
        return qdal::ChangeOnMain(
            qdal::Format("UPDATE publish_job SET publish_ready_time=%s WHERE publish_job_id=$%zu;",
                expression.sql.c_str(), values.size())
                .c_str(),
            values);
    });
}

} // namespace

int DB_Job::SetPublishReadyTime(int publish_job_id, wchar_t const* time_expression)
{
    // The character type is deduced from the argument, which picks the matching check; the name
    // passed along tells the two public forms apart in reports.
    return StoreReadyTime("DB_Job::SetPublishReadyTime", publish_job_id, time_expression);
}

int DB_Job::SetPublishReadyTimeUtf8(int publish_job_id, char const* time_expression)
{
    // The byte form has a name of its own, so a null or a literal cannot be ambiguous between the
    // two character types.
    return StoreReadyTime("DB_Job::SetPublishReadyTimeUtf8", publish_job_id, time_expression);
}

int DB_Job::SetRepublishableStatus(int publish_job_id, int flg_republishable_job)
{
    // The flag belongs to the job's description, so the row is found through publish_job. If the
    // job has no basic_job_id, the comparison with NULL matches nothing and no row changes.
    return qdal::Operation("DB_Job::SetRepublishableStatus", [&]() -> int {
        return qdal::ChangeOnMain(
            "UPDATE basic_job SET flg_republishable_job=$1 WHERE basic_job_id=(select basic_job_id from publish_job "
            "where publish_job_id=$2);",
            {flg_republishable_job, publish_job_id});
    });
}

int DB_Job::SetFileListFilePath(int publish_job_id, char const* file_list_file_path)
{
    // The path lies in basic_job and is found as in SetRepublishableStatus. Here a null path is an
    // error, while Commit takes null to mean that the stored path stays.
    return qdal::OperationOnMain("DB_Job::SetFileListFilePath", [&](CDALSession& s) -> int {
        if (file_list_file_path == nullptr)
            return qdal::Fail(DAL_ERR_SQL, "argument 'file_list_file_path' is null");
        return qdal::Run(s,
            "UPDATE basic_job SET file_list_file_path=$1 WHERE basic_job_id=(select basic_job_id "
            "from publish_job where publish_job_id=$2);",
            {qdal::Text(file_list_file_path, "file_list_file_path"), publish_job_id});
    });
}

int DB_Job::IncrementDiskCount(int publish_job_id, DAL_INC_DISK_TYPE type)
{
    // Indexed by the numeric value of the type, so the entries must stay in the enumeration's
    // order, starting at 0.
    static char const* const kCounterColumn[] = {
        "publish_success_count", // DAL_INC_DISK_TYPE_SUCCESS
        "publish_error_count",   // DAL_INC_DISK_TYPE_ERROR
        "publish_out_count",     // DAL_INC_DISK_TYPE_OUT
    };
    // Taken as a number here: the caller's value may lie outside the enumeration.
    int const index = static_cast<int>(type);
    return qdal::Operation("DB_Job::IncrementDiskCount", [&]() -> int {
        // Must come before the table is indexed, since a number outside 0 to 2 would read past its
        // ends.
        if (index < DAL_INC_DISK_TYPE_SUCCESS || index > DAL_INC_DISK_TYPE_OUT)
            return qdal::FailNotOneOf("type", index, "the disc counters",
                "DAL_INC_DISK_TYPE_SUCCESS (0), DAL_INC_DISK_TYPE_ERROR (1), DAL_INC_DISK_TYPE_OUT (2)");
        // A column name cannot be bound as a parameter, so it is formatted into the statement. It
        // comes from the table above and not from the caller.
        char const* column = kCounterColumn[index];
        // Raised in the statement itself, so concurrent increments are not lost.
        return qdal::ChangeOnMain(
            qdal::Format("UPDATE publish_job SET update_time=now(), %s=%s+1 WHERE publish_job_id=$1;", column, column)
                .c_str(),
            {publish_job_id});
    });
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

int DB_Job::GetPublicationId(int& publication_id)
{
    return qdal::OperationOnMain("DB_Job::GetPublicationId", [&](CDALSession& s) -> int {
        // Taking a number from a sequence is not undone by a rollback, so an id that the caller
        // does not use leaves a gap.
        int const result = qdal::Run(s, "SELECT nextval('publication_id_seq');");
        // A statement error is passed on with its own report. Any other result without a row is
        // turned into DAL_ERR_SQL below, so the caller does not mistake it for an ordinary lack of
        // data.
        if (result == DAL_ERR_SQL)
            return result;
        if (result != DAL_OK || s.GetRowCount() == 0)
            return qdal::Fail(DAL_ERR_SQL, "the sequence gave no publication id");
        publication_id = s.GetIntValue(0, 0);
        return DAL_OK;
    });
}

// Writes the description as a new basic_job row and then points the publish job at it, with the
// type, count and priority. The steps are: check the texts, build the insert from the column
// table, then run both statements in one transaction. A further call for the same job adds another
// row and moves the link to it; the earlier row is neither changed nor removed here.
int DB_Job::SetInfo(int publish_job_id, ST_SET_JOB_INFO& info)
{
    return qdal::OperationOnMain("DB_Job::SetInfo", [&](CDALSession& s) -> int {
        // A null text ends the call before the transaction begins, with
        // nothing run; the texts are checked in this order.
        struct Field {
            char const* text;
            char const* argument;
        } const texts[] = {
            {info.job_name, "info.job_name"},
            {info.job_id, "info.job_id"},
            {info.publication_id, "info.publication_id"},
            {info.title, "info.title"},
            {info.file_list_file_path, "info.file_list_file_path"},
            {info.write_data_size, "info.write_data_size"},
            {info.publisher_name, "info.publisher_name"},
        };
        // Each text is tested before any bound value is made from it, and the first null one is
        // named in the report.
        for (Field const& field : texts) {
            if (field.text == nullptr)
                return qdal::Fail(DAL_ERR_SQL, std::string("argument '") + field.argument + "' is null");
        }
        auto text = [&](int index) { return qdal::Text(texts[index].text, texts[index].argument); };
        // These are positions in texts, so the two orders must match: kTitle is 3 and texts[3] is
        // info.title. An entry inserted into one list alone would store the texts under the wrong
        // columns.
        enum { kJobName, kJobId, kPublicationId, kTitle, kFileListFilePath, kWriteDataSize, kPublisherName };

        // The new description, one (column, value) pair per column.
        std::pair<char const*, qdal::Arg> const row[] = {
            {"job_name", text(kJobName)},
            {"job_id", text(kJobId)},
            {"publication_id", text(kPublicationId)},
            {"load_stacker", info.load_stacker},
            {"eject_stacker", info.eject_stacker},
            {"job_create_time", info.job_create_time},
            {"disk_type", info.disk_type},
            {"write_type", info.write_type},
            {"title", text(kTitle)},
            {"file_system", info.file_system},
            {"job_type", info.job_type},
            {"write_confirmation", info.write_confirmation},
            {"write_speed", info.write_speed},
            {"write_data_size", text(kWriteDataSize)},
            {"disc_data_size", info.disc_data_size},
            {"specific_data_size", info.specific_data_size},
            {"finalize", info.finalize},
            {"ink_dry_time", info.ink_dry_time},
            {"print_mode", info.print_mode},
            {"file_list_file_path", text(kFileListFilePath)},
            {"flg_delete_data", info.flg_delete_data},
            {"flg_republishable_job", info.flg_republishable_job},
            {"spool_size", info.spool_size},
            {"publisher_name", text(kPublisherName)},
            {"publish_mode", info.publish_mode},
            {"print_quality", info.print_quality},
        };
        // Names, placeholders and values are built in one pass over the table, so they cannot
        // drift apart. After two columns the lists read "job_name, job_id" and "$1,$2". A new
        // column needs only a new pair in the table.
        std::string column_list;
        std::string value_list;
        std::vector<qdal::Arg> values;
        for (auto const& column : row) {
            if (!column_list.empty()) {
                column_list += ", ";
                value_list += ",";
            }
            // Pushed before the placeholder is written, because the vector's size is then the
            // value's number, counted from 1.
            values.push_back(column.second);
            column_list += column.first;
            value_list += "$" + std::to_string(values.size());
        }
        std::string const insert =
            "INSERT INTO basic_job(" + column_list + ") VALUES(" + value_list + ") RETURNING basic_job_id;";

        // Both statements share a transaction, so a failed update does not leave behind a
        // description that no job points to.
        return qdal::Transaction(
            s,
            [&]() -> int {
                int result = qdal::Run(s, insert, values);
                if (result != DAL_OK)
                    return result;
                if (s.GetRowCount() == 0)
                    return qdal::Fail(DAL_ERR_SQL, "the new job description's id was not returned");
                // Read before the next statement runs, since that replaces the result the session
                // holds.
                int const basic_job_id = s.GetIntValue(0, 0);

                return qdal::Run(s,
                    "UPDATE publish_job SET basic_job_id=$1, publish_type=$2, publish_count=$3, "
                    "priority=$4 WHERE publish_job_id=$5;",
                    {basic_job_id, info.publish_type, info.publish_count, info.priority, publish_job_id});
            },
            qdal::FailedBegin::ThenRollback);
    });
}

// Inserts one row per entry of the list into the named table, on the caller's session. It opens no
// transaction itself, so rows inserted before a failing entry remain unless the caller rolls them
// back, as Commit does. An empty list runs nothing and returns DAL_OK.
int DALJobAddFile(CDALSession& session, char* /*statement_buffer*/, char const* table, char const* path_column,
    CQlrListFile& files, int basic_job_id)
{
    return qdal::Operation("DALJobAddFile", [&]() -> int {
        // The names stand in the statement as they are: only plain identifiers.
        if (table == nullptr)
            return qdal::FailParam("table", "is null");
        if (path_column == nullptr)
            return qdal::FailParam("path_column", "is null");
        // The null checks above must come first, since the names are read here.
        if (!qdal::IsPlainIdentifier(table))
            return qdal::FailParam("table", "is not a plain identifier");
        if (!qdal::IsPlainIdentifier(path_column))
            return qdal::FailParam("path_column", "is not a plain identifier");
        // The caller's statement buffer is not used: the statement is the
        // library's, each row's values bound to it.
        for (int position = 0; position < files.GetCount(); ++position) {
            // Entries are checked one at a time as the loop reaches them, so a bad third entry is
            // noticed after the first two have been inserted.
            ST_FILE_INFO const* file = files.Get(position);
            if (file == nullptr)
                return qdal::Fail(DAL_ERR_SQL, "the file list holds a null entry");
            if (file->file_path == nullptr)
                return qdal::Fail(DAL_ERR_SQL, "a file of the list has a null path");
            // The stored number is the entry's own seq_no and not its position in the list, so the
            // list need not be sorted.
            int const result = qdal::Run(session,
                qdal::Format("INSERT INTO %s(basic_job_id, seq_no, %s) VALUES ($1, $2, $3);", table, path_column),
                {basic_job_id, file->seq_no, qdal::Text(file->file_path, "files")});
            if (result != DAL_OK)
                return result;
        }
        return DAL_OK;
    });
}

// Completes a job: adds its image and label files, stores the spool size and, if given, the list
// path, then marks it ready. All of it runs in one transaction, and each step returns at its first
// failure, so a job is not marked ready with only part of its files.
int DB_Job::Commit(int publish_job_id, CQlrListFile& disk_image_files, CQlrListFile& label_files, long long spool_size,
    char const* file_list_file_path)
{
    return qdal::OperationOnMain("DB_Job::Commit", [&](CDALSession& s) -> int {
        return qdal::Transaction(
            s,
            [&]() -> int {
                int basic_job_id = 0;
                // Comes first because it supplies the basic_job_id that the file rows and the
                // updates of basic_job need.
                int result = qdal::LockPublishJob(s, publish_job_id, basic_job_id);
                if (result != DAL_OK)
                    return result;

                // The null stands for the statement buffer, which DALJobAddFile does not read.
                result = DALJobAddFile(s, nullptr, "disk_image_files", "disk_image_file_path", disk_image_files,
                    basic_job_id);
                if (result != DAL_OK)
                    return result;
                // Label files go through the same function into a table of their own, so their
                // seq_no values do not clash with those of the disc images.
                result = DALJobAddFile(s, nullptr, "label_files", "label_file_path", label_files, basic_job_id);
                if (result != DAL_OK)
                    return result;

                // Replaces the spool size that SetInfo stored with the description.
                result = qdal::Run(s, "UPDATE basic_job SET spool_size=$1 WHERE basic_job_id=$2;",
                    {spool_size, basic_job_id});
                if (result != DAL_OK)
                    return result;

                // A null path keeps the one already stored, for instance by SetInfo. An empty text
                // is not null and does replace it.
                if (file_list_file_path != nullptr) {
                    result = qdal::Run(s, "UPDATE basic_job SET file_list_file_path=$1 WHERE basic_job_id=$2;",
                        {qdal::Text(file_list_file_path, "file_list_file_path"), basic_job_id});
                    if (result != DAL_OK)
                        return result;
                }

                // Overwrites any ready time set earlier, so a caller wanting a later time has to
                // call SetPublishReadyTime after Commit. now() is the start of the transaction,
                // not the moment of this statement.
                return qdal::Run(s,
                    "UPDATE publish_job SET flg_publish_ready=1, publish_ready_time=now() "
                    "WHERE publish_job_id=$1;",
                    {publish_job_id});
            },
            qdal::FailedBegin::ThenRollback);
    });
}

// ---------------------------------------------------------------------------
// Detail
// ---------------------------------------------------------------------------

namespace {

// Reads one file table's rows (seq_no, path) into the job with `add`.
template <class Add> int ReadFiles(CDALSession& session, char const* statement, int basic_job_id, Add&& add)
{
    // A job without files in this table is normal, so no rows counts as success and `add` is not
    // called.
    int result = qdal::Select(session, statement, {basic_job_id});
    if (result == DAL_NO_DATA)
        return DAL_OK;
    if (result != DAL_OK)
        return result;
    int const rows = session.GetRowCount();
    for (int row = 0; row < rows; ++row) {
        // The statements select seq_no first, while `add` takes the path first, hence column 1
        // before column 0. A false from `add` is reported as a lack of memory and ends the read,
        // leaving the files already added in the job; GetDetail clears them.
        if (!add(session.GetCharValue(row, 1), session.GetIntValue(row, 0)))
            return qdal::Fail(DAL_ERR_MEMORY, "could not add a file to the caller's job");
    }
    return DAL_OK;
}

// Fills the job in the order the tables depend on each other: the publish job gives basic_job_id,
// which selects the description and both file tables. A failure can leave the job partly filled,
// and GetDetail resets it then.
int ReadDetail(CDALSession& session, int publish_job_id, CQlrJob& job)
{
    static std::string const select_publish_job =
        qdal::SelectStatement(qdal::columns::kPublishJobFields, "FROM publish_job WHERE publish_job_id=$1;");
    static std::string const select_basic_job =
        qdal::SelectStatement(qdal::columns::kBasicJobFields, "FROM basic_job WHERE basic_job_id=$1;");
    // An unknown job id ends the call here with the query's own result. Unlike a missing
    // description further down, it is not turned into success.
    int result = qdal::Select(session, select_publish_job, {publish_job_id});
    if (result != DAL_OK)
        return result;

    ST_PUBLISH_JOB_INFO publish;
    ST_BASIC_JOB_INFO basic;
    // Both records are put in a defined state before use, as they are plain locals that are
    // otherwise filled only by ReadRow.
    CQlrJob::InitPublishJobInfo(&publish);
    CQlrJob::InitBasicJobInfo(&basic);
    qdal::ReadRow(session, 0, qdal::columns::kPublishJobFields, publish);
    if (!job.SetPublishJob(publish))
        return qdal::Fail(DAL_ERR_MEMORY, "could not copy the publish job into the caller's job");
    // Kept in a local because it serves as the key for the three reads that follow.
    int const basic_job_id = publish.basic_job_id;

    // Replaces the session's rows, so the publish job must have been copied into the caller's job
    // by now.
    result = qdal::Select(session, select_basic_job, {basic_job_id});
    if (result == DAL_NO_DATA)
        return DAL_OK; // no description yet
    if (result != DAL_OK)
        return result;
    qdal::ReadRow(session, 0, qdal::columns::kBasicJobFields, basic);
    if (!job.SetBasicJob(basic))
        return qdal::Fail(DAL_ERR_MEMORY, "could not copy the job description into the caller's job");

    // Neither file statement has an ORDER BY, so the files may arrive in any order. Each is passed
    // on with its seq_no, and code that needs the order has to go by that number.
    result = ReadFiles(session, "SELECT seq_no, disk_image_file_path FROM disk_image_files WHERE basic_job_id=$1;",
        basic_job_id, [&](char const* path, int seq_no) { return job.AddDiskImageFile(path, seq_no); });
    if (result != DAL_OK)
        return result;
    // The last read, so its result is the result of the whole detail.
    return ReadFiles(session, "SELECT seq_no, label_file_path FROM label_files WHERE basic_job_id=$1;", basic_job_id,
        [&](char const* path, int seq_no) { return job.AddLabelDataFile(path, seq_no); });
}

} // namespace

int DB_Job::GetDetail(int publish_job_id, CQlrJob& job)
{
    return qdal::Operation("DB_Job::GetDetail", [&]() -> int {
        // Cleared before the session is asked for, so nothing from an earlier use mixes with the
        // new detail. The second Reset removes what a failed read had already filled in: the
        // caller gets either the detail that was found or an empty job.
        job.Reset();
        int const result = qdal::OnMain([&](CDALSession& s) -> int { return ReadDetail(s, publish_job_id, job); });
        if (result != DAL_OK)
            job.Reset();
        return result;
    });
}
