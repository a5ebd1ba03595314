/**
 * @file
 * Publishing jobs: removal, queues and counts, detail lists, identity lookups.
 */
#ifndef QUELLOR_DAL_DB_JOBLISTS_H
#define QUELLOR_DAL_DB_JOBLISTS_H

#include <string>

#include "DALExport.h"
#include "DALResult.h"
#include "DB_Job.h"
#include "IdList.h"
#include "QlrListJob.h"

/**
 * Selector of the job lists. DB_Job::GetList takes every value but
 * DAL_JOB_CON_BUSY; DB_Job::GetDetailList takes ALL, WAIT_FOR_TAKEOUT,
 * HISTORY, WAIT_FOR_TAKEOUT_LATEST and BUSY only.
 */
enum DAL_JOB_CON : int {
    DAL_JOB_CON_ALL = 0,                      ///< every job, by id
    DAL_JOB_CON_RECEIVING = 1,                ///< flg_publish_ready 0, by id
    DAL_JOB_CON_QUEUED = 2,                   ///< status 4 and ready, by ready time
    DAL_JOB_CON_QUEUED_UNREGISTERED = 3,      ///< as QUEUED, flg_registered_list 0
    DAL_JOB_CON_IN_PROGRESS = 4,              ///< status 5, 8 to 12, by id
    DAL_JOB_CON_PUBLISHING = 5,               ///< status 5, by id
    DAL_JOB_CON_WAIT_FOR_TAKEOUT = 6,         ///< status 6, by id
    DAL_JOB_CON_FINISHED = 7,                 ///< status 7, deleted or not, by id
    DAL_JOB_CON_RECEIVING_STALE = 8,          ///< receiving, unchanged for a day
    DAL_JOB_CON_OPERATION1 = 9,               ///< job_operation 1
    DAL_JOB_CON_OPERATION2 = 10,              ///< job_operation 2
    DAL_JOB_CON_OPERATION3 = 11,              ///< job_operation 3
    DAL_JOB_CON_OPERATION4 = 12,              ///< job_operation 4
    DAL_JOB_CON_ACTIVE8_11 = 13,              ///< status 8 to 11, by id
    DAL_JOB_CON_HISTORY = 14,                 ///< status 7 not deleted, newest first
    DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST = 15, ///< status 6, newest first
    DAL_JOB_CON_BUSY = 16,                    ///< queued or in progress (detail list only)
    DAL_JOB_CON_UNFINISHED = 17,              ///< receiving, or status 4, 5, 8 to 12, by id
    DAL_JOB_CON_ACTIVE8_NO_DISC = 18,         ///< status 8 with no disc counted
    DAL_JOB_CON_REPUBLISHABLE = 19,           ///< history jobs that may be republished, oldest first
    DAL_JOB_CON_REPUBLISH_PENDING = 20        ///< republishing asked for, not yet done
};

/** The groups that DB_Job::GetJobHistoryCount counts. */
enum DAL_JOB_HISTORY_CON : int {
    DAL_JOB_HISTORY_CON_FINISHED = 0,          ///< status 7, flg_delete 0
    DAL_JOB_HISTORY_CON_NOT_REPUBLISHABLE = 1, ///< descriptions not republishable, not deleted
    DAL_JOB_HISTORY_CON_BUSY = 2,              ///< queued or in progress
    DAL_JOB_HISTORY_CON_RECEIVING = 3          ///< flg_publish_ready 0
};

/**
 * Publishing jobs: removal, queues and counts, detail lists, identity
 * lookups. Every operation opens its own session on the main database and
 * returns a DAL_RESULT.
 */
