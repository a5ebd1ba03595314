// The watch's benchmark (qdal_watch_bench), apart from the Google Benchmark
// program because it measures latency distributions and runs of threads:
//
// 1. COMMIT to wake-up: a probe commits a change of one setting and a thread
//    waiting in DALWatchWait (topic settings) notes when it returns; the
//    time from just before the probe sends COMMIT to the wait's return, with
//    the server idle and with 16 threads writing other groups' tables
//    meanwhile. Beside it the same probes seen by a loop that reads the
//    setting once a second (the polling the watch replaces).
// 2. The write families with the triggers against the same without them
//    (ALTER TABLE ... DISABLE TRIGGER between the runs), 16 threads, a watch
//    listening on every topic meanwhile; runs interleaved, medians taken.
//
// Prints a Markdown section on standard output. QUELLOR_DAL_MAIN names the
// database (a schema of version 2 or later); QDAL_WATCH_BENCH_QUICK=1 shortens it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <libpq-fe.h>

#include "quellor_dal.h"

namespace {

using Clock = std::chrono::steady_clock;

char const* Conninfo()
{
    char const* c = std::getenv("QUELLOR_DAL_MAIN");
    return c != nullptr ? c : "";
}

void Exec(PGconn* conn, char const* sql)
{
    PGresult* r = PQexec(conn, sql);
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "watch bench: %s: %s", sql, PQerrorMessage(conn));
        std::exit(1);
    }
    PQclear(r);
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t const i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

// The write families, each one library call; thread `t` writes its own row
// where the family has rows.
struct Family {
    char const* name;
    std::function<bool(int thread, int i)> call;
};

std::vector<Family> Families()
{
    return {
        {"DB_Job::SetStatus", [](int t, int) { return DB_Job::SetStatus(100 + t, DAL_JOB_STATUS_FINISHED) == DAL_OK; }},
        {"DB_Job::IncrementDiskCount",
            [](int t, int) { return DB_Job::IncrementDiskCount(100 + t, DAL_INC_DISK_TYPE_SUCCESS) == DAL_OK; }},
        {"DB_Disk::Set",
            [](int t, int i) {
                ST_DISK_INFO disc{100 + t, 1, DAL_DISK_STATUS(i % 3), DAL_DISK_POS1(1), 1};
                return DB_Disk::Set(disc) == DAL_OK;
            }},
        {"DB_Log::Write",
            [](int t, int i) {
                char text[] = "bench";
                return DB_Log::Write(DAL_LOG_TYPE(1), i, t, 0, 0, text) == DAL_OK;
            }},
        {"DB_Status::SetStatus",
            [](int, int i) {
                return DB_Status::SetStatus(1, DAL_DEV_STATUS_CON_STK1, static_cast<unsigned long>(i)) == DAL_OK;
            }},
        {"DB_Maintenance::Set",
            [](int, int i) { return DB_Maintenance::Set(1, DAL_MAINTENANCE_CON_COUNT_OF_PRINT, i) == DAL_OK; }},
        {"DB_Setting::Set",
            [](int t, int i) {
                std::string const key = "K" + std::to_string(t);
                return DB_Setting::Set("BENCH_WRITE", key.c_str(), i, nullptr) == DAL_OK;
            }},
    };
}

// Calls per second of `family` from `threads` threads for `seconds`.
double Throughput(Family const& family, int threads, double seconds)
{
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0}, failures{0};
    std::vector<std::thread> workers;
    auto const start = Clock::now();
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                if (family.call(t, i))
                    ++calls;
                else
                    ++failures;
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& w : workers)
        w.join();
    double const took = std::chrono::duration<double>(Clock::now() - start).count();
    if (failures > 0)
        std::fprintf(stderr, "watch bench: %s: %ld failed calls\n", family.name, failures.load());
    return calls / took;
}

char const* const kNotifyTriggers[][2] = {
    {"publish_job", "publish_job_notify"},
    {"basic_job", "basic_job_notify"},
    {"disk_image_files", "disk_image_files_notify"},
    {"label_files", "label_files_notify"},
    {"disk", "disk_notify"},
    {"users", "users_notify"},
    {"settings", "settings_notify"},
    {"device_status", "device_status_notify"},
    {"hindrance_factor", "hindrance_factor_notify"},
    {"maintenance", "maintenance_notify"},
    {"logs", "logs_notify"},
};

void SetTriggers(PGconn* conn, bool on)
{
    for (auto const& t : kNotifyTriggers) {
        std::string const sql =
            std::string("ALTER TABLE ") + t[0] + (on ? " ENABLE" : " DISABLE") + " TRIGGER " + t[1] + ";";
        Exec(conn, sql.c_str());
    }
}

