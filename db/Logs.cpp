#include "quellor_dal/DB_Log.h"

#include "internal/Frame.h"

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