namespace DB_Job {

/**
 * Discards the job's description: deletes its file rows and marks it
 * deleted (flg_delete 1, spool_size 0); the publish_job row is not changed.
 * One transaction, with the job locked as DB_Job::Commit locks it.
 * @param publish_job_id the job.
 * @retval DAL_OK discarded, or the job has no description.
 * @retval DAL_NO_DATA no such job.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetDeleteFlag(int publish_job_id);
/**
 * Deletes the publish job, and its description with its file rows when no
 * other publish job uses it. One transaction.
 * @param publish_job_id the job.
 * @retval DAL_OK deleted.
 * @retval DAL_NO_DATA no such job.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int Delete(int publish_job_id);

/**
 * The ids of the selected jobs.
 * @param[out] list emptied first, then holds the ids in the selector's order.
 * @param condition any DAL_JOB_CON but DAL_JOB_CON_BUSY.
 * @retval DAL_OK at least one job.
 * @retval DAL_NO_DATA no job matches (the list is empty).
 * @retval DAL_ERR_PARAM DAL_JOB_CON_BUSY or a number outside the enumeration
 *         (the report lists what is accepted).
 * @mainfailures
 * @note DAL_JOB_CON_REPUBLISHABLE fails with DAL_ERR_SQL on a main database
 *       below schema version 4, which lacks the kept set it reads
 *       (job_republishable; `quellorctl migrate` adds it).
 * @threadsafe
 */
QDAL_API int GetList(CIdList& list, DAL_JOB_CON condition);
/**
 * Jobs still being received whose update_time is more than timeout_seconds
 * before the database's current time, by id.
 * @param[out] list emptied first, then holds the ids.
 * @param timeout_seconds the age in seconds (0: every job being received
 *        that was updated before now).
 * @retval DAL_OK at least one job.
 * @retval DAL_NO_DATA none (the list is empty).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetReceivingJobList(CIdList& list, int timeout_seconds);
/**
 * The name of GetReceivingJobList in 1.0, kept for existing callers.
 * @param[out] list as GetReceivingJobList.
 * @param timeout_seconds as GetReceivingJobList.
 * @return as GetReceivingJobList (its report names GetReceivingJobList).
 * @threadsafe
 */
QDAL_API int GetReceivngJobList(CIdList& list, int timeout_seconds);
/**
 * Counts the jobs of a group.
 * @param[out] count written only on DAL_OK.
 * @param condition the group.
 * @retval DAL_OK counted (also 0).
 * @retval DAL_ERR_PARAM a number outside the enumeration (the report lists
 *         the groups).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetJobHistoryCount(unsigned long& count, DAL_JOB_HISTORY_CON condition);

/**
 * The selected jobs whole (without their file lists), with the publisher's
 * login name.
 * @param[in,out] list one element is appended per job (the list is not
 *        emptied first); on any result but DAL_OK nothing is appended.
 * @param condition ALL, WAIT_FOR_TAKEOUT, HISTORY, WAIT_FOR_TAKEOUT_LATEST or BUSY.
 * @retval DAL_OK at least one job was appended.
 * @retval DAL_NO_DATA no job matches.
 * @retval DAL_ERR_PARAM another selector (the report lists the accepted ones).
 * @retval DAL_ERR_MEMORY a job could not be copied (nothing appended).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetDetailList(CQlrListJob& list, DAL_JOB_CON condition);
/**
 * The jobs waiting for take-out as the event log names them, newest first;
 * appended as GetDetailList appends.
 * @param[in,out] list as GetDetailList.
 * @retval DAL_OK at least one job was appended.
 * @retval DAL_NO_DATA none.
 * @retval DAL_ERR_MEMORY a job could not be copied (nothing appended).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetDetailListForLog(CQlrListJob& list);

/**
 * The publish job of a description's job_id text.
 * @param job_id the client's id text (ST_SET_JOB_INFO::job_id), the
 *        caller's; must not be null.
 * @param[out] publish_job_id set to 0 first; the job on DAL_OK.
 * @retval DAL_OK found.
 * @retval DAL_NO_DATA no job has it.
 * @retval DAL_ERR_SQL a statement failed or the call's deadline passed
 *         (report); also for a null text or one invalid in the
 *         connection's encoding (report).
 * @mainconnect
 * @threadsafe
 */
QDAL_API int ConvertJobId(char const* job_id, int& publish_job_id);
/**
 * The name of the job in the event log: its job_name, or for a job without
 * a name the publisher's ad_login_name, "_" and the publishing time.
 * @param publish_job_id the job.
 * @param[in,out] log_name written only by a successful read; a non-empty
 *        text the caller passes in is kept when the job has no name.
 * @retval DAL_OK a name was read.
 * @retval DAL_NO_DATA no such job (or no publisher for a job without a name).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetJobNameForLog(int publish_job_id, std::string& log_name);

} // namespace DB_Job

#endif
