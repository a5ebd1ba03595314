// The call deadline is absolute: with QUELLOR_DAL_TIMEOUT=T every call
// returns within T plus one second whatever the server does, here a
// cluster of the test's own stopped with SIGSTOP, and a change reported as
// not applied is not applied once the server goes on.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/types.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::ScopedEnv;

namespace {

std::string Run(std::string const& command)
{
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The value of `name='...'` in pg-local's output.
std::string Assigned(std::string const& text, std::string const& name)
{
    size_t const at = text.find("export " + name + "='");
    if (at == std::string::npos)
        return std::string();
    size_t const begin = at + name.size() + 9;
    return text.substr(begin, text.find('\'', begin) - begin);
}

// A private cluster that the test can stop and resume: every process of it
// (the postmaster and its children) by process id.
class StoppableCluster {
public:
    StoppableCluster()
    {
        char dir[] = "/tmp/qdal-stop-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            return;
        dir_ = dir;
        std::string const env = Run(std::string(QDAL_SOURCE_DIR) + "/scripts/pg-local start " + dir_ + " 2>/dev/null");
        main_ = Assigned(env, "QUELLOR_DAL_MAIN");
        panel_ = Assigned(env, "QUELLOR_DAL_PANEL");
        std::string const root = Assigned(env, "QUELLOR_PG_ROOT");
        std::ifstream pid_file(root + "/data/postmaster.pid");
        pid_file >> postmaster_;
    }
    ~StoppableCluster()
    {
        Resume();
        if (!dir_.empty())
            Run(std::string(QDAL_SOURCE_DIR) + "/scripts/pg-local destroy " + dir_ + " >/dev/null 2>&1");
    }
    bool ok() const { return !main_.empty() && postmaster_ > 0; }
    std::string const& main() const { return main_; }
    std::string const& panel() const { return panel_; }

    void Stop()
    {
        stopped_ = Processes();
        for (pid_t pid : stopped_)
            kill(pid, SIGSTOP);
    }
    void Resume()
    {
        for (pid_t pid : stopped_)
            kill(pid, SIGCONT);
        stopped_.clear();
    }

private:
    // The postmaster and the processes whose parent it is.
    std::vector<pid_t> Processes() const
    {
        std::vector<pid_t> pids{postmaster_};
        if (DIR* proc = opendir("/proc")) {
            while (dirent* entry = readdir(proc)) {
                pid_t const pid = static_cast<pid_t>(std::atoi(entry->d_name));
                if (pid <= 0)
                    continue;
                std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
                std::string line;
                std::getline(stat, line);
                size_t const close = line.rfind(')');
                if (close == std::string::npos)
                    continue;
                char state;
                int parent = 0;
                if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == postmaster_)
                    pids.push_back(pid);
            }
            closedir(proc);
        }
        return pids;
    }

    std::string dir_, main_, panel_;
    pid_t postmaster_ = 0;
    std::vector<pid_t> stopped_;
};

double SecondsOf(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(Deadline, StoppedServerReturnsWithinTheDeadlineAndAppliesNothing)
{
    StoppableCluster cluster;
    ASSERT_TRUE(cluster.ok()) << "could not start a private cluster";
    {
        qdal_test::Db db(cluster.main());
        qdal_test::SeedJob(db, 1, 4);
        qdal_test::SeedSetting(db, "S", "K", "old");
    }
    int const timeout = 2;
    ScopedEnv main("QUELLOR_DAL_MAIN", cluster.main().c_str());
    ScopedEnv panel("QUELLOR_DAL_PANEL", cluster.panel().c_str());
    ScopedEnv deadline("QUELLOR_DAL_TIMEOUT", std::to_string(timeout).c_str());
    ScopedEnv pool("QUELLOR_DAL_POOL", "2");

    struct Call {
        char const* name;
        int (*run)();
        bool change;
    } const calls[] = {
        {"read on a kept connection",
            [] {
                DAL_JOB_STATUS s = DAL_JOB_STATUS_STATE0;
                return DB_Job::GetStatus(1, s);
            },
            false},
        {"change on its own", [] { return DB_Job::IncrementDiskCount(1, DAL_INC_DISK_TYPE_SUCCESS); }, true},
        {"change in a transaction", [] { return DB_Setting::Set("S", "K", "late", nullptr); }, true},
        {"read on a new connection",
            [] {
                DAL_JOB_STATUS s = DAL_JOB_STATUS_STATE0;
                return DB_Job::GetStatus(1, s);
            },
            false},
    };
    // Plain statements, and prepared ones (the transaction's BEGIN goes
    // with its first statement in both).
    for (char const* prepare : {"0", "1"}) {
        SCOPED_TRACE(std::string("prepare=") + prepare);
        ScopedEnv prepared("QUELLOR_DAL_PREPARE", prepare);
        DALCloseIdleConnections();
        DAL_JOB_STATUS status = DAL_JOB_STATUS_STATE0;
        ASSERT_EQ(DAL_OK, DB_Job::GetStatus(1, status)); // a warm pool
        cluster.Stop();
        for (auto const& call : calls) {
            SCOPED_TRACE(call.name);
            auto const start = std::chrono::steady_clock::now();
            int const result = call.run();
            double const took = SecondsOf(std::chrono::steady_clock::now() - start);
            EXPECT_TRUE(result == DAL_ERR_SQL || result == DAL_ERR_CONNECT) << result;
            // T plus one second, with a margin for a loaded machine.
            EXPECT_LT(took, timeout + 1 + 1.5);
            std::printf("%s: returned after %.2f s\n", call.name, took);
            DAL_ERROR_INFO info;
            ASSERT_TRUE(DALGetLastError(info));
            EXPECT_NE(std::string::npos, info.message.find("deadline")) << info.message;
            if (call.change && result == DAL_ERR_SQL) {
                EXPECT_NE(std::string::npos, info.message.find("nothing of it was applied")) << info.message;
            }
        }
        cluster.Resume();
        // Once the server goes on, what was reported as not applied stays
        // so, also after the server had time to run what it had received.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        qdal_test::Db db(cluster.main());
        EXPECT_EQ("0", db.Text("SELECT publish_success_count FROM publish_job"));
        EXPECT_EQ("old", db.Text("SELECT value FROM settings WHERE key_name = 'K'"));
        // And the library works again.
        EXPECT_EQ(DAL_OK, DB_Job::GetStatus(1, status));
    }
    DALCloseIdleConnections();
}

} // namespace