// Background writers on the groups the latency probe does not watch.
class Writers {
public:
    explicit Writers(int threads)
    {
        std::vector<Family> const all = Families();
        for (int t = 0; t < threads; ++t)
            workers_.emplace_back([this, t, all] {
                Family const& f = all[t % 6]; // every family but the settings
                for (int i = 0; !stop_.load(std::memory_order_relaxed); ++i)
                    f.call(t, i);
            });
    }
    ~Writers()
    {
        stop_ = true;
        for (auto& w : workers_)
            w.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};

// COMMIT-to-wake latencies in milliseconds of `samples` probes.
std::vector<double> WakeLatencies(PGconn* probe, int samples)
{
    DAL_WATCH* watch = nullptr;
    if (DALWatchOpen(0, DAL_WATCH_SETTINGS, &watch) != DAL_OK) {
        std::fprintf(stderr, "watch bench: DALWatchOpen failed\n");
        std::exit(1);
    }
    std::mt19937 random(7);
    std::vector<double> out;
    for (int i = 0; i < samples; ++i) {
        unsigned int changed = 0;
        while (DALWatchWait(watch, 0, &changed) == DAL_OK) { }
        Exec(probe, "BEGIN;");
        Exec(probe, "UPDATE settings SET value = value WHERE section_name = 'PUBLISH_MODE' AND key_name = 'MODE';");
        std::atomic<Clock::rep> sent{0};
        std::thread waiter([&] {
            unsigned int seen = 0;
            int const result = DALWatchWait(watch, 10000, &seen);
            auto const woke = Clock::now();
            if (result == DAL_OK)
                out.push_back(
                    std::chrono::duration<double, std::milli>(woke - Clock::time_point(Clock::duration(sent.load())))
                        .count());
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the waiter is in its wait
        sent = Clock::now().time_since_epoch().count();
        Exec(probe, "COMMIT;");
        waiter.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 8));
    }
    DALWatchClose(watch);
    return out;
}

// The same probes seen by a loop that reads the setting's update time once a
// second: the time from COMMIT to the read that sees the change.
std::vector<double> PollLatencies(PGconn* probe, int samples)
{
    PGconn* poller = PQconnectdb(Conninfo());
    std::mt19937 random(11);
    std::vector<double> out;
    auto read = [&] {
        PGresult* r = PQexec(poller,
            "SELECT update_time FROM settings WHERE section_name = 'PUBLISH_MODE' "
            "AND key_name = 'MODE';");
        std::string const v = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        return v;
    };
    std::string last = read();
    auto next_poll = Clock::now() + std::chrono::seconds(1);
    for (int i = 0; i < samples; ++i) {
        // A commit at a random moment of the poll's second.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 1000));
        auto const sent = Clock::now();
        Exec(probe,
            "UPDATE settings SET update_time = clock_timestamp() WHERE section_name = 'PUBLISH_MODE' "
            "AND key_name = 'MODE';");
        for (;;) {
            std::this_thread::sleep_until(next_poll);
            next_poll += std::chrono::seconds(1);
            std::string const now = read();
            if (now != last) {
                last = now;
                out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                break;
            }
        }
    }
    PQfinish(poller);
    return out;
}

} // namespace

