/*
 * Reads a row of the maintenance table into a record and changes one of its counters at a time.
 * Both directions rest on kMaintenanceFields: Get takes its column list from it, and Set uses the
 * selector as an index into it to find the column's name.
 */
#include "quellor_dal/DB_Maintenance.h"

#include <climits>
#include <iterator>

#include "internal/ArgumentError.h"
#include "internal/Frame.h"
#include "internal/Record.h"

namespace {

namespace columns = qdal::columns;

int const kMaintenanceColumns = static_cast<int>(std::size(columns::kMaintenanceFields));

} // namespace

int DB_Maintenance::Get(int maintenance_id, ST_MAINTENANCE_VALUES& values)
{
    return qdal::OperationOnMain("DB_Maintenance::Get", [&](CDALSession& session) -> int {
        static std::string const statement =
            qdal::SelectStatement(columns::kMaintenanceFields, "FROM maintenance WHERE maintenance_id=$1;");
        return qdal::SelectRecord(session, statement, {maintenance_id}, columns::kMaintenanceFields, values);
    });
}

int DB_Maintenance::Set(int maintenance_id, DAL_MAINTENANCE_CON selector, int value)
{
    return qdal::Operation("DB_Maintenance::Set", [&]() -> int {
        if (selector < 0 || selector >= kMaintenanceColumns)
            return qdal::FailNotOneOf("selector", selector, "the maintenance counters",
                "DAL_MAINTENANCE_CON_COUNT_OF_TRAY_DRV1 (0) to DAL_MAINTENANCE_CON_COUNT_OF_PRINT (13)");
        // A counter is never stored below 0: a negative value is stored as the
        // largest one.
        if (value < 0)
            value = INT_MAX;
        // A column name cannot be a query parameter, so it is formatted into the text; the range
        // check above has to come first because selector indexes the table here.
        return qdal::UpdateInTransactionOnMain(qdal::FailedBegin::EndsCall,
            qdal::Format("UPDATE maintenance SET %s=$1 WHERE maintenance_id=$2;",
                columns::kMaintenanceFields[selector].column.name),
            {value, maintenance_id});
    });
}
