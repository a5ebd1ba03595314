// Every lock of the library is held across fork: a child forked while
// another thread holds one starts with it free and uses the library.
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DbFixture.h"
#include "internal/Config.h"
#include "internal/Log.h"
#include "internal/Pool.h"

namespace {

void Ignore(void*, int, char const*) { }

// In the child: each piece that takes one of the locks.
int UseTheLibrary()
{
    qdal::ForgetConfiguration();
    qdal::ConnSource const main = qdal::MainConnSource();
    if (!main.ok)
        return 2;
    // A new string: resolved anew, with an id of its own.
    std::string const other = main.conninfo + " application_name=qdal_fork_child";
    setenv("QUELLOR_DAL_MAIN", other.c_str(), 1);
    if (qdal::MainConnSource().id == main.id)
        return 4;
    qdal::SetLogHandler(Ignore, nullptr);
    qdal::Log(DAL_LOG_NOTICE, "from the child");
    qdal::SetLogHandler(nullptr, nullptr);
    if (qdal::TakeIdleConnection(main.id, 60) != nullptr)
        return 3;
    qdal::CloseIdleConnections();
    return 0;
}

struct Holder {
    std::mutex* mutex;
    std::atomic<bool> held;
};

void* HoldFor300ms(void* arg)
{
    auto* holder = static_cast<Holder*>(arg);
    std::lock_guard<std::mutex> guard(*holder->mutex);
    holder->held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return nullptr;
}

TEST(Fork, WhileAnotherThreadHoldsEachLock)
{
    struct Lock {
        char const* name;
        std::function<std::mutex&()> get;
    } const locks[] = {
        {"configuration", qdal::ConfigurationLock},
        {"string ids", qdal::StringIdLock},
        {"log handler", qdal::LogHandlerLock},
        {"pool", qdal::PoolLock},
    };
    for (auto const& lock : locks) {
        SCOPED_TRACE(lock.name);
        std::mutex& mutex = lock.get();
        // A plain pthread: std::thread's state lives on the heap, and the
        // child, which has no such thread, would report it lost.
        Holder holder{&mutex, {false}};
        pthread_t thread;
        ASSERT_EQ(0, pthread_create(&thread, nullptr, HoldFor300ms, &holder));
        while (!holder.held.load())
            std::this_thread::yield();
        pid_t const child = fork(); // waits for the holder to let go
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(UseTheLibrary());
        pthread_join(thread, nullptr);
        // A child that inherited a held lock would wait forever.
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 200 && done == 0; ++i) {
            done = waitpid(child, &status, WNOHANG);
            if (done == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (done == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the child hangs";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
    }
}

} // namespace
