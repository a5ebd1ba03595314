#ifndef QUELLOR_DAL_DALSTATISTICS_H
#define QUELLOR_DAL_DALSTATISTICS_H

#include "DALExport.h"

/** Number of result codes counted in DAL_STATISTICS::results (DAL_OK 0 to DAL_ERR_CONFLICT 6). */
#define DAL_STAT_RESULT_COUNT 7

/** Number of buckets of DAL_STATISTICS::call_time: under 100 µs, 1 ms, 10 ms, 100 ms, 1 s, and 1 s or more. */
#define DAL_STAT_TIME_BUCKETS 6

/**
 * What the library's calls and connections did in this process since it
 * started (or since it forked: a child starts from its parent's figures).
 *
 * Every counter only grows; take the difference of two readings for what
 * happened in between. A call counts once however many statements it ran:
 * an exported operation that calls another is one call.
 */
struct DAL_STATISTICS {
    /** Exported calls that returned (every `DB_` operation, DALGetConnectionInfo, DALOpenSession). */
    unsigned long long calls;
    /** The calls by the result they returned: results[DAL_OK] ... results[DAL_ERR_CONFLICT]. */
    unsigned long long results[DAL_STAT_RESULT_COUNT];
    /** Calls left by an exception (a failed allocation); not in `calls`. */
    unsigned long long exceptions;

    /** New connections opened for the library's operations. */
    unsigned long long connections_opened;
    /** Calls served by a kept idle connection (QUELLOR_DAL_POOL) instead of a new one. */
    unsigned long long connections_reused;
    /** Kept connections found unusable when a call wanted them (the server ended them) and closed. */
    unsigned long long connections_closed_stale;
    /** Kept connections closed because they waited longer than the idle limit, or by DALCloseIdleConnections. */
    unsigned long long connections_closed_idle;
    /** Connections closed at the end of their call: reuse off, the pool full, or not left idle. */
    unsigned long long connections_closed;

    /** Statements prepared on the server (QUELLOR_DAL_PREPARE), counting each again after the server lost it. */
    unsigned long long statements_prepared;
    /** Exchanges with the server that the operations waited for: a statement alone, or a pipelined batch. */
    unsigned long long round_trips;

    /** Total wall-clock time spent inside the counted calls, in microseconds. */
    unsigned long long call_time_us;
    /** The counted calls by their time: < 100 µs, < 1 ms, < 10 ms, < 100 ms, < 1 s, >= 1 s. */
    unsigned long long call_time[DAL_STAT_TIME_BUCKETS];
};

/**
 * Fills `stats` with the process's figures so far.
 *
 * @param[out] stats  every field written; the caller owns it.
 *
 * Each thread counts its own calls without a lock; this sums the counts of
 * every thread (those that ended included) under a short lock, so a reading
 * taken while other threads call the library is a consistent sum of
 * counters each read once, not a snapshot of one instant. Thread-safe;
 * returns no result code and never fails.
 */
QDAL_API void DALGetStatistics(DAL_STATISTICS& stats);

#endif
