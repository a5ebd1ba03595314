/**
 * @file
 * The result codes of every operation.
 */
#ifndef QUELLOR_DAL_DALRESULT_H
#define QUELLOR_DAL_DALRESULT_H

/**
 * Result of every operation of the library (returned as a plain int).
 *
 * Every operation may be called from any thread, from several at once; each
 * call runs on a connection of its own (a fresh one, or with QUELLOR_DAL_POOL
 * an idle one that no other call holds). DALGetLastError (DALError.h) tells
 * why the calling thread's last call failed: every result but DAL_OK and
 * DAL_NO_DATA leaves a report.
 *
 * Exceptions: the library throws nothing of its own. A failed allocation
 * inside a list, map or string may leave an exported call as std::bad_alloc;
 * the call has then closed its connection (an open transaction is discarded
 * by the server) and released what it allocated. The list appends and record
 * setters report a failed allocation as false or DAL_ERR_MEMORY instead.
 */
enum DAL_RESULT {
    DAL_OK = 0,          ///< success
    DAL_NO_DATA = 1,     ///< nothing found, or nothing changed; not a failure (no report)
    DAL_ERR_CONNECT = 2, ///< opening the session failed; no statement ran
    DAL_ERR_SQL = 3,     ///< a statement failed or lacked a needed row, or the call's deadline passed
    DAL_ERR_PARAM = 4,   ///< invalid argument, decided before any statement changed anything
    DAL_ERR_MEMORY = 5,  ///< building a record or list for the caller failed
    DAL_ERR_CONFLICT = 6 ///< the stored row changed after the caller's time (DB_Setting::Set)
};

#endif
