/**
 * @file
 * A publishing job held in memory: its description, its publish record and its files.
 */
#ifndef QUELLOR_DAL_QLRJOB_H
#define QUELLOR_DAL_QLRJOB_H

#include "DALExport.h"
#include "DALResult.h"
#include "QlrListFile.h"

/**
 * One basic_job row: the description of a job. Text fields are zero-terminated
 * byte strings, null when absent. Each field holds the basic_job column of
 * its name.
 */
struct ST_BASIC_JOB_INFO {
    int basic_job_id;          ///< column basic_job_id
    char* job_name;            ///< column job_name
    char* job_id;              ///< column job_id
    int load_stacker;          ///< column load_stacker
    int eject_stacker;         ///< column eject_stacker
    int job_create_time;       ///< column job_create_time
    int disk_type;             ///< column disk_type
    int write_type;            ///< column write_type
    char* title;               ///< column title
    int file_system;           ///< column file_system
    int job_type;              ///< column job_type
    int write_confirmation;    ///< column write_confirmation
    int write_speed;           ///< column write_speed
    char* write_data_size;     ///< column write_data_size
    long long disc_data_size;  ///< column disc_data_size
    int specific_data_size;    ///< column specific_data_size
    int finalize;              ///< column finalize
    int ink_dry_time;          ///< column ink_dry_time
    int print_mode;            ///< column print_mode
    char* file_list_file_path; ///< column file_list_file_path
    int flg_delete_data;       ///< column flg_delete_data
    int flg_republishable_job; ///< column flg_republishable_job
    long long spool_size;      ///< column spool_size
    int flg_delete;            ///< column flg_delete
    char* publication_id;      ///< column publication_id
    char* publisher_name;      ///< column publisher_name
    int publish_mode;          ///< column publish_mode
    int print_quality;         ///< column print_quality
};

/**
 * One publish_job row: one run of publishing. Fields up to column_30 carry
 * the columns 0 to 30 of "SELECT * FROM publish_job" in order; a field named
 * column_N holds the column at position N, whatever the schema calls it
 * (the comment names what the schema keeps there), any other field the
 * column of its name.
 * Timestamps are the database's text rendering ("YYYY-MM-DD HH:MM:SS.ffffff",
 * UTC); an SQL NULL is the empty text (or 0 for an integer).
 */
struct ST_PUBLISH_JOB_INFO {
    int publish_job_id;         ///< column publish_job_id
    int basic_job_id;           ///< 0 while none is linked
    int publisher_id;           ///< column publisher_id
    char* create_time;          ///< column create_time
    char* published_time;       ///< column published_time
    char* update_time;          ///< column update_time
    int publish_count;          ///< column publish_count
    int column_7;               ///< publish_type
    int publish_status;         ///< a DAL_JOB_STATUS value
    int status_factor;          ///< column status_factor
    int publish_result;         ///< column publish_result
    int ext_result;             ///< column ext_result
    int column_12;              ///< priority
    int publish_success_count;  ///< column publish_success_count
    int publish_error_count;    ///< column publish_error_count
    int publish_out_count;      ///< column publish_out_count
    char* column_16;            ///< publish_ready_time, orders the publish queue
    char* column_17;            ///< publish_start_time
    char* column_18;            ///< takeout_time
    char* column_19;            ///< client_host, the host the job came from
    char* column_20;            ///< status_message, the publisher's last message
    int column_21;              ///< flg_publish_ready, 1 once description and files are stored
    int column_22;              ///< flg_registered_list
    int column_23;              ///< flg_delete, 1 once removed from the history
    int column_24;              ///< job_operation, the operation asked for (1..4)
    int column_25;              ///< flg_republished, 1 once published again
    int column_26;              ///< republish_source_id, the job this one republishes
    char* column_27;            ///< ext_info, the server's free text
    int process_time;           ///< column process_time
    int column_29;              ///< retry_count
    int column_30;              ///< ext_status
    char* publisher_login_name; ///< not a column: filled only by the detail lists
};

/**
 * A job held in memory: its description, its publish record and its two file
 * lists (DB_Job::GetDetail and the detail lists fill it). Every non-null text
 * field of the two records is a heap copy (new[]) owned by this object;
 * records handed to the setters are copied, never kept.
 * @objectthreads
 */
class QDAL_API CQlrJob {
public:
    /** An empty job: records zeroed, texts null, lists empty. */
    CQlrJob();
    /** Releases everything held. */
    ~CQlrJob();
    CQlrJob(CQlrJob const&) = delete;
    CQlrJob& operator=(CQlrJob const&) = delete;

    /** Releases everything held; the object is then as newly constructed. */
    void Reset();

    /** @return the description, owned by this object (its texts too). */
    ST_BASIC_JOB_INFO& GetBasicJob() { return basic_job; }
    /** @return the publish record, owned by this object (its texts too). */
    ST_PUBLISH_JOB_INFO& GetPublishJob() { return publish_job; }
    /** @return the disc image files, owned by this object. */
    CQlrListFile& GetDiskImageFileList() { return disk_image_files; }
    /** @return the label data files, owned by this object. */
    CQlrListFile& GetLabelDataFileList() { return label_data_files; }

    /**
     * Sets every field to 0 and every text field to null; nothing is released.
     * @param info the record; null is ignored.
     */
    static void InitBasicJobInfo(ST_BASIC_JOB_INFO* info);
    /**
     * Sets every field to 0 and every text field to null; nothing is released.
     * @param info the record; null is ignored.
     */
    static void InitPublishJobInfo(ST_PUBLISH_JOB_INFO* info);
    /**
     * Releases every text field (delete[]) and clears the record; only for
     * records whose texts were allocated with new[].
     * @param info the record; null is ignored.
     */
    static void FreeBasicJobInfo(ST_BASIC_JOB_INFO* info);
    /**
     * Releases every text field (delete[]) and clears the record; only for
     * records whose texts were allocated with new[].
     * @param info the record; null is ignored.
     */
    static void FreePublishJobInfo(ST_PUBLISH_JOB_INFO* info);

    /**
     * Replaces the description with a deep copy of `info`.
     * @param info the caller's record, read only (it stays the caller's).
     * @return false when a copy cannot be allocated; the description is then cleared.
     */
    bool SetBasicJob(ST_BASIC_JOB_INFO& info);
    /**
     * Replaces the publish record with a deep copy of `info`.
     * @param info the caller's record, read only (it stays the caller's).
     * @return false when a copy cannot be allocated; the record is then cleared.
     */
    bool SetPublishJob(ST_PUBLISH_JOB_INFO& info);

    /**
     * Appends a file to the disc image list.
     * @param path copied; null stays null.
     * @param seq_no its number in the list.
     * @return false, list unchanged, when a copy cannot be made.
     */
    bool AddDiskImageFile(char const* path, int seq_no);
    /**
     * Appends a file to the label data list.
     * @param path copied; null stays null.
     * @param seq_no its number in the list.
     * @return false, list unchanged, when a copy cannot be made.
     */
    bool AddLabelDataFile(char const* path, int seq_no);

private:
    ST_BASIC_JOB_INFO basic_job;
    ST_PUBLISH_JOB_INFO publish_job;
    CQlrListFile disk_image_files;
    CQlrListFile label_data_files;
};

#endif
