#ifndef QUELLOR_DAL_INTERNAL_SCHEMACHECK_H
#define QUELLOR_DAL_INTERNAL_SCHEMACHECK_H

#include "quellor_dal/DALCheck.h"
#include "quellor_dal/DALSession.h"

#include "Config.h"

namespace qdal {

// DALCheckSchema's work on a session of `database`: DAL_OK with `report`
// filled, or DAL_ERR_SQL (with the report of the statement that failed).
int CheckSchema(CDALSession& session, Database database, DAL_SCHEMA_REPORT& report);

// The schema version this library expects of `database`.
int ExpectedSchemaVersion(Database database);

// The schema version of the database of `session` (DALGetSchemaVersion's
// `installed`): DAL_OK with `installed` set, else the failure (reported).
int ReadSchemaVersion(CDALSession& session, Database database, int& installed);

} // namespace qdal

#endif
