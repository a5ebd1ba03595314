// Compiled only (with -Wall -Wextra -Werror -pedantic): every operation that
// takes a text accepts a string literal, and nullptr where a text may be
// null picks one function. Nothing here runs.
#include <quellor_dal.h>

#include <string>

// Compiling is the whole check. A string literal is const, so a parameter declared as plain char*
// would draw a diagnostic, which -Werror turns into an error. Results are added to sum, bools as 1
// or 0, and sum is returned, so no call's value is ignored.
int PassLiterals(CDALSession& session, CQlrListFile& files)
{
    int sum = 0;
    int id = 0;
    std::string text;

    sum += session.Open("dbname=quellor_db") ? 1 : 0;
    sum += session.Exec("SELECT 1;") ? 1 : 0;
    sum += session.ExecSelect("SELECT 1;", id);
    sum += session.ExecInsert("INSERT INTO t VALUES (1);");
    sum += session.ExecUpdate("UPDATE t SET a=1;");
    sum += session.ExecDelete("DELETE FROM t;");
    // The caller owns the returned array and frees it with delete[].
    char* escaped = session.EscapeString("it's");
    delete[] escaped;
    sum += DALOpenSession(0, session);

    sum += DALJobUpdate("UPDATE publish_job SET priority=1;");
    sum += DALJobAddFile(session, nullptr, "disk_image_file", "file_path", files, 1);
    sum += DB_Job::SetFileListFilePath(1, "/spool/1/list.txt");
    sum += DB_Job::SetFileListFilePath(1, nullptr);
    // The same list stands in both file positions; only the types matter here.
    sum += DB_Job::Commit(1, files, files, 0, "/spool/1/list.txt");
    sum += DB_Job::Commit(1, files, files, 0, nullptr);
    sum += DB_Job::ConvertJobId("JOB-1", id);
    sum += DB_Job::ConvertJobId(nullptr, id);
    // The wide and the UTF-8 form have separate names. As overloads of one name they would make
    // nullptr ambiguous, since it converts equally well to either pointer type.
    sum += DB_Job::SetPublishReadyTime(1, L"now()");
    sum += DB_Job::SetPublishReadyTime(1, nullptr);
    sum += DB_Job::SetPublishReadyTimeUtf8(1, "now() + interval '5 minutes'");
    sum += DB_Job::SetPublishReadyTimeUtf8(1, nullptr);
    sum += DB_Job::SetRegistrationFlag(1, true);
    CIdList ids;
    sum += DB_Job::GetReceivingJobList(ids, 60);

    // The braces leave no member indeterminate. The assignments below compile under these flags
    // only while the members do not point to writable char.
    ST_SET_JOB_INFO info{};
    info.job_name = "weekly backup";
    info.job_id = "JOB-1";
    info.title = "Backup";
    info.write_data_size = "650";
    info.file_list_file_path = "/spool/1/list.txt";
    info.publication_id = "1";
    info.publisher_name = "operator";
    sum += DB_Job::SetInfo(1, info);

    CQlrJob job;
    sum += job.AddDiskImageFile("/spool/1/image.iso", 1) ? 1 : 0;
    sum += job.AddLabelDataFile("/spool/1/label.png", 1) ? 1 : 0;
    sum += files.Add("/spool/1/image.iso", 1) ? 1 : 0;

    sum += DB_User::GetUserIdFromLoginName("operator", id);
    sum += DB_User::GetUserIdFromLoginName(nullptr, id);
    sum += DB_User::GetUserId("DOMAIN\\operator", id);
    sum += DB_User::GetUserId(nullptr, id);
    DAL_LOGIN_RESULT login = DAL_LOGIN_RESULT_OK;
    sum += DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, "operator", "publish", 1, id, login);

    // An int does not convert to an enum by itself, hence the cast.
    sum += DB_Log::Write(DAL_LOG_TYPE(1), 100, 0, 0, 0, "cover opened");
    sum += DB_Log::Write(DAL_LOG_TYPE(1), 100, 0, 0, 0, nullptr);

    // The third argument selects the version: text is a std::string, id an int. The null in last
    // place must not make either call ambiguous.
    sum += DB_Setting::Get("OPERATOR_PANEL", "LED_BUSY", text, nullptr);
    sum += DB_Setting::Get("OPERATOR_PANEL", "LED_BUSY", id, nullptr);
    sum += DB_Setting::Set("OPERATOR_PANEL", "LED_BUSY", "1", nullptr);
    sum += DB_Setting::Set("OPERATOR_PANEL", "LED_BUSY", "1", "2024-05-01 12:30:05");
    // The value may be a number as well as a literal, again with a null time.
    sum += DB_Setting::Set("OPERATOR_PANEL", "LED_BUSY", 1, nullptr);
    CQlrListSetting settings;
    sum += settings.Add("OPERATOR_PANEL", "LED_BUSY", "1", nullptr) ? 1 : 0;
    ST_PANEL_SECTION_VALUES panel{};
    sum += DB_Setting::GetPanelSectionValues("OPERATOR_PANEL", &panel);
    sum += DALSettingUpdate(session, "OPERATOR_PANEL", "LED_BUSY", "1", nullptr);

    unsigned char const dump[] = {1, 2, 3};
    // Here sizeof gives 3, the element count, because dump is an array in this scope; for a
    // pointer it would give the pointer's size.
    sum += DB_Status::SetStatusDump(1, DAL_DEV_STATUS_DUMP_CON_ASB, dump, sizeof dump);
    sum += DALChangeNulStrCode(dump, sizeof dump, text);
    unsigned long length = 0;
    unsigned char buffer[4];
    sum += DALRestoreNulStrCode("001002003", buffer, sizeof buffer, &length);

    CLcdScreen screen;
    sum += screen.SetData("READY", "insert discs", 0, 0, 0) ? 1 : 0;

    sum += DALGetConnectionInfo(0, text, text);
    // Taking the first character uses both name functions in the sum and requires that their
    // results can be indexed as text.
    return sum + static_cast<int>(DALResultName(DAL_OK)[0]) + static_cast<int>(DALVersion()[0]);
}
