// quellorctl --watch and --follow: a view shown again when it changes, until
// interrupted.
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <iostream>
#include <sstream>
#include <thread>

#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

std::atomic<bool> g_stop{false};

extern "C" void OnStopSignal(int) { g_stop = true; }

// Ctrl-C (and SIGTERM) end a watch with exit 0 instead of killing it.
void CatchStop()
{
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int const kLookMs = 1000;       // the poll of the fallback, and the retry of a lost connection
int const kSliceMs = 200;       // a wait is cut in slices so that a stop ends it at once
int const kNotifyingSchema = 2; // the first schema version whose triggers notify
int const kReopenRounds = 10;   // the fallback tries to open a watch again every 10 looks

// Sleeps `ms` or until `stop()`.
void Pause(int ms, std::function<bool()> const& stop)
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Waits until the watched state may have changed, or until a stop was
// asked for: on the watch's notifications when it has one, else by
// looking again after a second (the fallback, which tries to open a watch
// again while the database fails, and every kReopenRounds looks).
class ChangeWait {
public:
    ChangeWait(unsigned int topics, bool verbose)
        : topics_(topics)
        , verbose_(verbose)
    {
        Open();
    }
    ~ChangeWait() { DALWatchClose(watch_); }
    ChangeWait(ChangeWait const&) = delete;
    ChangeWait& operator=(ChangeWait const&) = delete;

    // After a run of the view that read the database: when it could be read
    // but no watch opened, a note says why, once. (While the database
    // cannot be reached at all, the failure says enough.)
    void Answered()
    {
        if (watch_ == nullptr && !noted_) {
            Note(why_not_ + "; looking again every second");
            noted_ = true;
        }
    }

    // `limit_ms`: how long at most (negative: until a change); `failing`:
    // the last run failed on the database.
    void Wait(int limit_ms, bool failing)
    {
        auto const stop = [] { return g_stop.load(); };
        if (watch_ == nullptr) {
            Pause(limit_ms >= 0 && limit_ms < kLookMs ? limit_ms : kLookMs, stop);
            if (failing || ++rounds_ % kReopenRounds == 0)
                Open();
            return;
        }
        if (WaitOnWatch(watch_, limit_ms, stop) == Woke::Reopened && verbose_)
            Note("the connection of the change notifications was lost and is open again; showing the view again");
    }

private:
    void Open()
    {
        watch_ = OpenChangeWatch(topics_, why_not_);
        if (watch_ != nullptr && (verbose_ || noted_))
            Note("waiting for the change notifications of the main database (" + TopicWords(topics_) + ")");
        if (watch_ != nullptr)
            noted_ = false;
        else if (verbose_ && !noted_)
            Answered(); // --verbose says it at once
    }

    unsigned int topics_;
    bool verbose_;
    DAL_WATCH* watch_ = nullptr;
    std::string why_not_;
    bool noted_ = false; // the note of the fallback was printed
    int rounds_ = 0;
};

// What a run of the view printed, and its exit status.
struct Run {
    int status = kExitOk;
    std::string out, err;
};

Run Capture(std::function<int()> const& view)
{
    Run run;
    std::ostringstream out, err;
    std::streambuf* const saved_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* const saved_err = std::cerr.rdbuf(err.rdbuf());
    try {
        run.status = view();
    } catch (...) {
        std::cout.rdbuf(saved_out);
        std::cerr.rdbuf(saved_err);
        throw;
    }
    std::cout.rdbuf(saved_out);
    std::cerr.rdbuf(saved_err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

std::string Now()
{
    std::time_t const now = std::time(nullptr);
    std::tm utc;
    char text[32];
    if (gmtime_r(&now, &utc) == nullptr || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc))
        return std::string();
    return ShortTime(text);
}

} // namespace

int Quietly(std::function<int()> const& step) { return Capture(step).status; }

std::string TopicWords(unsigned int topics)
{
    static std::pair<unsigned int, char const*> const names[] = {{DAL_WATCH_JOBS, "jobs"}, {DAL_WATCH_DISCS, "discs"},
        {DAL_WATCH_USERS, "users"}, {DAL_WATCH_SETTINGS, "settings"}, {DAL_WATCH_STATUS, "status"},
        {DAL_WATCH_LOG, "log"}};
    std::string words;
    for (auto const& n : names)
        if (topics & n.first)
            words += (words.empty() ? "" : ", ") + std::string(n.second);
    return words;
}

namespace {

// " (DAL_ERR_CONNECT: the reason's first line)", for a note of one line.
std::string Why(int result)
{
    Reason const reason = LastReason();
    std::string const first = reason.message.substr(0, reason.message.find('\n'));
    return std::string(" (") + DALResultName(result) + (reason.present ? ": " + first : std::string()) + ")";
}

} // namespace

DAL_WATCH* OpenChangeWatch(unsigned int topics, std::string& why_not)
{
    DAL_WATCH* watch = nullptr;
    int result = DALWatchOpen(0, topics, &watch);
    if (result != DAL_OK) {
        why_not = "no change notifications from the main database" + Why(result);
        return nullptr;
    }
    // A watch opens on an older schema too, but its triggers never notify.
    int installed = 0, expected = 0;
    result = DALGetSchemaVersion(0, &installed, &expected);
    if (result != DAL_OK || installed < kNotifyingSchema) {
        why_not = result != DAL_OK
            ? "no change notifications: the schema version of the main database cannot be read" + Why(result)
            : "no change notifications: the main database's schema is version " + std::to_string(installed) +
                ", which sends none (quellorctl migrate brings it to version " + std::to_string(expected) + ")";
        DALWatchClose(watch);
        return nullptr;
    }
    return watch;
}

Woke WaitOnWatch(DAL_WATCH* watch, int limit_ms, std::function<bool()> const& stop)
{
    auto const start = std::chrono::steady_clock::now();
    auto const elapsed = [&] {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    while (!stop()) {
        int slice = kSliceMs;
        if (limit_ms >= 0) {
            int const left = limit_ms - elapsed();
            if (left <= 0)
                return Woke::TimedOut;
            slice = left < slice ? left : slice;
        }
        unsigned int changed = 0;
        int const result = DALWatchWait(watch, slice, &changed);
        if (result == DAL_OK)
            return changed & DAL_WATCH_REOPENED ? Woke::Reopened : Woke::Changed;
        if (result != DAL_NO_DATA) {
            // The connection is gone and cannot be had now: the caller reads
            // again after the rest of a second, as a poll would.
            int const rest = (limit_ms >= 0 && limit_ms < kLookMs ? limit_ms : kLookMs) - elapsed();
            if (rest > 0)
                Pause(rest, stop);
            return Woke::Failed;
        }
    }
    return Woke::Stopped;
}

void AddWatchOptions(CLI::App* command, WatchOptions& options, char const* what, unsigned int topics)
{
    options.topics = topics;
    AddVerboseOption(command, options);
    command->add_flag("--watch,-w", options.watch,
        std::string("Show ") + what + " again whenever it changes, until Ctrl-C");
    command
        ->add_option("--retry-for", options.retry_for,
            "With --watch: seconds to keep retrying a lost connection before giving up with exit 3 (default 30)")
        ->check(NonNegative());
}

void AddVerboseOption(CLI::App* command, WatchOptions& options)
{
    command->add_flag("--verbose,-v", options.verbose,
        "With --watch or --follow: say on standard error how changes are waited for");
}

int Watched(WatchOptions const& options, bool appending, std::function<int()> const& view)
{
    if (!options.watch)
        return view();
    CatchStop();
    // Opened before the first run of the view: a watch reports only what
    // changes while it is open.
    ChangeWait wait(options.topics, options.verbose);
    std::string shown;
    bool first = true, failing = false;
    auto failing_since = std::chrono::steady_clock::now();
    while (!g_stop) {
        Run const run = Capture(view);
        if (run.status == kExitDatabase) {
            auto const now = std::chrono::steady_clock::now();
            if (!failing) {
                failing = true;
                failing_since = now;
                std::cerr << run.err << std::flush;
                Note(
                    "retrying every second for up to " + std::to_string(options.retry_for) + " seconds (Ctrl-C stops)");
            }
            if (now - failing_since >= std::chrono::seconds(options.retry_for)) {
                Note("still failing after " + std::to_string(options.retry_for) + " seconds; giving up");
                return kExitDatabase;
            }
            wait.Wait(kLookMs, true);
            continue;
        }
        if (failing) {
            failing = false;
            Note("the database answers again");
        }
        if (run.status != kExitOk && run.status != kExitNotFound) {
            std::cerr << run.err << std::flush;
            return run.status;
        }
        if (appending) {
            std::cerr << run.err << std::flush;
            std::cout << run.out << std::flush;
        } else if (first || run.out + run.err != shown) {
            // Text views get a line with the time between their screens;
            // JSON views print one document per change.
            if (!first && !JsonOutput())
                std::cout << "\n-- " << Now() << " --\n";
            std::cout << run.out << std::flush;
            std::cerr << run.err << std::flush;
            shown = run.out + run.err;
        }
        first = false;
        wait.Answered();
        wait.Wait(-1, false);
    }
    return kExitOk;
}

} // namespace qctl
