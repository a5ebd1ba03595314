// Your first program with quellor-dal: log a user in, list the jobs that are
// queued or being published, and say why a call failed.
//
//   first_program [LOGIN_NAME] < password-file
//
// The login name defaults to "operator"; the password is the first line of
// standard input (never a command-line argument, which other users of the
// machine can see). The connection string comes from QUELLOR_DAL_MAIN, the
// configuration file or the built-in default, as for every program.
//
// Build it against the installed packages with either of
//   g++ -std=c++17 first_program.cpp $(pkg-config --cflags --libs quellor_dal)
//   cmake (find_package(quellor_dal) and quellor_dal::quellor_dal, see CMakeLists.txt)
#include <cstdio>
#include <iostream>
#include <string>

#include <quellor_dal.h>

namespace {

// Prints why the calling thread's last call failed. Every call that returns
// anything but DAL_OK or DAL_NO_DATA leaves such a report; it never holds a
// password.
void PrintFailure(char const* what, int result)
{
    DAL_ERROR_INFO info;
    if (!DALGetLastError(info)) {
        std::fprintf(stderr, "%s: %s\n", what, DALResultName(result));
        return;
    }
    std::fprintf(stderr, "%s: %s in %s: %s", what, DALResultName(info.result), info.operation.c_str(),
        info.message.c_str());
    if (!info.sqlstate.empty())
        std::fprintf(stderr, " [%s]", info.sqlstate.c_str());
    std::fprintf(stderr, "\n");
    if (!info.detail.empty())
        std::fprintf(stderr, "  detail: %s\n", info.detail.c_str());
    if (!info.hint.empty())
        std::fprintf(stderr, "  hint: %s\n", info.hint.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    char const* login_name = argc > 1 ? argv[1] : "operator";
    std::string password;
    std::getline(std::cin, password);

    // 1. Log in. The result code says whether the call worked; `outcome`
    //    says whether the login was accepted.
    int user_id = 0;
    DAL_LOGIN_RESULT outcome = DAL_LOGIN_RESULT_DENIED1;
    int result = DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, login_name, password.c_str(), 0, user_id, outcome);
    if (result != DAL_OK) {
        PrintFailure("login", result);
        return 1;
    }
    if (outcome != DAL_LOGIN_RESULT_OK && outcome != DAL_LOGIN_RESULT_OK_OTHER) {
        std::printf("login of %s refused (DAL_LOGIN_RESULT %d)\n", login_name, static_cast<int>(outcome));
        return 1;
    }
    std::printf("%s logged in as user %d\n", login_name, user_id);

    // 2. The queue: jobs that wait or are being published. The list owns its
    //    elements; DAL_NO_DATA means nothing matched.
    CQlrListJob jobs;
    result = DB_Job::GetDetailList(jobs, DAL_JOB_CON_BUSY);
    if (result == DAL_NO_DATA) {
        std::printf("the queue is empty\n");
    } else if (result != DAL_OK) {
        PrintFailure("listing the queue", result);
        return 1;
    } else {
        for (int i = 0; i < jobs.GetCount(); ++i) {
            CQlrJob* job = jobs.Get(i);
            ST_PUBLISH_JOB_INFO& run = job->GetPublishJob();
            char const* name = job->GetBasicJob().job_name;
            std::printf("job %d  status %d  %s  (by %s)\n", run.publish_job_id, run.publish_status,
                name != nullptr ? name : "", run.publisher_login_name != nullptr ? run.publisher_login_name : "");
        }
    }

    // 3. A call that fails on purpose: the detail list does not take the
    //    QUEUED selector (DB_Job::GetList does). The report names the
    //    argument and what is accepted.
    result = DB_Job::GetDetailList(jobs, DAL_JOB_CON_QUEUED);
    if (result != DAL_OK)
        PrintFailure("a call that fails on purpose", result);
    return result == DAL_ERR_PARAM ? 0 : 1;
}
