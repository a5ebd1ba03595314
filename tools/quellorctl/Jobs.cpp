// quellorctl jobs, job show, job delete, job find.
#include <iostream>
#include <map>
#include <mutex>

#include "Fields.h"
#include "Names.h"
#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

// Login names by user id, read once per run (login names do not change).
std::string PublisherName(int user_id)
{
    // The lock guards the map and is not held while the database is read. Two threads may
    // therefore look up the same new id at once; both then store an answer for it, and the later
    // one stays.
    static std::mutex lock;
    static std::map<int, std::string> names;
    {
        std::lock_guard<std::mutex> hold(lock);
        auto found = names.find(user_id);
        if (found != names.end())
            return found->second;
    }
    std::string name;
    int const result = DB_User::GetLoginName(user_id, name);
    if (result != DAL_OK)
        name = user_id ? "user " + std::to_string(user_id) : "";
    // A failure to read is not remembered: the next call tries again.
    if (result == DAL_OK || result == DAL_NO_DATA) {
        // A user that does not exist is remembered as well, under the "user 7" text, and is not
        // looked up again while the process runs.
        std::lock_guard<std::mutex> hold(lock);
        names[user_id] = name;
    }
    return name;
}

// One row of the jobs list, for the JSON answer and for the table alike. PrintJobTable reads these
// keys back by name and type, so a key renamed or changed here must be changed there too. Filling
// the publisher may cost a database read the first time an id is seen.
json JobSummary(CQlrJob& job)
{
    ST_PUBLISH_JOB_INFO& p = job.GetPublishJob();
    ST_BASIC_JOB_INFO& b = job.GetBasicJob();
    json row;
    row["publish_job_id"] = p.publish_job_id;
    row["status"] = p.publish_status;
    // The name depends on column_21 as well as on the status number, so the two must be passed
    // together wherever a status is named.
    row["status_name"] = JobStatusName(p.publish_status, p.column_21);
    row["ready"] = p.column_21 != 0;
    row["job_name"] = TextJson(b.job_name);
    row["job_id"] = TextJson(b.job_id);
    row["publisher_id"] = p.publisher_id;
    row["publisher"] = PublisherName(p.publisher_id);
    row["publish_count"] = p.publish_count;
    row["success_count"] = p.publish_success_count;
    row["error_count"] = p.publish_error_count;
    row["out_count"] = p.publish_out_count;
    row["create_time"] = TimeJson(p.create_time);
    row["publish_ready_time"] = TimeJson(p.column_16);
    row["published_time"] = TimeJson(p.published_time);
    row["update_time"] = TimeJson(p.update_time);
    return row;
}

// An older_than of -1 means the option was not given. 0 is a valid age, which is why the code
// tests for 0 or more and not for nonzero.
struct JobsOptions {
    std::string queue = "all";
    bool counts = false;
    int older_than = -1;
    bool json = false;
    PageOptions page;
    WatchOptions watch;
};

int RunCounts(bool as_json)
{
    json out;
    Outcome const outcome = JobCountsJson(out);
    if (!outcome.Ok())
        return Report(outcome);
    if (as_json) {
        PrintJson(out);
        return kExitOk;
    }
    Table table({"GROUP", "JOBS>"});
    // JobCountsJson fills its keys from this same table, so each key looked up here is present.
    for (auto const& g : names::kHistoryGroup)
        table.Add({g.words, std::to_string(out[g.key].get<unsigned long>())});
    table.Print();
    return kExitOk;
}

