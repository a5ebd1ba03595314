// Sixteen threads for a few seconds over a mix of operations on shared jobs,
// discs and settings, then the checks that nothing was lost or doubled:
// counters equal the successful increments, disc numbers are distinct, every
// checked setting change was applied or refused as a conflict (and the
// applied ones form one unbroken chain), and no description is orphaned or
// lost by concurrent job removal.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;

namespace {

int const kThreads = 16;
auto const kRunFor = std::chrono::seconds(5);
int const kSharedJobs = 4;
int const kKeys = 3;
// Descriptions shared by three finished jobs each; every job of an even
// group is removed, one job of an odd group is meant to stay.
int const kGroups = 400;
int const kJobsPerGroup = 3;

enum Kind {
    kIncrement,
    kSetStatus,
    kDiscCreate,
    kDiscSet,
    kSettingChange,
    kSettingForce,
    kLogWrite,
    kGetDetail,
    kDelete,
    kKinds
};
char const* const kKindName[kKinds] = {"IncrementDiskCount", "SetStatus", "DB_Disk::Create", "DB_Disk::Set",
    "Setting Get+Set", "Setting Set unchecked", "DB_Log::Write", "GetDetail", "DB_Job::Delete"};

struct Figures {
    std::atomic<long> run[kKinds] = {};
    std::atomic<long> ok[kKinds] = {};
    std::atomic<long> refused[kKinds] = {}; // documented refusals: conflicts, colliding disc numbers
};

// What one applied setting change saw and wrote.
struct SettingChange {
    int key;
    bool checked;           // made with the time read before it
    std::string read_value; // what the writer read before (checked changes)
    std::string written_value;
};

// The last values a thread stored into one of its discs.
struct DiscState {
    int status, pos_1, pos_2;
};

class ConcurrencyTest : public DbTest {
protected:
    void SetUp() override
    {
        Reset({"publish_job", "basic_job", "disk_image_files", "label_files", "disk", "settings", "logs"});
        qdal_test::SeedPublishMode(main());
        for (int k = 0; k < kKeys; ++k)
            qdal_test::SeedSetting(main(), "RACE", "K" + std::to_string(k), "initial");
        // Every change of a RACE setting, in the order the changes were made.
        main().Exec("CREATE TABLE test_setting_history(key_name text, old_value text, new_value text, "
                    "old_time timestamp, new_time timestamp);"
                    "CREATE FUNCTION test_record_change() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                    "INSERT INTO test_setting_history VALUES (NEW.key_name, OLD.value, NEW.value, OLD.update_time, "
                    "NEW.update_time); RETURN NULL; END $$;"
                    "CREATE TRIGGER test_record_change AFTER UPDATE ON settings FOR EACH ROW "
                    "WHEN (NEW.section_name = 'RACE') EXECUTE FUNCTION test_record_change();");

        for (int j = 0; j < kSharedJobs; ++j)
            shared_jobs_.push_back(DescribedJob("SHARED-" + std::to_string(j), 4));
        for (int g = 0; g < kGroups; ++g) {
            int const basic = Description("GROUP-" + std::to_string(g));
            for (int j = 0; j < kJobsPerGroup; ++j) {
                int const job = JobOf(basic, 7);
                if (g % 2 == 1 && j == kJobsPerGroup - 1)
                    staying_.push_back(job);
                else
                    to_delete_.push_back(job); // a group's jobs side by side, so they are removed at once
            }
        }
    }
    void TearDown() override
    {
        main().Exec("DROP TRIGGER IF EXISTS test_record_change ON settings;"
                    "DROP FUNCTION IF EXISTS test_record_change(); DROP TABLE IF EXISTS test_setting_history;");
    }

    // A description with two disc images and one label.
    int Description(std::string const& job_id)
    {
        int const basic = qdal_test::SeedDescription(main(), "race", job_id);
        qdal_test::SeedFiles(main(), basic, {"/a.iso", "/b.iso"}, {"/a.lbl"});
        return basic;
    }
    int JobOf(int basic, int status) { return qdal_test::SeedJobOf(main(), basic, 3, status, true); }
    int DescribedJob(std::string const& job_id, int status) { return JobOf(Description(job_id), status); }

    std::vector<int> shared_jobs_;
    std::vector<int> to_delete_;
    std::vector<int> staying_;
};

TEST_F(ConcurrencyTest, MixedOperationsLoseNothing)
{
    Figures figures;
    // Successful increments by job and counter; statuses set by job.
    std::atomic<long> increments[kSharedJobs][3] = {};
    std::atomic<unsigned> statuses_set[kSharedJobs] = {};
    std::atomic<size_t> next_delete{0};

    std::mutex mutex;                                     // guards the collections below
    std::map<int, std::vector<int>> disc_numbers;         // job -> numbers handed out
    std::map<std::pair<int, int>, DiscState> disc_states; // (job, seq_no) -> last values set
    std::vector<SettingChange> applied;
    std::set<std::string> refused_values;
    std::vector<std::string> unexpected;

    auto report = [&](std::string what) {
        std::lock_guard<std::mutex> lock(mutex);
        if (unexpected.size() < 20)
            unexpected.push_back(std::move(what));
        else
            unexpected.back() = "... and more";
    };

    auto const stop_at = std::chrono::steady_clock::now() + kRunFor;
    auto worker = [&](int thread) {
        std::mt19937 random(1000u + static_cast<unsigned>(thread));
        std::map<std::pair<int, int>, DiscState> own_discs;
        long n = 0;
        while (std::chrono::steady_clock::now() < stop_at) {
            ++n;
            int const kind = static_cast<int>(random() % kKinds);
            int const j = static_cast<int>(random() % kSharedJobs);
            int const job = shared_jobs_[static_cast<size_t>(j)];
            ++figures.run[kind];
            int result = -1;
            bool refused = false;
            switch (kind) {
                case kIncrement: {
                    int const type = static_cast<int>(random() % 3);
                    result = DB_Job::IncrementDiskCount(job, static_cast<DAL_INC_DISK_TYPE>(type));
                    if (result == DAL_OK)
                        ++increments[j][type];
                    break;
                }
                case kSetStatus: {
                    int const status = 5 + static_cast<int>(random() % 8);
                    result = DB_Job::SetStatus(job, static_cast<DAL_JOB_STATUS>(status));
                    if (result == DAL_OK)
                        statuses_set[j] |= 1u << status;
                    break;
                }
                case kDiscCreate: {
                    ST_DISK_INFO disc{};
                    result = DB_Disk::Create(job, disc);
                    if (result == DAL_OK) {
                        own_discs[{job, disc.seq_no}] = DiscState{0, 0, 0};
                        std::lock_guard<std::mutex> lock(mutex);
                        disc_numbers[job].push_back(disc.seq_no);
                    } else if (result == DAL_ERR_SQL) {
                        refused = true; // two creates computed the same number; the loser stored nothing
                    }
                    break;
                }
                case kDiscSet: {
                    if (own_discs.empty()) {
                        --figures.run[kind];
                        continue;
                    }
                    auto it = own_discs.begin();
                    std::advance(it, static_cast<long>(random() % own_discs.size()));
                    DiscState const state{static_cast<int>(random() % 5), static_cast<int>(random() % 7),
                        static_cast<int>(random() % 50)};
                    ST_DISK_INFO disc{it->first.first, it->first.second, static_cast<DAL_DISK_STATUS>(state.status),
                        static_cast<DAL_DISK_POS1>(state.pos_1), state.pos_2};
                    result = DB_Disk::Set(disc);
                    if (result == DAL_OK)
                        it->second = state;
                    break;
                }
                case kSettingChange: {
                    int const key = static_cast<int>(random() % kKeys);
                    std::string const name = "K" + std::to_string(key);
                    std::string value, time;
                    result = DB_Setting::Get("RACE", name.c_str(), value, &time);
                    if (result != DAL_OK)
                        break;
                    std::string const written = "t" + std::to_string(thread) + "-" + std::to_string(n);
                    result = DB_Setting::Set("RACE", name.c_str(), written.c_str(), time.c_str());
                    std::lock_guard<std::mutex> lock(mutex);
                    if (result == DAL_OK) {
                        applied.push_back(SettingChange{key, true, value, written});
                    } else if (result == DAL_ERR_CONFLICT) {
                        refused = true;
                        refused_values.insert(written);
                    }
                    break;
                }
                case kSettingForce: {
                    // A change without the check: it must still take its place
                    // in the order of changes, so that checked writers see it.
                    int const key = static_cast<int>(random() % kKeys);
                    std::string const name = "K" + std::to_string(key);
                    std::string const written = "u" + std::to_string(thread) + "-" + std::to_string(n);
                    result = DB_Setting::Set("RACE", name.c_str(), written.c_str(), nullptr);
                    if (result == DAL_OK) {
                        std::lock_guard<std::mutex> lock(mutex);
                        applied.push_back(SettingChange{key, false, "", written});
                    }
                    break;
                }
                case kLogWrite: {
                    std::string text = "thread " + std::to_string(thread) + " entry " + std::to_string(n);
                    result = DB_Log::Write(DAL_LOG_TYPE(77), 1, 2, thread, static_cast<int>(n), &text[0]);
                    break;
                }
                case kGetDetail: {
                    CQlrJob read;
                    result = DB_Job::GetDetail(job, read);
                    if (result == DAL_OK &&
                        (std::string(read.GetBasicJob().job_id) != "SHARED-" + std::to_string(j) ||
                            read.GetDiskImageFileList().GetCount() != 2 || read.GetLabelDataFileList().GetCount() != 1))
                        report("GetDetail of job " + std::to_string(job) + " read a wrong job");
                    break;
                }
                case kDelete: {
                    size_t const index = next_delete++;
                    if (index >= to_delete_.size()) {
                        --figures.run[kind];
                        continue;
                    }
                    result = DB_Job::Delete(to_delete_[index]);
                    break;
                }
            }
            if (result == DAL_OK)
                ++figures.ok[kind];
            else if (refused)
                ++figures.refused[kind];
            else
                report(std::string(kKindName[kind]) + " returned " + std::to_string(result));
        }
        std::lock_guard<std::mutex> lock(mutex);
        disc_states.insert(own_discs.begin(), own_discs.end());
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (std::thread& t : threads)
        t.join();

    // The figures, for the record.
    long total = 0;
    std::cout << "[ figures  ] " << kThreads << " threads, " << kRunFor.count() << " s\n";
    for (int k = 0; k < kKinds; ++k) {
        total += figures.run[k];
        std::cout << "[ figures  ] " << kKindName[k] << ": run " << figures.run[k] << ", ok " << figures.ok[k]
                  << ", refused " << figures.refused[k] << "\n";
    }
    std::cout << "[ figures  ] operations in all: " << total << std::endl;

    for (std::string const& what : unexpected)
        ADD_FAILURE() << what;

    // Counters: exactly the successful increments.
    for (int j = 0; j < kSharedJobs; ++j) {
        auto row =
            main().Rows("SELECT publish_success_count, publish_error_count, publish_out_count, publish_status FROM "
                        "publish_job WHERE publish_job_id=$1;",
                {shared_jobs_[static_cast<size_t>(j)]});
        ASSERT_EQ(1u, row.size());
        for (int type = 0; type < 3; ++type)
            EXPECT_EQ(std::to_string(increments[j][type].load()), row[0][static_cast<size_t>(type)])
                << "job " << j << " counter " << type;
        // The final status is one that some caller set (or the first one).
        int const status = std::stoi(row[0][3]);
        EXPECT_TRUE(status == 4 || (statuses_set[j] & (1u << status)) != 0) << "status " << status;
    }

    // Discs: the numbers handed out are distinct per job and are exactly the
    // stored rows, each holding what its thread last set.
    long discs = 0;
    for (auto const& entry : disc_numbers) {
        std::vector<int> numbers = entry.second;
        std::sort(numbers.begin(), numbers.end());
        EXPECT_TRUE(std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end()) << "job " << entry.first;
        std::string expected;
        for (int n : numbers)
            expected += (expected.empty() ? "" : ",") + std::to_string(n);
        EXPECT_EQ(expected,
            main().Text(
                "SELECT coalesce(string_agg(seq_no::text, ',' ORDER BY seq_no), '') FROM disk WHERE publish_job_id=$1;",
                {entry.first}));
        discs += static_cast<long>(numbers.size());
    }
    EXPECT_EQ(discs, main().Int("SELECT count(*) FROM disk;"));
    EXPECT_EQ(figures.ok[kDiscCreate].load(), discs);
    for (auto const& entry : disc_states) {
        DiscState const& s = entry.second;
        EXPECT_EQ(std::to_string(s.status) + "," + std::to_string(s.pos_1) + "," + std::to_string(s.pos_2),
            main().Text(
                "SELECT disk_status || ',' || pos_1 || ',' || pos_2 FROM disk WHERE publish_job_id=$1 AND seq_no=$2;",
                {entry.first.first, entry.first.second}));
    }

    // Settings: the history holds exactly the applied changes, each with its
    // own time, each replacing the value its writer had read; refused values
    // never reached the table; the final value is the last applied one.
    long distinct_times = 0;
    for (int k = 0; k < kKeys; ++k) {
        std::string const key = "K" + std::to_string(k);
        auto history = main().Rows("SELECT old_value, new_value, old_time, new_time FROM test_setting_history "
                                   "WHERE key_name='" +
            key + "' ORDER BY new_time;");
        std::map<std::string, SettingChange const*> change_of; // by written value
        for (SettingChange const& c : applied)
            if (c.key == k)
                change_of[c.written_value] = &c;
        EXPECT_EQ(change_of.size(), history.size()) << key;
        std::string previous = "initial";
        std::string previous_time;
        for (auto const& change : history) {
            EXPECT_EQ(previous, change[0]) << key << ": a change was lost before " << change[1];
            auto found = change_of.find(change[1]);
            if (found == change_of.end()) {
                ADD_FAILURE() << key << ": " << change[1] << " was stored but not reported applied";
            } else if (found->second->checked) {
                EXPECT_EQ(found->second->read_value, change[0])
                    << key << ": " << change[1] << " replaced a value its writer never read";
            }
            EXPECT_EQ(0u, refused_values.count(change[1])) << change[1] << " was refused yet stored";
            EXPECT_LT(previous_time, change[3]) << key << ": two changes share a time";
            previous = change[1];
            previous_time = change[3];
        }
        distinct_times +=
            main().Int("SELECT count(DISTINCT new_time) FROM test_setting_history WHERE key_name='" + key + "';");
        EXPECT_EQ(previous,
            main().Text("SELECT value FROM settings WHERE section_name='RACE' AND key_name='" + key + "';"));
    }
    EXPECT_EQ(figures.ok[kSettingChange] + figures.ok[kSettingForce], static_cast<long>(applied.size()));
    EXPECT_EQ(static_cast<long>(applied.size()), distinct_times);
    std::cout << "[ figures  ] setting changes applied " << applied.size() << " (distinct update times "
              << distinct_times << "), conflicts " << refused_values.size() << std::endl;

    // The log holds one row per successful write.
    EXPECT_EQ(figures.ok[kLogWrite].load(), main().Int("SELECT count(*) FROM logs WHERE log_type=77;"));
    EXPECT_EQ(figures.ok[kLogWrite].load(),
        main().Int("SELECT count(DISTINCT (ext_id1, ext_id2)) FROM logs WHERE log_type=77;"));

    // Removal: every removed job is gone; a description went with its last
    // job (no orphan) and stayed, files and all, while a job uses it (none lost).
    size_t const removed = std::min(next_delete.load(), to_delete_.size());
    EXPECT_EQ(static_cast<long>(removed), figures.ok[kDelete].load());
    EXPECT_EQ(static_cast<long long>(kSharedJobs + staying_.size() + to_delete_.size() - removed),
        main().Int("SELECT count(*) FROM publish_job;"));
    EXPECT_EQ(0,
        main().Int("SELECT count(*) FROM basic_job b WHERE NOT EXISTS "
                   "(SELECT 1 FROM publish_job p WHERE p.basic_job_id=b.basic_job_id);"))
        << "orphaned descriptions";
    EXPECT_EQ(0,
        main().Int("SELECT count(*) FROM publish_job p WHERE NOT EXISTS "
                   "(SELECT 1 FROM basic_job b WHERE b.basic_job_id=p.basic_job_id);"))
        << "jobs that lost their description";
    EXPECT_EQ(0,
        main().Int("SELECT (SELECT count(*) FROM disk_image_files f WHERE NOT EXISTS (SELECT 1 FROM basic_job "
                   "b WHERE b.basic_job_id=f.basic_job_id)) + (SELECT count(*) FROM label_files f WHERE NOT "
                   "EXISTS (SELECT 1 FROM basic_job b WHERE b.basic_job_id=f.basic_job_id));"))
        << "file rows left without a description";
    EXPECT_EQ(0,
        main().Int("SELECT count(*) FROM basic_job b WHERE (SELECT count(*) FROM disk_image_files f WHERE "
                   "f.basic_job_id=b.basic_job_id) <> 2 OR (SELECT count(*) FROM label_files f WHERE "
                   "f.basic_job_id=b.basic_job_id) <> 1;"))
        << "descriptions that lost files";
    for (int job : staying_)
        EXPECT_EQ(1, main().Count("SELECT 1 FROM publish_job WHERE publish_job_id=$1", {job}));
    std::cout << "[ figures  ] jobs removed " << removed << " of " << to_delete_.size() << ", descriptions left "
              << main().Int("SELECT count(*) FROM basic_job;") << std::endl;
}

} // namespace
