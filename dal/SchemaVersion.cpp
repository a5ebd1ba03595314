// The schema version of a database, as the version table records it.
#include "quellor_dal/DALSchemaVersion.h"

#include <string>

#include "internal/Frame.h"
#include "internal/Report.h"
#include "internal/SchemaCheck.h"

namespace qdal {

int ExpectedSchemaVersion(Database database)
{
    // A table: the two may be the same number.
    static int const kExpected[] = {DAL_SCHEMA_VERSION_MAIN, DAL_SCHEMA_VERSION_PANEL};
    // Main takes entry 0 and any other value entry 1, so the order of kExpected has to follow this
    // test.
    return kExpected[database == Database::Main ? 0 : 1];
}

// Writes installed only when it returns DAL_OK; the failure paths leave the caller's value as it
// was.
int ReadSchemaVersion(CDALSession& s, Database database, int& installed)
{
    // Found through the search path, as the operations find their tables.
    char const* probe = database == Database::Main ? "SELECT to_regclass('schema_version') IS NOT NULL, "
                                                     "to_regclass('publish_job') IS NOT NULL;"
                                                   : "SELECT to_regclass('schema_version') IS NOT NULL, "
                                                     "to_regclass('screen_info') IS NOT NULL;";
    int rows = 0;
    // to_regclass gives null for a name it cannot find, so a missing table comes back as a false
    // column, not as a failed statement.
    int result = s.ExecSelect(probe, rows);
    if (result != DAL_OK)
        return result == DAL_NO_DATA ? Fail(DAL_ERR_SQL, "the look-up of the tables gave no row") : result;
    bool const has_table = std::string(s.GetCharValue(0, 0)) == "t";
    bool const has_schema = std::string(s.GetCharValue(0, 1)) == "t";
    if (!has_table) {
        // Without a version table, a database that has the other probed table counts as version 1,
        // and one without it as 0.
        installed = has_schema ? 1 : 0;
        return DAL_OK;
    }
    // An empty version table gives a null max, which COALESCE turns into 1. The aggregate gives
    // one row even then, so DAL_NO_DATA is reported as an error.
    result = s.ExecSelect("SELECT COALESCE(max(version), 1) FROM schema_version;", rows);
    if (result != DAL_OK)
        return result == DAL_NO_DATA ? Fail(DAL_ERR_SQL, "the version table gave no row") : result;
    installed = s.GetIntValue(0, 0);
    return DAL_OK;
}

} // namespace qdal

int DALGetSchemaVersion(int which, int* installed, int* expected)
{
    return qdal::Operation("DALGetSchemaVersion", [&]() -> int {
        if (which != 0 && which != 1)
            return qdal::FailParam("which", "must be 0 (main) or 1 (panel)");
        if (installed == nullptr)
            return qdal::FailParam("installed", "is null");
        if (expected == nullptr)
            return qdal::FailParam("expected", "is null");
        qdal::Database const database = which == 0 ? qdal::Database::Main : qdal::Database::Panel;
        *expected = qdal::ExpectedSchemaVersion(database);
        // expected is already written at this point, so the caller has it even if the read fails;
        // installed changes only on success.
        return qdal::On(database, [&](CDALSession& s) -> int {
            int version = 0;
            int const result = qdal::ReadSchemaVersion(s, database, version);
            if (result == DAL_OK)
                *installed = version;
            return result;
        });
    });
}