int main()
{
    char const* const quick_env = std::getenv("QDAL_WATCH_BENCH_QUICK");
    bool const quick = quick_env != nullptr && *quick_env != '\0';
    int const samples = quick ? 100 : 1000;
    int const poll_samples = quick ? 5 : 30;
    // Without reuse each call connects, and the server's rate of new
    // sessions swings by tens of per cent from one run to the next: longer
    // runs for the median.
    int const reps = quick ? 2 : 21;
    double const run_seconds_off = quick ? 0.3 : 1.0;
    int const reps_watched = quick ? 2 : 15;
    // With reuse on, a call costs tens of microseconds and the machine's
    // noise is larger than the triggers' cost: more rounds for the median.
    int const reps_reuse = quick ? 2 : 41;
    double const run_seconds = quick ? 0.3 : 0.4;
    int const threads = 16;

    PGconn* admin = PQconnectdb(Conninfo());
    if (PQstatus(admin) != CONNECTION_OK) {
        std::fprintf(stderr, "watch bench: %s", PQerrorMessage(admin));
        return 1;
    }
    // The rows the families write: jobs 100.. with a disc each.
    Exec(admin,
        "DELETE FROM publish_job WHERE publish_job_id BETWEEN 100 AND 199;"
        "DELETE FROM disk WHERE publish_job_id BETWEEN 100 AND 199;"
        "DELETE FROM settings WHERE section_name = 'BENCH_WRITE';"
        "INSERT INTO publish_job (publish_job_id, publisher_id, publish_status) "
        "SELECT g, 1, 7 FROM generate_series(100, 199) g;"
        "INSERT INTO disk (publish_job_id, seq_no) SELECT g, 1 FROM generate_series(100, 199) g;"
        "INSERT INTO settings (section_name, key_name, value) "
        "SELECT 'BENCH_WRITE', 'K' || g, '0' FROM generate_series(0, 15) g;");
    PGconn* probe = PQconnectdb(Conninfo());

    std::vector<double> const idle = WakeLatencies(probe, samples);
    std::vector<double> loaded;
    {
        Writers writers(threads);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        loaded = WakeLatencies(probe, samples);
    }
    std::vector<double> const polled = PollLatencies(probe, poll_samples);

    std::printf("## The watch: COMMIT to wake-up\n\n");
    std::printf("%d probes each: a probe commits a change of one setting; a thread waiting in `DALWatchWait` "
                "(topic settings) returns. Time from just before COMMIT is sent to the wait's return. Under "
                "load, %d threads write the other groups' tables meanwhile (each write notifies its topic). "
                "The poll loop reads the setting once a second (%d probes at random moments).\n\n",
        samples, threads, poll_samples);
    std::printf("| Waiter | Server | p50 ms | p99 ms | max ms |\n|---|---|---:|---:|---:|\n");
    std::printf("| `DALWatchWait` | idle | %.2f | %.2f | %.2f |\n", Percentile(idle, .5), Percentile(idle, .99),
        Percentile(idle, 1));
    std::printf("| `DALWatchWait` | %d writing threads | %.2f | %.2f | %.2f |\n", threads, Percentile(loaded, .5),
        Percentile(loaded, .99), Percentile(loaded, 1));
    std::printf("| poll every 1 s | idle | %.0f | %.0f | %.0f |\n\n", Percentile(polled, .5), Percentile(polled, .99),
        Percentile(polled, 1));

    // The families with and without the triggers, reuse off and on.
    std::printf("## The watch: cost of the notifying triggers on the write families\n\n");
    std::printf("%d threads call the family for %.1f s per run with reuse off and %.1f s with reuse on; %d runs of "
                "each setting with reuse off and %d with reuse on (the watched setting in the first %d of them), "
                "interleaved; medians of calls per second, "
                "and the median of the rounds' costs (each round runs the settings one after "
                "the other). *Triggers* is the schema as shipped with no watch open (the triggers look for "
                "a watch and send nothing); *none* the same tables with the triggers disabled; *watched* the "
                "triggers with a watch listening on every topic, so that every write notifies.\n\n",
        threads, run_seconds_off, run_seconds, reps, reps_reuse, reps_watched);
    std::printf("| Family | Reuse | none /s | triggers /s | cost | watched /s | cost watched |\n"
                "|---|---|---:|---:|---:|---:|---:|\n");
    for (int pool : {0, 16}) {
        if (pool > 0)
            setenv("QUELLOR_DAL_POOL", std::to_string(pool).c_str(), 1);
        else
            unsetenv("QUELLOR_DAL_POOL");
        double const seconds = pool > 0 ? run_seconds : run_seconds_off;
        for (Family const& family : Families()) {
            std::vector<double> with, without, watched, cost, cost_watched;
            for (int r = 0; r < (pool > 0 ? reps_reuse : reps); ++r) {
                // The order of the three turns each round, so that a drift
                // of the machine's load favours none of them.
                if (r % 2 == 0) {
                    SetTriggers(admin, true);
                    with.push_back(Throughput(family, threads, seconds));
                    SetTriggers(admin, false);
                    without.push_back(Throughput(family, threads, seconds));
                } else {
                    SetTriggers(admin, false);
                    without.push_back(Throughput(family, threads, seconds));
                    SetTriggers(admin, true);
                    with.push_back(Throughput(family, threads, seconds));
                }
                cost.push_back((without.back() - with.back()) / without.back() * 100);
                SetTriggers(admin, true);
                if (r >= reps_watched)
                    continue;
                DAL_WATCH* listener = nullptr;
                DALWatchOpen(0, DAL_WATCH_ALL_MAIN, &listener);
                std::atomic<bool> stop{false};
                std::thread drain([&] {
                    unsigned int changed = 0;
                    while (!stop)
                        DALWatchWait(listener, 100, &changed);
                });
                watched.push_back(Throughput(family, threads, seconds));
                stop = true;
                drain.join();
                DALWatchClose(listener);
                cost_watched.push_back((without.back() - watched.back()) / without.back() * 100);
            }
            std::printf("| `%s` | %s | %.0f | %.0f | %+.1f%% | %.0f | %+.1f%% |\n", family.name,
                pool > 0 ? "on (16)" : "off", Percentile(without, .5), Percentile(with, .5), Percentile(cost, .5),
                Percentile(watched, .5), Percentile(cost_watched, .5));
            std::fflush(stdout);
        }
    }
    DALCloseIdleConnections();
    PQfinish(probe);
    PQfinish(admin);
    return 0;
}
