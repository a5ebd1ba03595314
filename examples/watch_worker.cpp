// A worker that sleeps in DALWatchWait instead of polling: it takes the jobs
// of the publish queue as they arrive and marks them published.
//
// A real worker runs until it is stopped. To end on its own, this one also
// plays the program that submits: a second thread queues three jobs, one
// every 300 ms, and the worker stops once it has handled them (or after 20 s).
//
//   QUELLOR_DAL_MAIN='host=... dbname=quellor_db' ./watch_worker
#include <chrono>
#include <cstdio>
#include <thread>

#include <quellor_dal.h>

namespace {

// Queues one ready job, as the submitting program would.
bool Submit()
{
    int job = 0;
    if (DB_Job::Create(1, job) != DAL_OK)
        return false;
    char name[] = "example", job_id[] = "EX-1", title[] = "Example", size[] = "0", list_path[] = "/spool/example.lst",
         publisher[] = "operator", publication[] = "1";
    ST_SET_JOB_INFO info{};
    info.job_name = name;
    info.job_id = job_id;
    info.title = title;
    info.write_data_size = size;
    info.file_list_file_path = list_path;
    info.publisher_name = publisher;
    info.publication_id = publication;
    info.publish_count = 1;
    CQlrListFile images, labels; // a job without files, for the example
    return DB_Job::SetInfo(job, info) == DAL_OK && DB_Job::Commit(job, images, labels, 0, list_path) == DAL_OK;
}

void Fail(char const* what)
{
    DAL_ERROR_INFO info;
    std::fprintf(stderr, "watch_worker: %s: %s\n", what, DALGetLastError(info) ? info.message.c_str() : "failed");
}

} // namespace

int main()
{
    // Open the watch first: every job queued after this is seen.
    DAL_WATCH* watch = nullptr;
    if (DALWatchOpen(0, DAL_WATCH_JOBS, &watch) != DAL_OK) {
        Fail("DALWatchOpen");
        return 1;
    }
    std::thread submitter([] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (!Submit())
                Fail("queueing a job");
        }
    });

    int handled = 0;
    auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (handled < 3 && std::chrono::steady_clock::now() < give_up) {
        // Read the queue before each wait: what arrived meanwhile is read here.
        CIdList queued;
        int result = DB_Job::GetList(queued, DAL_JOB_CON_QUEUED);
        if (result != DAL_OK && result != DAL_NO_DATA) {
            Fail("DB_Job::GetList");
            break;
        }
        for (int i = 0; i < queued.GetCount(); ++i) {
            int const job = queued.Get(i);
            if (DB_Job::SetStatus(job, DAL_JOB_STATUS_FINISHED) == DAL_OK) {
                std::printf("published job %d\n", job);
                ++handled;
            }
        }
        if (handled >= 3)
            break;
        // Sleep until a job changes (no polling): at most 5 s per wait.
        unsigned int changed = 0;
        result = DALWatchWait(watch, 5000, &changed);
        if (result == DAL_OK && (changed & DAL_WATCH_REOPENED) != 0)
            std::printf("the connection was reopened; reading the queue again\n");
        else if (result == DAL_ERR_CONNECT)
            std::this_thread::sleep_for(std::chrono::seconds(1)); // the server is away
    }
    submitter.join();
    DALWatchClose(watch);
    std::printf("handled %d jobs\n", handled);
    return handled == 3 ? 0 : 1;
}