// The ids of a queue's jobs (or of the jobs received more than
// `older_than` seconds ago, when that is 0 or more); DAL_NO_DATA is an
// empty list. With `limit` 1 or more a queue gives a page: at most `limit`
// jobs after the job `after`, in the queue's order.
Outcome QueueIds(std::string const& queue, int older_than, std::vector<int>& list, std::string& what, int after,
    int limit)
{
    CIdList ids;
    int result;
    // An age overrides the queue, and neither `after` nor `limit` is used on this path: the list
    // comes whole.
    if (older_than >= 0) {
        result = DB_Job::GetReceivngJobList(ids, older_than);
        what = "jobs received more than " + std::to_string(older_than) + " seconds ago";
    } else {
        // -1 marks a name that no queue has, which works as long as the real conditions are 0 or
        // more. Such a name ends in DAL_ERR_PARAM without a call to the database.
        int condition = -1;
        for (auto const& q : QueueNames())
            if (queue == q.name)
                condition = q.condition;
        what = "jobs in queue " + queue;
        if (condition < 0)
            return Outcome{DAL_ERR_PARAM, "listing the " + what, "no queue " + queue, Reason()};
        if (condition == DAL_JOB_CON_BUSY) {
            // The busy queue exists only as a detail list.
            CQlrListJob jobs;
            result = limit > 0 ? DB_Job::GetDetailListPage(jobs, DAL_JOB_CON_BUSY, after, limit)
                               : DB_Job::GetDetailList(jobs, DAL_JOB_CON_BUSY);
            // Only the ids are kept, so the busy queue goes on like the others. They reach the
            // caller only if the result, tested below, is DAL_OK.
            for (int i = 0; i < jobs.GetCount(); ++i)
                ids.AddTail(jobs.Get(i)->GetPublishJob().publish_job_id);
        } else if (limit > 0) {
            result = DB_Job::GetListPage(ids, static_cast<DAL_JOB_CON>(condition), after, limit);
        } else {
            result = DB_Job::GetList(ids, static_cast<DAL_JOB_CON>(condition));
        }
    }
    // Cleared before the result is tested, so that a failure does not leave the caller with ids
    // from an earlier call.
    list.clear();
    if (result != DAL_OK && result != DAL_NO_DATA)
        return Failed(result, "listing the " + what);
    for (int i = 0; result == DAL_OK && i < ids.GetCount(); ++i)
        list.push_back(ids.Get(i));
    return Outcome();
}

// Gets the ids first and then has PrintJobTable read the jobs one by one. --counts answers a
// different question and leaves before any of this.
int RunJobs(JobsOptions const& options)
{
    if (options.counts)
        return RunCounts(options.json);
    std::vector<int> list;
    std::string what;
    int after = 0;
    // With an age given, --after is not even parsed and `after` stays 0, since that list has no
    // pages.
    if (options.older_than < 0 && !AfterNumbers(options.page, 1, &after)) {
        Error("--after must be a publish job id (not '" + options.page.after + "')");
        return kExitUsage;
    }
    // A page, and one job more to tell whether more follow.
    Outcome const outcome = QueueIds(options.queue, options.older_than, list, what, after, options.page.limit + 1);
    if (!outcome.Ok())
        return Report(outcome);
    // An empty list is an answer like any other.
    if (list.empty()) {
        if (options.json)
            PrintJson(json::array());
        else
            std::cout << "no " << what << "\n";
        return kExitOk;
    }
    // With a limit of 100, 101 ids mean more follow and the last is cut off; 100 ids are the end.
    // A list chosen by age is never cut, however long it is.
    bool const more = options.older_than < 0 && static_cast<int>(list.size()) > options.page.limit;
    if (more)
        list.resize(static_cast<size_t>(options.page.limit));
    int const status = PrintJobTable(list, options.json, nullptr);
    // The next page starts after the last id of this page, even if that job was deleted before its
    // row could be read and so is not in the table.
    if (status == kExitOk && more)
        NoteMore(options.page, "jobs", std::to_string(list.back()));
    return status;
}

// The answer of `job show --json`.
json JobShowJson(int id, CQlrJob& job, std::string const& log_name, Fields const& publish, Fields const& basic)
{
    ST_PUBLISH_JOB_INFO& p = job.GetPublishJob();
    // Gives an array for any file list, empty when the job has no such files, so "disc_images" and
    // "labels" are never null.
    auto files = [](CQlrListFile& list) {
        json out = json::array();
        for (int i = 0; i < list.GetCount(); ++i) {
            ST_FILE_INFO* f = list.Get(i);
            out.push_back({{"seq_no", f->seq_no}, {"path", Text(f->file_path)}});
        }
        return out;
    };
    json out;
    out["publish_job_id"] = id;
    out["status_name"] = JobStatusName(p.publish_status, p.column_21);
    out["publisher"] = PublisherName(p.publisher_id);
    out["log_name"] = log_name;
    // Works on a copy because the caller still prints its own list. If the status there is already
    // text, NameField adds nothing. If the caller has already added the name for JSON, it is
    // inserted a second time, and FieldsJson folds the two equal entries into one key.
    Fields named = publish;
    NameField(named, "publish_status", JobStatusName(p.publish_status, p.column_21), true);
    out["publish_job"] = FieldsJson(named);
    // A basic_job_id of 0 means that no description is registered yet, which is told as null and
    // not as an object of empty fields.
    out["basic_job"] = p.basic_job_id ? FieldsJson(basic) : json(nullptr);
    out["disc_images"] = files(job.GetDiskImageFileList());
    out["labels"] = files(job.GetLabelDataFileList());
    return out;
}

// ---------------------------------------------------------------------------

