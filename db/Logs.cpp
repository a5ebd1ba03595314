/*
 * Writes single entries to the logs table and reads selections of them back into a caller's list.
 * A read builds one parameterised SELECT from the optional filters and collects the matching
 * values separately, so the two steps have to test the same conditions in the same order. The
 * caller's list is emptied first and then filled row by row, in ascending log_id.
 */
#include "quellor_dal/DB_Log.h"

#include <string>
#include <vector>

#include "internal/Columns.h"
#include "internal/Frame.h"
#include "internal/Record.h"

namespace {

namespace cols = qdal::columns;

// The statement of a selection: the library's own fragments, each value a
// parameter in the order of `values`.
std::string Statement(ST_LOG_CON const& con)
{
    std::string where = "log_id > $1::bigint";
    int next = 2;
    if (con.since_time != nullptr)
        where += " AND log_time >= $" + std::to_string(next++) + "::timestamp";
    if (con.by_event)
        where += " AND event_id = $" + std::to_string(next++) + "::integer";
    // The limit takes whatever number the filters leave free: with both filters it is $4, with
    // only by_event it is $3, and with neither it is $2. GetList therefore has to push max_rows
    // last.
    std::string const limit = " LIMIT $" + std::to_string(next) + "::integer";
    std::string const select = qdal::SelectStatement(cols::kLogsFields, ("FROM logs WHERE " + where).c_str());
    // With ids 1 to 10, after_log_id 0 and a limit of 3, the plain form gives 1, 2, 3 and the last
    // form gives 8, 9, 10.
    if (!con.last)
        return select + " ORDER BY log_id" + limit + ";";
    // The newest rows, then in the list's order.
    return qdal::SelectStatement(cols::kLogsFields,
        ("FROM (" + select + " ORDER BY log_id DESC" + limit + ") AS last_rows ORDER BY log_id;").c_str());
}

} // namespace

int DB_Log::Write(DAL_LOG_TYPE log_type, int event_id, int detail_id, int ext_id1, int ext_id2, char const* ext_info)
{
    return qdal::OperationOnMain("DB_Log::Write", [&](CDALSession& s) -> int {
        return qdal::Transaction(
            s,
            [&]() -> int {
                // A null text is logged as the empty text.
                return qdal::Run(s,
                    "INSERT INTO logs(log_type, event_id, detail_id, ext_id1, ext_id2, ext_info) "
                    "VALUES($1, $2, $3, $4, $5, $6);",
                    {static_cast<int>(log_type), event_id, detail_id, ext_id1, ext_id2,
                        qdal::Text(ext_info != nullptr ? ext_info : "", "ext_info")});
            },
            qdal::FailedBegin::ThenRollback);
    });
}

int DB_Log::GetList(ST_LOG_CON const& con, int max_rows, CQlrListLog& list)
{
    return qdal::Operation("DB_Log::GetList", [&]() -> int {
        // Emptied before max_rows is checked, so a refused call leaves no earlier rows behind.
        list.RemoveAll();
        if (max_rows < 1)
            return qdal::FailParam("max_rows", "is below 1");
        std::vector<qdal::Arg> values = {con.after_log_id};
        if (con.since_time != nullptr)
            values.push_back(qdal::Text(con.since_time, "since_time"));
        if (con.by_event)
            values.push_back(con.event_id);
        values.push_back(max_rows);
        std::string const statement = Statement(con);
        return qdal::OnMain([&](CDALSession& s) -> int {
            int const result = qdal::Select(s, statement, values);
            if (result != DAL_OK)
                return result;
            return qdal::FillList(s, list, [&](int row) {
                ST_LOG_INFO read{};
                qdal::ReadRow(s, row, cols::kLogsFields, read);
                return list.Add(read);
            });
        });
    });
}

int DB_Log::GetList(long long since_log_id, int max_rows, CQlrListLog& list)
{
    ST_LOG_CON con{};
    // The bound is exclusive, so passing the last log_id received continues with the rows after
    // it.
    con.after_log_id = since_log_id;
    return GetList(con, max_rows, list);
}
