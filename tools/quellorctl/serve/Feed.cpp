// quellorctl serve: the change feed behind the live pages. It waits on the
// library's change notifications for what the pages show (or, where none
// can be had, looks once a second), reads it again and raises a version
// when that changed or when the database went away or came back; the event
// stream waits on it.
#include <chrono>
#include <functional>

#include "quellor_dal.h"
#include "serve/Web.h"

namespace qctl {
namespace web {

namespace {

int const kPollMs = 1000;
int const kDevice = 1;
int const kReopenRounds = 10; // polling, the feed tries to open a watch again every 10 looks
// What the pages show; settings are on none of them.
unsigned int const kTopics = DAL_WATCH_JOBS | DAL_WATCH_DISCS | DAL_WATCH_USERS | DAL_WATCH_STATUS | DAL_WATCH_LOG;

} // namespace

bool Observe(std::string& fingerprint, std::string& reason)
{
    // The same builders the pages use, so that whatever a page shows is in
    // the fingerprint. The history is taken by its ids (one statement); a
    // change to a finished job shows in the counts or the next look.
    json seen = json::array();
    json part;
    Outcome outcome = JobCountsJson(part);
    for (char const* queue : {"unfinished", "takeout"}) {
        if (!outcome.Ok())
            break;
        seen.push_back(part);
        outcome = JobListJson(queue, part);
    }
    if (outcome.Ok()) {
        seen.push_back(part);
        CIdList ids;
        int const result = DB_Job::GetList(ids, DAL_JOB_CON_ALL);
        if (result != DAL_OK && result != DAL_NO_DATA)
            outcome = Failed(result, "listing the jobs");
        json all = json::array();
        for (int i = 0; result == DAL_OK && i < ids.GetCount(); ++i)
            all.push_back(ids.Get(i));
        seen.push_back(all);
    }
    if (outcome.Ok() && (outcome = DiscListJson(part)).Ok())
        seen.push_back(part);
    if (outcome.Ok()) {
        outcome = DeviceStatusJson(kDevice, part);
        if (outcome.result == DAL_NO_DATA)
            outcome = Outcome(), part = nullptr;
        seen.push_back(part);
    }
    if (outcome.Ok()) {
        outcome = MaintenanceJson(kDevice, part);
        if (outcome.result == DAL_NO_DATA)
            outcome = Outcome(), part = nullptr;
        seen.push_back(part);
    }
    if (outcome.Ok() && (outcome = UserListJson(part)).Ok())
        seen.push_back(part);
    if (outcome.Ok()) {
        // The log only grows: its newest row tells whether the log page changed.
        ST_LOG_CON con{};
        con.last = true;
        if ((outcome = LogRowsJson(con, 1, part)).Ok())
            seen.push_back(part);
    }
    if (!outcome.Ok()) {
        json const report = FailureJson(outcome);
        reason = report["error"].get<std::string>();
        if (report["reason"].is_string())
            reason += ": " + report["reason"].get<std::string>();
        return false;
    }
    fingerprint = seen.dump(-1, ' ', false, json::error_handler_t::replace);
    return true;
}

void Feed::Start()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (thread_.joinable())
        return;
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
}

void Feed::Stop()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool Feed::Stopping() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return stopping_;
}

FeedState Feed::Current() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return state_;
}

bool Feed::WaitNewer(std::uint64_t seen, int timeout_ms, FeedState& state)
{
    std::unique_lock<std::mutex> hold(lock_);
    bool const moved = changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
        [&] { return stopping_ || state_.version > seen; });
    state = state_;
    return moved && !stopping_;
}

void Feed::Run()
{
    auto const stop = [this] { return Stopping(); };
    DAL_WATCH* watch = nullptr;
    std::string polling; // why there is no watch
    bool noted = false;  // the note of the fallback was printed
    int rounds = 0;
    // Opened before the look that follows: a watch reports only what
    // changes while it is open.
    auto open = [&] {
        watch = OpenChangeWatch(kTopics, polling);
        if (watch != nullptr && noted)
            Note("the change notifications of the main database are there now; the pages follow them");
        if (watch != nullptr) {
            polling.clear();
            noted = false;
        }
    };
    open();
    for (;;) {
        std::string fingerprint, reason;
        bool const up = Observe(fingerprint, reason);
        if (up && watch == nullptr && !noted) {
            // The database answers, its notifications do not: say so once.
            Note(polling + "; the pages look again every second");
            noted = true;
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stopping_)
                break;
            bool const moved =
                up != state_.database_up || (up && fingerprint != fingerprint_) || polling != state_.polling;
            state_.database_up = up;
            state_.reason = up ? std::string() : reason;
            state_.polling = polling;
            if (up)
                fingerprint_ = fingerprint;
            if (moved) {
                ++state_.version;
                changed_.notify_all();
            }
        }
        if (watch != nullptr) {
            // Until a change; while the database is away, a second (the retry).
            if (WaitOnWatch(watch, up ? -1 : kPollMs, stop) == Woke::Stopped)
                break;
            continue;
        }
        {
            std::unique_lock<std::mutex> hold(lock_);
            if (changed_.wait_for(hold, std::chrono::milliseconds(kPollMs), [this] { return stopping_; }))
                break;
        }
        // While the database is away, each retry tries the watch too.
        if (!up || ++rounds % kReopenRounds == 0)
            open();
    }
    DALWatchClose(watch);
}

bool SameToken(std::string const& expected, std::string const& presented)
{
    // The loop runs over the presented text whatever it holds, so the time
    // tells nothing about how much of it matched.
    unsigned char difference = expected.size() == presented.size() ? 0 : 1;
    size_t const size = expected.size();
    for (size_t i = 0; i < presented.size(); ++i) {
        unsigned char const want = size ? static_cast<unsigned char>(expected[i % size]) : 0;
        difference |= static_cast<unsigned char>(want ^ static_cast<unsigned char>(presented[i]));
    }
    volatile unsigned char result = difference;
    return result == 0 && !expected.empty();
}

} // namespace web
} // namespace qctl