// A job whole and its name for the log (empty when it has none).
Outcome ReadJob(int id, CQlrJob& job, std::string& log_name)
{
    int result = DB_Job::GetDetail(id, job);
    if (result != DAL_OK)
        return Failed(result, "reading job " + std::to_string(id), "no job " + std::to_string(id));
    // The name is optional: its result is not tested, and a job without one is still shown.
    DB_Job::GetJobNameForLog(id, log_name);
    return Outcome();
}

int RunJobShow(int id, bool as_json)
{
    CQlrJob job;
    std::string log_name;
    Outcome const outcome = ReadJob(id, job, log_name);
    if (!outcome.Ok())
        return Report(outcome);

    ST_PUBLISH_JOB_INFO& p = job.GetPublishJob();
    Fields publish = PublishJobFields(p);
    // For people this turns the number in `publish` into number and name together, so the raw
    // status has to be taken from `p` from here on.
    NameField(publish, "publish_status", JobStatusName(p.publish_status, p.column_21), as_json);
    Fields basic = BasicJobFields(job.GetBasicJob());
    // Built for the text output too, because the tables of images and labels below are filled from
    // it.
    json out = JobShowJson(id, job, log_name, publish, basic);
    if (as_json) {
        PrintJson(out);
        return kExitOk;
    }
    // These refer into `out`, which must stay alive and unchanged until the tables are printed.
    json const& images = out["disc_images"];
    json const& labels = out["labels"];
    std::cout << "Job " << id << ": " << (log_name.empty() ? "(no name)" : log_name) << ", status "
              << Numbered(p.publish_status, JobStatusName(p.publish_status, p.column_21)) << ", submitted by "
              << PublisherName(p.publisher_id) << "\n";
    Heading("Publish job");
    PrintFields(publish);
    if (p.basic_job_id) {
        Heading("Description (basic job " + std::to_string(p.basic_job_id) + ")");
        PrintFields(basic);
    } else {
        std::cout << "\nNo description registered yet.\n";
    }
    // The pairs hold pointers, so the two sections share one loop without copying the arrays.
    for (auto const& part : {std::make_pair("Disc images", &images), std::make_pair("Label files", &labels)}) {
        Heading(part.first);
        if (part.second->empty()) {
            std::cout << "  none\n";
            continue;
        }
        Table table({"SEQ>", "PATH"});
        for (auto const& f : *part.second)
            table.Add({std::to_string(f["seq_no"].get<int>()), f["path"].get<std::string>()});
        table.Print("  ");
    }
    return kExitOk;
}

// The two spellings have separate flags so that RunJobDelete can tell when the old one was used;
// it treats them alike after that.
struct DeleteOptions {
    int id = 0;
    bool keep_job = false; // --keep-job, or its old name --discard-files
    bool old_name = false;
    bool yes = false;
};

// Reads the job, asks unless --yes was given, and only then changes anything. With `discard` the
// job row stays and its file rows go; without it the whole job goes.
int RunJobDelete(DeleteOptions const& o)
{
    std::string const what = std::to_string(o.id);
    bool const discard = o.keep_job || o.old_name;
    if (o.old_name)
        Note("--discard-files is now called --keep-job; the old name goes in the next release");
    // The job is read first: to say what would go, and so that a missing
    // job is told as such before anything is asked.
    CQlrJob job;
    int result = DB_Job::GetDetail(o.id, job);
    if (result != DAL_OK)
        return Report(result, Db::Main, "reading job " + what, "no job " + what);
    if (!o.yes) {
        ST_PUBLISH_JOB_INFO& p = job.GetPublishJob();
        std::string const name = Text(job.GetBasicJob().job_name);
        std::string const question = discard ? "Drop the file rows of job " + what +
                (name.empty() ? "" : " \"" + name + "\"") + " and mark its description deleted (the job stays)?"
                                             : "Delete job " + what + (name.empty() ? "" : " \"" + name + "\"") +
                ", status " + Numbered(p.publish_status, JobStatusName(p.publish_status, p.column_21)) +
                ", with its description and files?";
        bool asked = false;
        bool const agreed = Confirm(question, asked);
        // `asked` has to be tested before `agreed`: with no terminal nobody answered, and that is
        // a usage error, not a no.
        if (!asked) {
            Error("job delete asks before it changes anything, and there is no terminal to ask on; "
                  "give --yes to go ahead");
            return kExitUsage;
        }
        if (!agreed) {
            Error("nothing changed: job " + what + " is as it was");
            // The help footer promises exit status 1 when the answer is no, so this status and
            // that text must stay in step.
            return kExitNotFound;
        }
    }
    result = discard ? DB_Job::SetDeleteFlag(o.id) : DB_Job::Delete(o.id);
    // The job was there when it was read, but it may have gone while the question waited for an
    // answer, so a missing job gets its own message here too.
    if (result != DAL_OK)
        return Report(result, Db::Main, (discard ? "dropping the file rows of job " : "deleting job ") + what,
            "no job " + what);
    if (discard)
        std::cout << "dropped the file rows of job " << o.id << "; the job stays, its description is marked deleted\n";
    else
        std::cout << "deleted job " << o.id << " (with its description and files unless another job uses them)\n";
    return kExitOk;
}

