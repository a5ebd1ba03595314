#ifndef QUELLOR_DAL_DALCHECK_H
#define QUELLOR_DAL_DALCHECK_H

#include <string>
#include <vector>

#include "DALExport.h"

// Checks a server program can make at start-up (and `quellorctl check`
// makes): the configuration as the library resolves it, and whether a
// database holds everything the library uses.

/** One effective setting and where it comes from. */
struct DAL_CONFIG_SETTING {
    std::string name;   ///< "main", "panel", "pool", "pool_idle", "timeout", "watch_main", "watch_panel"
    std::string value;  ///< connection strings with every password as "***"; empty when there is none
    std::string source; ///< "environment variable QUELLOR_DAL_POOL", "configuration file <path>, line N",
                        ///< "built-in default"; a watch's string that is the operations' one:
                        ///< "as main: <the main string's source>"; empty when there is none
};

/** The configuration as calls made now see it. */
struct DAL_CONFIG_REPORT {
    std::string file;       ///< the configuration file's path (QUELLOR_DAL_CONFIG or the default)
    bool file_read = false; ///< the file exists and was read
    std::vector<DAL_CONFIG_SETTING>
        settings; ///< main, panel, pool, pool_idle, timeout, watch_main, watch_panel, in that order
    std::vector<std::string> warnings; ///< things that work but are likely not meant
    std::vector<std::string> errors;   ///< any: calls fail with DAL_ERR_CONNECT (the first names why)
};

/**
 * Reports the configuration: each effective setting with its source, every
 * warning and every error (in the file, in a QUELLOR_DAL_ variable, a file
 * that cannot be used, a database without a usable string). No password is
 * shown. Connects to nothing.
 *
 * @param[out] report replaced on DAL_OK; left as it was otherwise.
 * @return DAL_OK, also when the configuration has errors (they are in
 *         `report.errors`). Like every call, std::bad_alloc leaves it when
 *         memory runs out (`report` then unchanged). Thread-safe.
 */
QDAL_API int DALGetConfigReport(DAL_CONFIG_REPORT& report);

/** One thing the library uses that the database does not hold as it reads it. */
struct DAL_SCHEMA_PROBLEM {
    std::string object;  ///< a table, view, sequence, function, trigger or extension, "session" or "schema version"
    std::string problem; ///< "missing", "position 3: the library reads ... , the table has ...", ...
};

/** What DALCheckSchema found on one database. */
struct DAL_SCHEMA_REPORT {
    std::string server_version;               ///< SHOW server_version
    std::string datestyle;                    ///< the session's DateStyle, as the library's sessions see it
    std::string timezone;                     ///< the session's TimeZone, as the library's sessions see it
    int checked = 0;                          ///< tables, views, sequences, functions, triggers and extensions checked
    int schema_version = 0;                   ///< the database's schema version, as DALGetSchemaVersion reads it
    int schema_version_expected = 0;          ///< the version this library expects (DAL_SCHEMA_VERSION_MAIN / _PANEL)
    std::vector<DAL_SCHEMA_PROBLEM> problems; ///< empty: everything is as the library uses it
};

/**
 * Checks every table, view, sequence, function, trigger and extension the
 * library uses on the main (`which` 0) or panel (1) database: each exists,
 * each column the library reads is there with a type it reads (at its
 * position where the library reads by position), the functions return what
 * the library reads, the session is pinned to ISO dates and UTC, and the
 * schema version (DALGetSchemaVersion) is the library's. A database at an
 * older version gives one problem on "schema version" that says "run
 * quellorctl migrate" (the version table, quellor_notify_change() and the
 * change triggers come with the upgrade and are checked from that version
 * on); a newer one is a problem too. Connects
 * as an operation does (configuration, deadline).
 *
 * @param which 0 the main database, 1 the panel database.
 * @param[out] report replaced on DAL_OK; left as it was otherwise.
 * @return DAL_OK when the check ran (the database is right exactly when
 *         `report.problems` is empty); DAL_ERR_PARAM for another `which`;
 *         DAL_ERR_CONNECT when the configuration fails closed or no
 *         connection could be had; DAL_ERR_SQL when a statement of the check
 *         failed. Each failure leaves a report
 *         (DALGetLastError). Thread-safe.
 */
QDAL_API int DALCheckSchema(int which, DAL_SCHEMA_REPORT& report);

#endif
