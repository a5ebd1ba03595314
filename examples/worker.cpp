// A publishing worker: takes the next queued job and moves it through its
// states (publishing, discs written and counted, waiting for take-out,
// finished), until the queue is empty.
//
//   worker
//
// It turns on the two settings a long-running server program wants:
//   QUELLOR_DAL_POOL=4      keep up to 4 idle connections for the next calls
//   QUELLOR_DAL_TIMEOUT=10  no call takes longer than 10 seconds
// (set here when the environment does not; a server would set them in its
// environment or in /etc/quellor/dal.conf as pool = 4 and timeout = 10).
//
// So that the run has something to do, it first queues two jobs as a client
// would. A real server runs one worker per robot: GetList and SetStatus are
// separate calls, so two workers could take the same job.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <quellor_dal.h>

namespace {

// True on DAL_OK; otherwise prints the failure report and returns false.
bool Ok(int result, char const* what)
{
    if (result == DAL_OK)
        return true;
    DAL_ERROR_INFO info;
    if (DALGetLastError(info))
        std::fprintf(stderr, "%s: %s: %s\n", what, DALResultName(info.result), info.message.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", what, DALResultName(result));
    return false;
}

// A client's side: a job with its description and one disc image, queued.
bool QueueJob(int publisher_id, char const* name, int copies)
{
    int job = 0;
    if (!Ok(DB_Job::Create(publisher_id, job), "creating a job"))
        return false;
    std::string const dir = "/srv/quellor/spool/job-" + std::to_string(job);
    std::string const list_path = dir + "/files.lst";
    ST_SET_JOB_INFO info{};
    info.job_name = name;
    info.job_id = "";
    info.title = name;
    info.write_data_size = "0.7 GB";
    info.file_list_file_path = list_path.c_str();
    info.publication_id = "";
    info.publisher_name = "operator";
    info.publish_count = copies;
    info.load_stacker = 1;
    info.eject_stacker = 2;
    if (!Ok(DB_Job::SetInfo(job, info), "describing the job"))
        return false;
    CQlrListFile images, labels;
    if (!images.Add((dir + "/disc.iso").c_str(), 1))
        return false;
    // Commit stores the files and marks the job ready: it is queued now.
    if (!Ok(DB_Job::Commit(job, images, labels, 700000000LL, list_path.c_str()), "committing the job"))
        return false;
    std::printf("queued job %d \"%s\", %d copies\n", job, name, copies);
    return true;
}

// The worker's side: one job from queued to finished.
bool PublishJob(int job)
{
    CQlrJob detail;
    if (!Ok(DB_Job::GetDetail(job, detail), "reading the job"))
        return false;
    int const copies = detail.GetPublishJob().publish_count;
    char const* name = detail.GetBasicJob().job_name; // null when the job has no description
    std::printf("job %d: publishing %d copies of \"%s\"\n", job, copies, name != nullptr ? name : "");

    if (!Ok(DB_Job::SetStatus(job, DAL_JOB_STATUS_PUBLISHING), "starting the job"))
        return false;
    for (int copy = 0; copy < copies; ++copy) {
        // A disc enters the robot, is written and printed, and lands in
        // stacker 2.
        ST_DISK_INFO disc{};
        if (!Ok(DB_Disk::Create(job, disc), "recording a disc"))
            return false;
        disc.pos_1 = DAL_DISK_POS1_STACKER2;
        disc.pos_2 = disc.seq_no;
        if (!Ok(DB_Disk::Set(disc), "moving the disc") ||
            !Ok(DB_Job::IncrementDiskCount(job, DAL_INC_DISK_TYPE_SUCCESS), "counting the disc"))
            return false;
    }
    if (!Ok(DB_Job::SetResult(job, 0, 0), "recording the result") ||
        !Ok(DB_Job::SetStatus(job, DAL_JOB_STATUS_WAIT_FOR_TAKEOUT), "ending the job"))
        return false;
    std::printf("job %d: %d discs wait to be taken out\n", job, copies);

    // The operator takes the discs out: count them, clear the stackers,
    // and the job enters the history.
    if (!Ok(DB_Disk::TakeOutStackerDisk(), "counting the discs taken out") ||
        !Ok(DB_Disk::DeleteStackerDisk(), "clearing the stackers") ||
        !Ok(DB_Job::SetTakeOutResult(job, DAL_JOB_STATUS_FINISHED, 0), "finishing the job"))
        return false;
    std::printf("job %d: finished\n", job);
    return true;
}

} // namespace

int main()
{
    setenv("QUELLOR_DAL_POOL", "4", 0);
    setenv("QUELLOR_DAL_TIMEOUT", "10", 0);

    int publisher_id = 0;
    if (!Ok(DB_User::GetUserIdFromLoginName("operator", publisher_id), "finding the publisher"))
        return 1;
    if (!QueueJob(publisher_id, "Annual report", 2) || !QueueJob(publisher_id, "Product catalogue", 1))
        return 1;

    int done = 0;
    for (;;) {
        // The queue in publishing order (by ready time). DAL_NO_DATA: empty.
        CIdList queue;
        int const result = DB_Job::GetList(queue, DAL_JOB_CON_QUEUED);
        if (result == DAL_NO_DATA)
            break;
        if (!Ok(result, "reading the queue") || !PublishJob(queue.Get(0)))
            return 1;
        ++done;
    }
    std::printf("the queue is empty; %d jobs published\n", done);

    // Before a fork, or when done: close the idle connections (they are also
    // closed at exit).
    DALCloseIdleConnections();
    return done == 2 ? 0 : 1;
}