// The text is taken by value because &job_id[0] then gives a writable, null-terminated buffer of
// this function's own, leaving the caller's string alone.
int RunJobFind(std::string job_id, bool as_json)
{
    int id = 0;
    int result = DB_Job::ConvertJobId(&job_id[0], id);
    if (result != DAL_OK)
        return Report(result, Db::Main, "looking up job id " + job_id, "no job has the job id " + job_id);
    if (as_json)
        PrintJson({{"job_id", job_id}, {"publish_job_id", id}});
    else
        std::cout << id << '\n';
    return kExitOk;
}

} // namespace

// Reads the jobs one at a time and keeps the order of the ids. A job that has vanished is left
// out, so there may be fewer rows than ids. Any other failure drops the rows read so far and
// leaves `out` as it was.
Outcome JobRowsJson(std::vector<int> const& ids, json& out)
{
    json rows = json::array();
    for (int id : ids) {
        CQlrJob job;
        int result = DB_Job::GetDetail(id, job);
        if (result == DAL_NO_DATA)
            continue; // removed since it was listed
        if (result != DAL_OK)
            return Failed(result, "reading job " + std::to_string(id));
        rows.push_back(JobSummary(job));
    }
    out = std::move(rows);
    return Outcome();
}

// All or nothing: `out` is set only when every group has been counted. The groups are counted by
// separate calls, so a job that changes group in between may be counted twice or not at all.
Outcome JobCountsJson(json& out)
{
    json counts = json::object();
    for (auto const& g : names::kHistoryGroup) {
        unsigned long count = 0;
        // The table holds the condition as a plain value, so each entry must be a valid
        // DAL_JOB_HISTORY_CON.
        int result = DB_Job::GetJobHistoryCount(count, static_cast<DAL_JOB_HISTORY_CON>(g.value));
        if (result != DAL_OK)
            return Failed(result, std::string("counting the jobs ") + g.words);
        counts[g.key] = count;
    }
    out = std::move(counts);
    return Outcome();
}

Outcome JobListJson(std::string const& queue, json& out)
{
    std::vector<int> ids;
    std::string what;
    // -1 means no selection by age, and a limit of 0 means no paging, so the whole queue is
    // listed.
    Outcome const listed = QueueIds(queue, -1, ids, what, 0, 0);
    return listed.Ok() ? JobRowsJson(ids, out) : listed;
}

// Gives the same object as `job show --json`, through the same ReadJob and JobShowJson, but hands
// a failure back instead of printing it.
Outcome JobJson(int id, json& out)
{
    CQlrJob job;
    std::string log_name;
    Outcome const outcome = ReadJob(id, job, log_name);
    if (!outcome.Ok())
        return outcome;
    ST_PUBLISH_JOB_INFO& p = job.GetPublishJob();
    Fields publish = PublishJobFields(p);
    NameField(publish, "publish_status", JobStatusName(p.publish_status, p.column_21), true);
    out = JobShowJson(id, job, log_name, publish, BasicJobFields(job.GetBasicJob()));
    return Outcome();
}

// With `out` given, the rows go there and nothing is printed on success, whatever as_json says. A
// failure is reported here in either case, and `out` then keeps its old value.
int PrintJobTable(std::vector<int> const& ids, bool as_json, json* out)
{
    json rows;
    Outcome const outcome = JobRowsJson(ids, rows);
    if (!outcome.Ok())
        return Report(outcome);
    if (out) {
        *out = rows;
        return kExitOk;
    }
    if (as_json) {
        PrintJson(rows);
        return kExitOk;
    }
    // The text and time values may be null, and get<std::string>() would throw on that; such a
    // cell is left empty.
    auto cell = [](json const& value) { return value.is_string() ? value.get<std::string>() : std::string(); };
    Table table({"ID>", "STATUS", "NAME", "JOB ID", "PUBLISHER", "COPIES>", "OK>", "FAILED>", "OUT>", "UPDATED"});
    for (auto const& r : rows)
        table.Add({std::to_string(r["publish_job_id"].get<int>()), Numbered(r["status"], cell(r["status_name"])),
            cell(r["job_name"]), cell(r["job_id"]), cell(r["publisher"]), std::to_string(r["publish_count"].get<int>()),
            std::to_string(r["success_count"].get<int>()), std::to_string(r["error_count"].get<int>()),
            std::to_string(r["out_count"].get<int>()), ShortTime(cell(r["update_time"]))});
    table.Print();
    return kExitOk;
}

