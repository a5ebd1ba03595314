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

// Waits until the watched state may have changed, or until a stop was
// asked for. The library offers no change notification yet, so this polls:
// it returns after a second. (When it does, this is the one place to wait
// on it instead.)
void WaitForChange()
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!g_stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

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

void AddWatchOptions(CLI::App* command, WatchOptions& options, char const* what)
{
    command->add_flag("--watch,-w", options.watch,
        std::string("Show ") + what + " again whenever it changes, until Ctrl-C");
    command
        ->add_option("--retry-for", options.retry_for,
            "With --watch: seconds to keep retrying a lost connection before giving up with exit 3 (default 30)")
        ->check(NonNegative());
}

int Watched(WatchOptions const& options, bool appending, std::function<int()> const& view)
{
    if (!options.watch)
        return view();
    CatchStop();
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
            WaitForChange();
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
        WaitForChange();
    }
    return kExitOk;
}

} // namespace qctl
