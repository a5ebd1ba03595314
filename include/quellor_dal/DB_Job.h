#ifndef QUELLOR_DAL_DB_JOB_H
#define QUELLOR_DAL_DB_JOB_H

#include <cwchar>

#include "DALExport.h"
#include "DALResult.h"
#include "DALSession.h"
#include "QlrJob.h"
#include "QlrListFile.h"

// Status of a publishing job (publish_job.publish_status).
//   in progress:  5, 8, 9, 10, 11, 12
//   8 to 11:      8, 9, 10, 11
//   queued:       4 with flg_publish_ready = 1
//   busy:         queued, or in progress
//   unfinished:   flg_publish_ready = 0, or status 4, 5, 8, 9, 10, 11, 12
enum DAL_JOB_STATUS {
    DAL_JOB_STATUS_STATE0 = 0,    // read back only: no operation writes or selects it
    DAL_JOB_STATUS_MODE8_NEW = 1, // new job while the publish mode is 8
    DAL_JOB_STATUS_STATE2 = 2,    // as 0
    DAL_JOB_STATUS_STATE3 = 3,    // as 0
    DAL_JOB_STATUS_WAITING = 4,   // new job; queued once ready
    DAL_JOB_STATUS_PUBLISHING = 5,
    DAL_JOB_STATUS_WAIT_FOR_TAKEOUT = 6, // discs wait to be taken out
    DAL_JOB_STATUS_FINISHED = 7,         // part of the history
    DAL_JOB_STATUS_ACTIVE8 = 8,          // in progress; a queue lists those with no disc counted yet
    DAL_JOB_STATUS_ACTIVE9 = 9,          // in progress
    DAL_JOB_STATUS_ACTIVE10 = 10,        // in progress
    DAL_JOB_STATUS_ACTIVE11 = 11,        // in progress
    DAL_JOB_STATUS_ACTIVE12 = 12         // in progress
};

// The disc counter that DB_Job::IncrementDiskCount raises.
enum DAL_INC_DISK_TYPE {
    DAL_INC_DISK_TYPE_SUCCESS = 0, // publish_success_count
    DAL_INC_DISK_TYPE_ERROR = 1,   // publish_error_count
    DAL_INC_DISK_TYPE_OUT = 2      // publish_out_count
};

// A caller's description of a job, stored by DB_Job::SetInfo. Text fields
// must not be null. Each field fills the column of the same name in basic_job,
// except publish_count, publish_type and priority (publish_job).
struct ST_SET_JOB_INFO {
    char* job_name;
    char* job_id;
    int load_stacker;
    int eject_stacker;
    int job_create_time;
    int disk_type;
    int write_type;
    char* title;
    int file_system;
    int job_type;
    int write_confirmation;
    int write_speed;
    char* write_data_size;
    long long disc_data_size;
    int specific_data_size;
    int finalize;
    int ink_dry_time;
    int print_mode;
    char* file_list_file_path;
    int flg_delete_data;
    int flg_republishable_job;
    long long spool_size;
    int publish_count;
    int publish_type;
    char* publication_id;
    char* publisher_name;
    int publish_mode;
    int print_quality;
    int priority;
};

// Publishing jobs: creation, status and progress, registration and detail.
// Every operation opens its own session on the main database and returns a
// DAL_RESULT.
namespace DB_Job {

// Makes a publish_job row for the user (status 4, or 1 while the publish mode
// setting is 8) and returns its id.
QDAL_API int Create(int publisher_id, int& publish_job_id);

// Single-value reads; the out-argument is written only on DAL_OK.
QDAL_API int GetStatus(int publish_job_id, DAL_JOB_STATUS& status);
QDAL_API int GetExtResult(int publish_job_id, int& ext_result);
QDAL_API int GetPublisherID(int publish_job_id, int& publisher_id);

// Single-statement updates: DAL_OK when a row changed, DAL_NO_DATA when none.
QDAL_API int SetStatus(int publish_job_id, DAL_JOB_STATUS status);
QDAL_API int SetTakeOutResult(int publish_job_id, DAL_JOB_STATUS status, int publish_result);
QDAL_API int SetResult(int publish_job_id, int publish_result, int ext_result);
QDAL_API int SetExtResult(int publish_job_id, int ext_result);
QDAL_API int SetFactor(int publish_job_id, unsigned long status_factor);
QDAL_API int SetJobOperation(int publish_job_id, int job_operation);
QDAL_API int SetProcessTime(int publish_job_id, unsigned long process_time);
// publish_job_id 0 sets the flag of every job.
QDAL_API int SetRegistationFlag(int publish_job_id, bool registered);
// time_expression: now(), current_timestamp or a quoted timestamp literal,
// optionally followed by + or - and a quoted interval literal (optionally
// preceded by "interval"). Anything else is DAL_ERR_PARAM.
QDAL_API int SetPublishReadyTime(int publish_job_id, wchar_t const* time_expression);
QDAL_API int SetRepublishableStatus(int publish_job_id, int flg_republishable_job);
QDAL_API int SetFileListFilePath(int publish_job_id, char* file_list_file_path);
// Raises one disc counter by one in the database; DAL_ERR_PARAM for a type
// outside the enumeration.
QDAL_API int IncrementDiskCount(int publish_job_id, DAL_INC_DISK_TYPE type);

// Registration.
QDAL_API int GetPublicationId(int& publication_id);
QDAL_API int SetInfo(int publish_job_id, ST_SET_JOB_INFO& info);
QDAL_API int Commit(int publish_job_id, CQlrListFile& disk_image_files, CQlrListFile& label_files, long long spool_size,
    char* file_list_file_path);

// Reads a job whole; on any result but DAL_OK the job is left empty.
QDAL_API int GetDetail(int publish_job_id, CQlrJob& job);

} // namespace DB_Job

// Runs one update statement on a session of its own.
QDAL_API int DALJobUpdate(char const* statement);

// Inserts one row per element of `files` into `table` on the caller's
// session. statement_buffer is not used: each row's values are bound as
// parameters, so long paths are stored whole.
QDAL_API int DALJobAddFile(CDALSession& session, char* statement_buffer, char const* table, char const* path_column,
    CQlrListFile& files, int basic_job_id);

#endif
