#ifndef QUELLOR_DAL_QLRJOB_H
#define QUELLOR_DAL_QLRJOB_H

#include "DALExport.h"
#include "DALResult.h"
#include "QlrListFile.h"

// One basic_job row: the description of a job. Text fields are zero-terminated
// byte strings, null when absent. Each field holds the basic_job column of
// its name.
struct ST_BASIC_JOB_INFO {
    int basic_job_id;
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
    int flg_delete;
    char* publication_id;
    char* publisher_name;
    int publish_mode;
    int print_quality;
};

// One publish_job row: one run of publishing. Fields up to column_30 carry
// the columns 0 to 30 of "SELECT * FROM publish_job" in order; a field named
// column_N holds the column at position N, whatever the schema calls it
// (the comment names what schema/main.sql keeps there), any other field the
// column of its name.
// Timestamps are the database's text rendering; an SQL NULL is the empty text
// (or 0 for an integer).
struct ST_PUBLISH_JOB_INFO {
    int publish_job_id;
    int basic_job_id; // 0 while none is linked
    int publisher_id;
    char* create_time;
    char* published_time;
    char* update_time;
    int publish_count;
    int column_7;       // publish_type
    int publish_status; // a DAL_JOB_STATUS value
    int status_factor;
    int publish_result;
    int ext_result;
    int column_12; // priority
    int publish_success_count;
    int publish_error_count;
    int publish_out_count;
    char* column_16; // publish_ready_time, orders the publish queue
    char* column_17; // publish_start_time
    char* column_18; // takeout_time
    char* column_19; // client_host, the host the job came from
    char* column_20; // status_message, the publisher's last message
    int column_21;   // flg_publish_ready, 1 once description and files are stored
    int column_22;   // flg_registered_list
    int column_23;   // flg_delete, 1 once removed from the history
    int column_24;   // job_operation, the operation asked for (1..4)
    int column_25;   // flg_republished, 1 once published again
    int column_26;   // republish_source_id, the job this one republishes
    char* column_27; // ext_info, the server's free text
    int process_time;
    int column_29;              // retry_count
    int column_30;              // ext_status
    char* publisher_login_name; // not a column: filled only by the detail lists
};

// A job held in memory: its description, its publish record and its two file
// lists. Every non-null text field of the two records is a heap copy (new[])
// owned by this object; records handed to the setters are copied, never kept.
class QDAL_API CQlrJob {
public:
    CQlrJob();
    ~CQlrJob();
    CQlrJob(CQlrJob const&) = delete;
    CQlrJob& operator=(CQlrJob const&) = delete;

    // Releases everything held; the object is then as newly constructed.
    void Reset();

    // Direct access to the members themselves.
    ST_BASIC_JOB_INFO& GetBasicJob() { return basic_job; }
    ST_PUBLISH_JOB_INFO& GetPublishJob() { return publish_job; }
    CQlrListFile& GetDiskImageFileList() { return disk_image_files; }
    CQlrListFile& GetLabelDataFileList() { return label_data_files; }

    // Null pointer: nothing; else every field 0 and every text field null.
    // Nothing is released.
    static void InitBasicJobInfo(ST_BASIC_JOB_INFO* info);
    static void InitPublishJobInfo(ST_PUBLISH_JOB_INFO* info);
    // Null pointer: nothing; else releases every text field (delete[]) and
    // clears the record.
    static void FreeBasicJobInfo(ST_BASIC_JOB_INFO* info);
    static void FreePublishJobInfo(ST_PUBLISH_JOB_INFO* info);

    // Replace this object's record with a deep copy of `info`. False when a
    // copy cannot be allocated; the record is then left cleared.
    bool SetBasicJob(ST_BASIC_JOB_INFO& info);
    bool SetPublishJob(ST_PUBLISH_JOB_INFO& info);

    // Append a file to the disc image or the label data list.
    bool AddDiskImageFile(char const* path, int seq_no);
    bool AddLabelDataFile(char const* path, int seq_no);

private:
    ST_BASIC_JOB_INFO basic_job;
    ST_PUBLISH_JOB_INFO publish_job;
    CQlrListFile disk_image_files;
    CQlrListFile label_data_files;
};

#endif
