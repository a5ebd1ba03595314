// The forms that programs built against 1.0 and 1.1 bind to: the operations
// that took their input texts as char* (now char const*), declared here only
// so that a caller passing nullptr or a string literal meets one candidate,
// and the two names spelled wrongly then (now SetRegistrationFlag and
// GetReceivingJobList), still declared beside the new ones. Each forwards to
// the current form.

#include "quellor_dal.h"

namespace DB_Job {
QDAL_API int SetFileListFilePath(int publish_job_id, char* file_list_file_path);
QDAL_API int Commit(int publish_job_id, CQlrListFile& disk_image_files, CQlrListFile& label_files, long long spool_size,
    char* file_list_file_path);
QDAL_API int ConvertJobId(char* job_id, int& publish_job_id);
} // namespace DB_Job

namespace DB_User {
QDAL_API int GetUserIdFromLoginName(char* login_name, int& user_id);
QDAL_API int GetUserId(char* ad_login_name, int& user_id);
} // namespace DB_User

namespace DB_Log {
QDAL_API int Write(DAL_LOG_TYPE log_type, int event_id, int detail_id, int ext_id1, int ext_id2, char* ext_info);
} // namespace DB_Log

namespace DB_Status {
QDAL_API int SetStatusDump(int device_status_id, DAL_DEV_STATUS_DUMP_CON selector, unsigned char* data,
    unsigned long size);
} // namespace DB_Status

QDAL_API int DALChangeNulStrCode(unsigned char* data, unsigned long size, std::string& text);

// The casts pick the declared form: with both declared here, a char*
// argument would otherwise call the function itself.

int DB_Job::SetFileListFilePath(int publish_job_id, char* file_list_file_path)
{
    return SetFileListFilePath(publish_job_id, static_cast<char const*>(file_list_file_path));
}

int DB_Job::Commit(int publish_job_id, CQlrListFile& disk_image_files, CQlrListFile& label_files, long long spool_size,
    char* file_list_file_path)
{
    return Commit(publish_job_id, disk_image_files, label_files, spool_size,
        static_cast<char const*>(file_list_file_path));
}

int DB_Job::ConvertJobId(char* job_id, int& publish_job_id)
{
    return ConvertJobId(static_cast<char const*>(job_id), publish_job_id);
}

int DB_Job::SetRegistationFlag(int publish_job_id, bool registered)
{
    return SetRegistrationFlag(publish_job_id, registered);
}

int DB_Job::GetReceivngJobList(CIdList& list, int timeout_seconds)
{
    return GetReceivingJobList(list, timeout_seconds);
}

int DB_User::GetUserIdFromLoginName(char* login_name, int& user_id)
{
    return GetUserIdFromLoginName(static_cast<char const*>(login_name), user_id);
}

int DB_User::GetUserId(char* ad_login_name, int& user_id)
{
    return GetUserId(static_cast<char const*>(ad_login_name), user_id);
}

int DB_Log::Write(DAL_LOG_TYPE log_type, int event_id, int detail_id, int ext_id1, int ext_id2, char* ext_info)
{
    return Write(log_type, event_id, detail_id, ext_id1, ext_id2, static_cast<char const*>(ext_info));
}

int DB_Status::SetStatusDump(int device_status_id, DAL_DEV_STATUS_DUMP_CON selector, unsigned char* data,
    unsigned long size)
{
    return SetStatusDump(device_status_id, selector, static_cast<unsigned char const*>(data), size);
}

int DALChangeNulStrCode(unsigned char* data, unsigned long size, std::string& text)
{
    return DALChangeNulStrCode(static_cast<unsigned char const*>(data), size, text);
}
