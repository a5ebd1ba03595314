#include "quellor_dal/DB_Log.h"

#include <string>

#include "internal/Columns.h"
#include "internal/Frame.h"
#include "internal/Record.h"

namespace {

namespace cols = qdal::columns;

// "log_id, log_time, ...": the columns of the contract in its order.
std::string SelectList()
{
    std::string list;
    for (auto const& field : cols::kLogsFields)
        list += (list.empty() ? "" : ", ") + std::string(field.column.name);
    return list;
}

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
    std::string const limit = " LIMIT $" + std::to_string(next) + "::integer";
    std::string const select = "SELECT " + SelectList() + " FROM logs WHERE " + where;
    if (!con.last)
        return select + " ORDER BY log_id" + limit + ";";
    return "SELECT " + SelectList() + " FROM (" + select + " ORDER BY log_id DESC" + limit +
        ") AS last_rows ORDER BY log_id;";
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
        list.RemoveAll();
        if (max_rows < 1)
            return qdal::FailParam("max_rows", "is below 1");
        std::string const after = std::to_string(con.after_log_id);
        std::string const event = std::to_string(con.event_id);
        std::string const limit = std::to_string(max_rows);
        char const* values[4];
        int count = 0;
        values[count++] = after.c_str();
        if (con.since_time != nullptr)
            values[count++] = con.since_time;
        if (con.by_event)
            values[count++] = event.c_str();
        values[count++] = limit.c_str();
        std::string const statement = Statement(con);
        return qdal::OnMain([&](CDALSession& s) -> int {
            int const result = qdal::SelectBound(s, statement.c_str(), count, values);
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
    con.after_log_id = since_log_id;
    return GetList(con, max_rows, list);
}
