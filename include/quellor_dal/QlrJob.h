#ifndef QUELLOR_DAL_QLRJOB_H
#define QUELLOR_DAL_QLRJOB_H

#include "DALExport.h"
#include "DALResult.h"
#include "QlrListFile.h"

// One basic_job row: the description of a job. Text fields are zero-terminated
// byte strings, null when absent. The number after each field is its column
// position in "SELECT * FROM basic_job".
struct ST_BASIC_JOB_INFO {
    int basic_job_id;            // 0
    char* job_name;              // 1
    char* job_id;                // 2
    int load_stacker;            // 4
    int eject_stacker;           // 5
    int job_create_time;         // 6
    int disk_type;               // 7
    int write_type;              // 8
    char* title;                 // 9
    int file_system;             // 10
    int job_type;                // 11
    int write_confirmation;      // 12
    int write_speed;             // 13
    char* write_data_size;       // 14
    long long disc_data_size;    // 15
    int specific_data_size;      // 16
    int finalize;                // 17
    int ink_dry_time;            // 18
    int print_mode;              // 19
    char* file_list_file_path;   // 20
    int flg_delete_data;         // 21
    int flg_republishable_job;   // 22
    long long spool_size;        // 23
    int flg_delete;              // 24
    char* publication_id;        // 3
    char* publisher_name;        // 25
    int publish_mode;            // 26
    int print_quality;           // 27
};

// One publish_job row: one run of publishing. Fields up to column_30 carry
// the columns 0 to 30 of "SELECT * FROM publish_job" in order; a field named
// column_N holds the column at position N, whatever the schema calls it
// (the comment names what schema/main.sql keeps there).
// Timestamps are the database's text rendering; an SQL NULL is the empty text
// (or 0 for an integer).
struct ST_PUBLISH_JOB_INFO {
    int publish_job_id;          // 0
    int basic_job_id;            // 1, 0 while none is linked
    int publisher_id;            // 2
    char* create_time;           // 3
    char* published_time;        // 4
    char* update_time;           // 5
    int publish_count;           // 6
    int column_7;                // 7 publish_type
    int publish_status;          // 8, a DAL_JOB_STATUS value
    int status_factor;           // 9
    int publish_result;          // 10
    int ext_result;              // 11
    int column_12;               // 12 priority
    int publish_success_count;   // 13
    int publish_error_count;     // 14
    int publish_out_count;       // 15
    char* column_16;             // 16 publish_ready_time, orders the publish queue
    char* column_17;             // 17 publish_start_time
    char* column_18;             // 18 takeout_time
    char* column_19;             // 19 client_host, the host the job came from
    char* column_20;             // 20 status_message, the publisher's last message
    int column_21;               // 21 flg_publish_ready, 1 once description and files are stored
    int column_22;               // 22 flg_registered_list
    int column_23;               // 23 flg_delete, 1 once removed from the history
    int column_24;               // 24 job_operation, the operation asked for (1..4)
    int column_25;               // 25 flg_republished, 1 once published again
    int column_26;               // 26 republish_source_id, the job this one republishes
    char* column_27;             // 27 ext_info, the server's free text
    int process_time;            // 28
    int column_29;               // 29 retry_count
    int column_30;               // 30 ext_status
    char* publisher_login_name;  // not a column: filled only by the detail lists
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
