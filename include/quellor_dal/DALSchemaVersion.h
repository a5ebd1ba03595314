#ifndef QUELLOR_DAL_DALSCHEMAVERSION_H
#define QUELLOR_DAL_DALSCHEMAVERSION_H

#include "DALExport.h"

/**
 * @file DALSchemaVersion.h
 * The version of a database's schema against the one this library was built
 * for.
 *
 * Each database holds a table `schema_version` with one row per schema
 * version applied; the highest is the database's version. Release 1.1.0's
 * schema has no such table and counts as version 1. `quellorctl migrate`
 * applies the upgrade scripts (schema/upgrade/main-N.sql, panel-N.sql) that
 * bring an older database to the library's version.
 *
 * The library's operations never refuse to run because of the version
 * alone: an older schema keeps working as far as its tables allow (without
 * the change notifications of version 2, a watch is never woken by a
 * change, see DALWatch.h).
 */

/** The schema version of the main database that this library expects. */
#define DAL_SCHEMA_VERSION_MAIN 5
/** The schema version of the panel database that this library expects. */
#define DAL_SCHEMA_VERSION_PANEL 3

/**
 * Reads the schema version of a database.
 *
 * @param which     0 the main database, 1 the panel database.
 * @param installed out: the database's version: 0 when the database holds
 *                  no schema of the library (neither the version table nor
 *                  `publish_job` / `screen_info`), 1 for release 1.1.0's
 *                  schema (its tables without a version table), else the
 *                  highest version in `schema_version`. Set only on DAL_OK.
 *                  Must not be null.
 * @param expected  out: the version this library expects
 *                  (DAL_SCHEMA_VERSION_MAIN or DAL_SCHEMA_VERSION_PANEL),
 *                  set whenever `which` is valid, also on failure. Must not
 *                  be null.
 * @return DAL_OK         both values set; `*installed < *expected` means
 *                        "run quellorctl migrate".
 * @return DAL_ERR_PARAM  `which` is not 0 or 1, or a pointer is null; no
 *                        connection was made.
 * @return DAL_ERR_CONNECT no connection could be made (the configuration
 *                        fails closed, or the server refused).
 * @return DAL_ERR_SQL    a statement of the look-up failed.
 *
 * Every failure leaves the thread's report (DALGetLastError). Thread safety:
 * any number of threads may call it at once; it connects as the operations
 * do (QUELLOR_DAL_TIMEOUT, connection reuse).
 */
QDAL_API int DALGetSchemaVersion(int which, int* installed, int* expected);

#endif
