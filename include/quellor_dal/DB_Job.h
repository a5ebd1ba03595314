/**
 * @file
 * Publishing jobs: creation, status and progress, registration and detail.
 */
#ifndef QUELLOR_DAL_DB_JOB_H
#define QUELLOR_DAL_DB_JOB_H

#include <cwchar>

#include "DALExport.h"
#include "DALResult.h"
#include "DALSession.h"
#include "QlrJob.h"
#include "QlrListFile.h"

/**
 * Status of a publishing job (publish_job.publish_status).
 *
 * Groups used by the lists:
 * - in progress: 5, 8, 9, 10, 11, 12
 * - 8 to 11: 8, 9, 10, 11
 * - queued: 4 with flg_publish_ready = 1
 * - busy: queued, or in progress
 * - unfinished: flg_publish_ready = 0, or status 4, 5, 8, 9, 10, 11, 12
 */
enum DAL_JOB_STATUS {
    DAL_JOB_STATUS_STATE0 = 0,           ///< read back only: no operation writes or selects it
    DAL_JOB_STATUS_MODE8_NEW = 1,        ///< new job while the publish mode is 8
    DAL_JOB_STATUS_STATE2 = 2,           ///< as 0
    DAL_JOB_STATUS_STATE3 = 3,           ///< as 0
    DAL_JOB_STATUS_WAITING = 4,          ///< new job; queued once ready
    DAL_JOB_STATUS_PUBLISHING = 5,       ///< discs are being written and printed
    DAL_JOB_STATUS_WAIT_FOR_TAKEOUT = 6, ///< discs wait to be taken out
    DAL_JOB_STATUS_FINISHED = 7,         ///< part of the history
    DAL_JOB_STATUS_ACTIVE8 = 8,          ///< in progress; a queue lists those with no disc counted yet
    DAL_JOB_STATUS_ACTIVE9 = 9,          ///< in progress
    DAL_JOB_STATUS_ACTIVE10 = 10,        ///< in progress
    DAL_JOB_STATUS_ACTIVE11 = 11,        ///< in progress
    DAL_JOB_STATUS_ACTIVE12 = 12         ///< in progress
};

/** The disc counter that DB_Job::IncrementDiskCount raises. */
enum DAL_INC_DISK_TYPE {
    DAL_INC_DISK_TYPE_SUCCESS = 0, ///< publish_success_count
    DAL_INC_DISK_TYPE_ERROR = 1,   ///< publish_error_count
    DAL_INC_DISK_TYPE_OUT = 2      ///< publish_out_count
};

/**
 * A caller's description of a job, stored by DB_Job::SetInfo. The texts
 * stay the caller's (they are copied into the statement) and must not be
 * null. Each field fills the basic_job column of its name, except
 * publish_count, publish_type and priority (publish_job).
 */
struct ST_SET_JOB_INFO {
    char const* job_name;            ///< the job's name, shown in lists and the event log
    char const* job_id;              ///< the client's id text of the job (DB_Job::ConvertJobId finds it)
    int load_stacker;                ///< stacker the blank discs come from
    int eject_stacker;               ///< stacker the finished discs go to
    int job_create_time;             ///< the client's creation time
    int disk_type;                   ///< the disc type
    int write_type;                  ///< the write method
    char const* title;               ///< the disc's volume title
    int file_system;                 ///< the file system written
    int job_type;                    ///< the kind of job
    int write_confirmation;          ///< 1 to verify after writing
    int write_speed;                 ///< the write speed
    char const* write_data_size;     ///< the data size as the client shows it
    long long disc_data_size;        ///< bytes per disc
    int specific_data_size;          ///< the client's size class
    int finalize;                    ///< 1 to finalize the disc
    int ink_dry_time;                ///< seconds the ink dries
    int print_mode;                  ///< the label print mode
    char const* file_list_file_path; ///< path of the job's file list
    int flg_delete_data;             ///< 1 to delete the spooled data afterwards
    int flg_republishable_job;       ///< 1 when the job may be published again
    long long spool_size;            ///< bytes spooled
    int publish_count;               ///< copies to publish (publish_job)
    int publish_type;                ///< the kind of publishing (publish_job)
    char const* publication_id;      ///< the publication id as text (see DB_Job::GetPublicationId)
    char const* publisher_name;      ///< the publisher's name as the client shows it
    int publish_mode;                ///< the publish mode
    int print_quality;               ///< the label print quality
    int priority;                    ///< the job's priority (publish_job)
};

