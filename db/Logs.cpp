#include "quellor_dal/DB_Log.h"

#include "internal/Frame.h"

int DB_Log::Write(DAL_LOG_TYPE log_type, int event_id, int detail_id, int ext_id1, int ext_id2, char const* ext_info)
{
    return qdal::OperationOnMain("DB_Log::Write", [&](CDALSession& s) -> int {
        return qdal::Transaction(
            s,
            [&]() -> int {
                // A null text is logged as the empty text.
                qdal::Escaped text(s, ext_info, "ext_info");
                if (!text.ok())
                    return DAL_ERR_SQL;
                return qdal::Insert(s,
                    qdal::Format("INSERT INTO logs(log_type, event_id, detail_id, ext_id1, ext_id2, ext_info) "
                                 "VALUES(%d, %d, %d, %d, %d, '%s');",
                        static_cast<int>(log_type), event_id, detail_id, ext_id1, ext_id2, text.c_str()));
            },
            qdal::FailedBegin::ThenRollback);
    });
}