void AddJobCommands(CLI::App& app, Runner& run)
{
    auto options = std::make_shared<JobsOptions>();
    CLI::App* jobs = app.add_subcommand("jobs", "List the jobs of a queue");
    std::string queues;
    std::vector<std::string> names;
    for (auto const& q : QueueNames()) {
        names.push_back(q.name);
        // Pads the names to 20 columns: a three-letter name gets 17 spaces. A queue name must not
        // be longer than 20 characters, because the subtraction is unsigned and would wrap to a
        // huge count.
        queues += std::string("\n  ") + q.name + std::string(20 - std::string(q.name).size(), ' ') + q.meaning;
    }
    // The parser refuses an unknown queue here. QueueIds still tests the name, since JobListJson
    // reaches it without going through the parser.
    jobs->add_option("--queue", options->queue, "The queue to list (default all)")->check(OneOf(names, "queue"));
    CLI::Option* queue = jobs->get_option("--queue");
    CLI::Option* counts = jobs->add_flag("--counts", options->counts, "Count the jobs of the four groups instead");
    CLI::Option* older = jobs->add_option("--receiving-older-than", options->older_than,
                                 "Jobs still being received whose last change is more than SECONDS ago")
                             ->check(NonNegative());
    // Each of the three selects what is listed: one at a time.
    counts->excludes(queue)->excludes(older);
    queue->excludes(older);
    AddPageOptions(*jobs, options->page, "Only the jobs after the job with this id, in the queue's order");
    jobs->add_flag("--json", options->json, "Print JSON");
    jobs->footer("Queues:" + queues);
    AddWatchOptions(jobs, options->watch, "the list", DAL_WATCH_JOBS);
    jobs->callback([options, &run] {
        run = [options] { return Watched(options->watch, false, [options] { return RunJobs(*options); }); };
    });

    CLI::App* job = app.add_subcommand("job", "Show, find or delete one job");
    job->require_subcommand(1);

    // The parser keeps references to these values and writes them after this function has
    // returned, so they live on the heap and the callbacks share ownership of them.
    auto show_id = std::make_shared<int>(0);
    auto show_json = std::make_shared<bool>(false);
    CLI::App* show = job->add_subcommand("show", "Show a job whole, with its files");
    show->add_option("ID", *show_id, "Publish job id")->required()->check(NonNegative());
    show->add_flag("--json", *show_json, "Print JSON");
    auto show_watch = std::make_shared<WatchOptions>();
    AddWatchOptions(show, *show_watch, "the job", DAL_WATCH_JOBS);
    show->callback([show_id, show_json, show_watch, &run] {
        // The inner function reads the job again on each call, so a repeated show reflects the
        // job's state at that moment.
        run = [show_id, show_json, show_watch] {
            return Watched(*show_watch, false, [show_id, show_json] { return RunJobShow(*show_id, *show_json); });
        };
    });

    auto del_options = std::make_shared<DeleteOptions>();
    CLI::App* del = job->add_subcommand("delete", "Delete a job (asks first)");
    del->add_option("ID", del_options->id, "Publish job id")->required()->check(NonNegative());
    CLI::Option* keep = del->add_flag("--keep-job", del_options->keep_job,
        "Keep the job: drop only its file rows and mark its description deleted");
    // The old name, kept for one release and not shown.
    del->add_flag("--discard-files", del_options->old_name, "Old name of --keep-job")->group("")->excludes(keep);
    del->add_flag("--yes,-y", del_options->yes, "Do not ask (needed when not on a terminal)");
    del->footer("On a terminal, job delete shows the job and asks before it changes anything; otherwise it needs "
                "--yes. Exit status 1 when the answer is no.");
    del->callback([del_options, &run] { run = [del_options] { return RunJobDelete(*del_options); }; });

    auto find_text = std::make_shared<std::string>();
    auto find_json = std::make_shared<bool>(false);
    CLI::App* find = job->add_subcommand("find", "Find the publish job id of a job id text");
    find->add_option("JOB_ID", *find_text, "The job's identifier text")->required();
    find->add_flag("--json", *find_json, "Print JSON");
    find->callback(
        [find_text, find_json, &run] { run = [find_text, find_json] { return RunJobFind(*find_text, *find_json); }; });
}

} // namespace qctl