/**
 * Publishing jobs: creation, status and progress, registration and detail.
 * Every operation opens its own session on the main database and returns a
 * DAL_RESULT.
 */
namespace DB_Job {

/**
 * Makes a publish_job row for the user (status 4, or 1 while the publish
 * mode setting is 8) and returns its id.
 * @param publisher_id the user who publishes (users.user_id).
 * @param[out] publish_job_id the new job's id; written only on DAL_OK.
 * @retval DAL_OK the job exists.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int Create(int publisher_id, int& publish_job_id);

/**
 * The job's status.
 * @param publish_job_id the job.
 * @param[out] status written on DAL_OK when the stored number is one of
 *        DAL_JOB_STATUS (0 to 12); otherwise left as it was.
 * @retval DAL_OK the job was read.
 * @retval DAL_NO_DATA no such job.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetStatus(int publish_job_id, DAL_JOB_STATUS& status);
/**
 * The job's ext_result.
 * @param publish_job_id the job.
 * @param[out] ext_result written only on DAL_OK.
 * @retval DAL_OK the job was read.
 * @retval DAL_NO_DATA no such job.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetExtResult(int publish_job_id, int& ext_result);
/**
 * The user who publishes the job.
 * @param publish_job_id the job.
 * @param[out] publisher_id written only on DAL_OK.
 * @retval DAL_OK the job was read.
 * @retval DAL_NO_DATA no such job.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetPublisherID(int publish_job_id, int& publisher_id);

/** @name Single-statement updates
 * Each changes the job's row with one statement: DAL_OK when a row changed,
 * DAL_NO_DATA when there is no such job.
 * @{ */
/**
 * Sets the status and the update time.
 * @param publish_job_id the job.
 * @param status stored as its number, whatever it is.
 * @retval DAL_OK changed. @retval DAL_NO_DATA no such job.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetStatus(int publish_job_id, DAL_JOB_STATUS status);
/**
 * Sets the status, the publish result and the update time (the take-out's end).
 * @param publish_job_id the job.
 * @param status stored as its number.
 * @param publish_result stored as it is.
 * @retval DAL_OK changed. @retval DAL_NO_DATA no such job.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetTakeOutResult(int publish_job_id, DAL_JOB_STATUS status, int publish_result);
/**
 * Sets publish_result and ext_result.
 * @param publish_job_id the job.
 * @param publish_result stored as it is.
 * @param ext_result stored as it is.
 * @retval DAL_OK changed. @retval DAL_NO_DATA no such job.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetResult(int publish_job_id, int publish_result, int ext_result);
/**
 * Sets ext_result.
 * @param publish_job_id the job.
 * @param ext_result stored as it is.
 * @retval DAL_OK changed. @retval DAL_NO_DATA no such job.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetExtResult(int publish_job_id, int ext_result);
/**
 * Sets status_factor and the update time.
 * @param publish_job_id the job.
 * @param status_factor stored as a signed value in an integer column
 *        (unsigned long is 64 bits here): a value above 2147483647 is
 *        refused by the server (DAL_ERR_SQL).
 * @retval DAL_OK changed. @retval DAL_NO_DATA no such job.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetFactor(int publish_job_id, unsigned long status_factor);
/**
 * Sets job_operation (the operation asked for, 1 to 4; see the
 * DAL_JOB_CON_OPERATION lists).
 * @param publish_job_id the job.
 * @param job_operation stored as it is.
 * @retval DAL_OK changed. @retval DAL_NO_DATA no such job.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetJobOperation(int publish_job_id, int job_operation);
/**
 * Sets process_time.
 * @param publish_job_id the job.
 * @param process_time stored as the signed 32-bit value of its low 32 bits.
 * @retval DAL_OK changed. @retval DAL_NO_DATA no such job.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetProcessTime(int publish_job_id, unsigned long process_time);
/**
 * Sets flg_registered_list (the robot has the job on its list).
 * @param publish_job_id the job; 0 sets the flag of every job.
 * @param registered stored as 1 or 0.
 * @retval DAL_OK changed. @retval DAL_NO_DATA no such job (no job at all for 0).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetRegistrationFlag(int publish_job_id, bool registered);
/**
 * The name of SetRegistrationFlag in 1.0, kept for existing callers.
 * @param publish_job_id as SetRegistrationFlag.
 * @param registered as SetRegistrationFlag.
 * @return as SetRegistrationFlag (its report names SetRegistrationFlag).
 * @threadsafe
 */
QDAL_API int SetRegistationFlag(int publish_job_id, bool registered);
/**
 * Sets publish_ready_time, which orders the publish queue.
 * @param publish_job_id the job.
 * @param time_expression the caller's wide text, converted with the current
 *        locale: now(), current_timestamp or a quoted timestamp literal,
 *        optionally followed by + or - and a quoted interval literal
 *        (optionally preceded by "interval"), e.g. L"now() + interval '5 minutes'"
 *        or L"'2024-05-01 12:30:00'". Only the checked, rebuilt expression
 *        reaches the statement. May be null.
 * @retval DAL_OK changed. @retval DAL_NO_DATA no such job.
 * @retval DAL_ERR_PARAM a null text, one the locale cannot convert, or any
 *         other form (nothing opened).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetPublishReadyTime(int publish_job_id, wchar_t const* time_expression);
/**
 * SetPublishReadyTime with the expression as UTF-8 (or ASCII) bytes, e.g.
 * "now() + interval '5 minutes'". A name of its own, so that a null argument
 * of SetPublishReadyTime picks one function.
 * @param publish_job_id the job.
 * @param time_expression the caller's text, in the forms of
 *        SetPublishReadyTime; may be null.
 * @retval DAL_OK changed. @retval DAL_NO_DATA no such job.
 * @retval DAL_ERR_PARAM a null text or any other form (nothing opened).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetPublishReadyTimeUtf8(int publish_job_id, char const* time_expression);
/**
 * Sets flg_republishable_job of the job's description.
 * @param publish_job_id the job.
 * @param flg_republishable_job stored as it is.
 * @retval DAL_OK changed. @retval DAL_NO_DATA no such job or no description.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetRepublishableStatus(int publish_job_id, int flg_republishable_job);
/**
 * Sets file_list_file_path of the job's description.
 * @param publish_job_id the job.
 * @param file_list_file_path the caller's text, copied; must not be null.
 * @retval DAL_OK changed. @retval DAL_NO_DATA no such job or no description.
 * @retval DAL_ERR_SQL a statement failed or the call's deadline passed
 *         (report); also for a null text, or one invalid in the
 *         connection's encoding (report; nothing changed).
 * @mainconnect
 * @threadsafe
 */
QDAL_API int SetFileListFilePath(int publish_job_id, char const* file_list_file_path);
/**
 * Raises one disc counter of the job by one, in the database.
 * @param publish_job_id the job.
 * @param type the counter.
 * @retval DAL_OK raised. @retval DAL_NO_DATA no such job.
 * @retval DAL_ERR_PARAM a type outside the enumeration (the report lists them).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int IncrementDiskCount(int publish_job_id, DAL_INC_DISK_TYPE type);
/** @} */

/** @name Registration
 * @{ */
/**
 * Draws the next publication id from its sequence.
 * @param[out] publication_id written only on DAL_OK.
 * @retval DAL_OK drawn.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetPublicationId(int& publication_id);
/**
 * Stores the job's description: a new basic_job row from `info`, linked to
 * the publish job with its publish_type, publish_count and priority, in one
 * transaction.
 * @param publish_job_id the job.
 * @param info the description; the caller's, read only.
 * @retval DAL_OK stored and linked.
 * @retval DAL_NO_DATA no such job (nothing stored).
 * @retval DAL_ERR_SQL a statement failed or the call's deadline passed
 *         (report); also for a null text, or one invalid in the
 *         connection's encoding (the report names the field; nothing ran).
 * @mainconnect
 * @threadsafe
 */
QDAL_API int SetInfo(int publish_job_id, ST_SET_JOB_INFO& info);
/**
 * Commits a received job: stores its disc image and label files, its spool
 * size and file list path, and marks it ready (flg_publish_ready 1,
 * publish_ready_time now), so that a job in status 4 is queued. One
 * transaction, with the job locked.
 * @param publish_job_id the job; it must have a description (SetInfo).
 * @param disk_image_files the disc images, read only (one row each).
 * @param label_files the label files, read only (one row each).
 * @param spool_size stored as basic_job.spool_size.
 * @param file_list_file_path the caller's text, or null to keep the stored path.
 * @retval DAL_OK committed.
 * @retval DAL_NO_DATA no such job (nothing stored).
 * @retval DAL_ERR_PARAM a file table name refused (see DALJobAddFile; not with these lists).
 * @retval DAL_ERR_SQL a statement failed or the call's deadline passed
 *         (report); also for a null or encoding-invalid path (nothing stored).
 * @mainconnect
 * @threadsafe
 */
QDAL_API int Commit(int publish_job_id, CQlrListFile& disk_image_files, CQlrListFile& label_files, long long spool_size,
    char const* file_list_file_path);
/** @} */

/**
 * Reads a job whole: its publish record, its description and both file lists.
 * @param publish_job_id the job.
 * @param[out] job reset first; filled with copies it owns on DAL_OK, empty
 *        on any other result. A job without a description has an empty
 *        basic record.
 * @retval DAL_OK read.
 * @retval DAL_NO_DATA no such job.
 * @retval DAL_ERR_MEMORY a copy could not be allocated.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetDetail(int publish_job_id, CQlrJob& job);

} // namespace DB_Job

/**
 * Runs one update statement of the caller's on a session of its own.
 * @param statement the statement's text as it stands, the caller's; never
 *        build it from outside input. May be null.
 * @retval DAL_OK the statement succeeded.
 * @retval DAL_NO_DATA it changed no row.
 * @retval DAL_ERR_SQL a statement failed or the call's deadline passed
 *         (report); also for a null statement.
 * @mainconnect
 * @threadsafe
 */
QDAL_API int DALJobUpdate(char const* statement);

/**
 * Inserts one row per element of `files` into `table` on the caller's
 * session (inside the caller's transaction, if any).
 * @param session the caller's open session.
 * @param statement_buffer not used (kept for existing callers): each row's
 *        values are bound as parameters, so long paths are stored whole.
 *        May be null.
 * @param table a plain identifier: the file table (disk_image_files or label_files).
 * @param path_column a plain identifier: its path column.
 * @param files the files, read only.
 * @param basic_job_id the description the rows belong to.
 * @retval DAL_OK every row was inserted (also for an empty list).
 * @retval DAL_ERR_PARAM a null or not plain identifier (nothing ran).
 * @retval DAL_ERR_SQL an insert failed, or an element or its path is null or
 *         invalid in the connection's encoding (the rows before it stay in
 *         the caller's transaction).
 * @par Thread safety
 * The session's thread (see CDALSession).
 */
QDAL_API int DALJobAddFile(CDALSession& session, char* statement_buffer, char const* table, char const* path_column,
    CQlrListFile& files, int basic_job_id);

#endif
