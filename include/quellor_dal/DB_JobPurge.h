#ifndef QUELLOR_DAL_DB_JOBPURGE_H
#define QUELLOR_DAL_DB_JOBPURGE_H

/**
 * @file
 * Letting old jobs go: removing finished jobs older than a given time with
 * everything that belongs to them.
 *
 * A job may be purged when it is finished (publish_status 7,
 * DAL_JOB_STATUS_FINISHED, whether its files were discarded or not) and its
 * published_time lies before the given time. A job in any other status, and
 * a finished job without a published_time, is never touched. With a job go
 * its disc rows (`disk`) and, when no other publish job still refers to it,
 * its description (`basic_job`) with the description's disc image and label
 * file rows. No other row is changed.
 *
 * The time is a timestamp text in UTC, as the tables hold their times, for
 * example "2025-01-01" or "2025-01-01 00:00:00"; it reaches the server as a
 * bound parameter.
 */

#include "DALExport.h"
#include "DALResult.h"

/** The batch size of `quellorctl history purge` when none is given. */
#define DAL_PURGE_BATCH_DEFAULT 1000
/** The largest batch DB_Job::PurgeHistory takes. */
#define DAL_PURGE_BATCH_MAX 100000

namespace DB_Job {

/**
 * Deletes the finished jobs published before `before` (see the file's
 * description), in batches of at most `batch_size` jobs, oldest first. Each
 * batch is one transaction on the call's session: it locks its jobs (skipping
 * any that another transaction holds locked at that moment), deletes them and
 * their discs, then locks their descriptions and deletes those that no other
 * publish job uses, with their file rows. Batches follow one another until
 * one finds no job left.
 *
 * A writer running beside the purge loses nothing: a job that another call
 * moves out of status 7 before the purge locks it is not deleted, one that it
 * holds locked is left for a later batch or run, and a description that a
 * job not being purged still uses is kept.
 *
 * @param before      in: the time, a timestamp text (see the file's
 *                    description); stays the caller's. Not null.
 * @param batch_size  in: the most jobs a batch deletes, 1 to
 *                    DAL_PURGE_BATCH_MAX.
 * @param purged      out: the number of jobs deleted by the batches that were
 *                    committed; set on every result, also when a later batch
 *                    failed (0 when none was).
 * @return DAL_OK when no finished job before `before` is left (also when
 *         there was none: `purged` 0);
 *         DAL_ERR_PARAM when `before` is null or `batch_size` is outside 1 to
 *         DAL_PURGE_BATCH_MAX (nothing run);
 *         DAL_ERR_CONNECT when no connection could be had;
 *         DAL_ERR_SQL when a statement failed, among them when the server does
 *         not take `before` as a timestamp; the failing batch is rolled back,
 *         earlier batches stay.
 *         Every result but DAL_OK leaves a failure report.
 *
 * Thread safety: any number of threads and processes may call it at once;
 * two purges at once each take jobs the other has not locked.
 *
 *     unsigned long purged = 0;
 *     int result = DB_Job::PurgeHistory("2024-01-01", DAL_PURGE_BATCH_DEFAULT, purged);
 */
QDAL_API int PurgeHistory(char const* before, int batch_size, unsigned long& purged);

/**
 * Counts the jobs that DB_Job::PurgeHistory(before, ...) would delete now,
 * changing nothing.
 *
 * @param before  in: the time, as for PurgeHistory. Not null.
 * @param count   out: the number of finished jobs published before `before`;
 *                written only on DAL_OK.
 * @return DAL_OK with `count` set (0 included);
 *         DAL_ERR_PARAM when `before` is null;
 *         DAL_ERR_CONNECT when no connection could be had;
 *         DAL_ERR_SQL when the statement failed (for instance for a `before`
 *         that is no timestamp).
 *
 * Thread safety: as PurgeHistory.
 */
QDAL_API int GetPurgeCount(char const* before, unsigned long& count);

} // namespace DB_Job

#endif
