#include "quellor_dal/DB_Maintenance.h"

#include <climits>

#include "internal/Frame.h"

namespace {

// Column names by DAL_MAINTENANCE_CON; slot k is position k+1 of the row.
// They are written unquoted, so the server folds the mixed case.
char const kMaintenanceColName[][32] = {
    "count_of_tray_drv1",
    "count_of_writing_drv1",
    "time_of_writing_cd_drv1",
    "time_of_writing_dvd_drv1",
    "count_of_tray_drv2",
    "count_of_writing_drv2",
    "time_of_writing_cd_drv2",
    "time_of_writing_dvd_drv2",
    "published_CDMinusR",
    "published_DVDMinusR",
    "published_DVDPlusR",
    "published_DVDMinusRDL",
    "published_DVDPlusRDL",
    "count_of_print",
};

int const kMaintenanceColumns = sizeof kMaintenanceColName / sizeof kMaintenanceColName[0];

} // namespace

int DB_Maintenance::Get(int maintenance_id, ST_MAINTENANCE_VALUES& values)
{
    return qdal::OperationOnMain("DB_Maintenance::Get", [&](CDALSession& session) -> int {
        int const result =
            qdal::Select(session, qdal::Format("SELECT * FROM maintenance WHERE maintenance_id=%d;", maintenance_id));
        if (result != DAL_OK)
            return result;
        ST_MAINTENANCE_VALUES row;
        row.count_of_tray_drv1 = session.GetIntValue(0, 1);
        row.count_of_writing_drv1 = session.GetIntValue(0, 2);
        row.time_of_writing_cd_drv1 = session.GetIntValue(0, 3);
        row.time_of_writing_dvd_drv1 = session.GetIntValue(0, 4);
        row.count_of_tray_drv2 = session.GetIntValue(0, 5);
        row.count_of_writing_drv2 = session.GetIntValue(0, 6);
        row.time_of_writing_cd_drv2 = session.GetIntValue(0, 7);
        row.time_of_writing_dvd_drv2 = session.GetIntValue(0, 8);
        row.published_CDMinusR = session.GetIntValue(0, 9);
        row.published_DVDMinusR = session.GetIntValue(0, 10);
        row.published_DVDPlusR = session.GetIntValue(0, 11);
        row.published_DVDMinusRDL = session.GetIntValue(0, 12);
        row.published_DVDPlusRDL = session.GetIntValue(0, 13);
        row.count_of_print = session.GetIntValue(0, 14);
        values = row;
        return DAL_OK;
    });
}

int DB_Maintenance::Set(int maintenance_id, DAL_MAINTENANCE_CON selector, int value)
{
    return qdal::Operation("DB_Maintenance::Set", [&]() -> int {
        if (selector < 0 || selector >= kMaintenanceColumns)
            return qdal::FailParam("selector", "is not a maintenance counter");
        // A counter is never stored below 0: a negative value is stored as the
        // largest one.
        if (value < 0)
            value = INT_MAX;
        return qdal::UpdateInTransactionOnMain(qdal::FailedBegin::EndsCall,
            qdal::Format("UPDATE maintenance SET %s=%d WHERE maintenance_id=%d;", kMaintenanceColName[selector],
                         value, maintenance_id));
    });
}
