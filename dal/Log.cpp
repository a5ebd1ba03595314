// The caller's log handler. It has a lifetime: once DALSetLogHandler
// returns, no other thread is inside the handler it replaced, and none will
// enter it.
#include "internal/Log.h"

#include "internal/Report.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include <pthread.h>

namespace qdal {

namespace {

struct Handler {
    std::mutex mutex;
    std::condition_variable done; // an invocation ended
    DAL_LOG_HANDLER handler = nullptr;
    void* context = nullptr;
    std::uint64_t generation = 0; // counts the handlers set
    // The invocations in progress, by the generation of the handler they run.
    std::map<std::uint64_t, int> running;
};

// Never destroyed: a thread may log while the process exits.
Handler& TheHandler()
{
    static Handler* handler = [] {
        auto* h = new Handler;
        // Held across fork; the child has none of its parent's other threads,
        // so none of their invocations.
        pthread_atfork([] { TheHandler().mutex.lock(); }, [] { TheHandler().mutex.unlock(); },
            [] {
                TheHandler().running.clear();
                TheHandler().mutex.unlock();
            });
        return h;
    }();
    return *handler;
}

std::atomic<bool> g_has_handler{false};

// The handler running on this thread; a message raised inside it is dropped.
thread_local bool t_in_handler = false;

} // namespace

void SetLogHandler(DAL_LOG_HANDLER handler, void* context)
{
    Handler& h = TheHandler();
    std::unique_lock<std::mutex> lock(h.mutex);
    h.handler = handler;
    h.context = context;
    std::uint64_t const replaced = h.generation++;
    g_has_handler.store(handler != nullptr, std::memory_order_release);
    // From inside a handler the wait could never end (this thread's own
    // invocation, or another thread's that waits here too): set, no wait.
    if (t_in_handler)
        return;
    h.done.wait(lock, [&] { return h.running.empty() || h.running.begin()->first > replaced; });
}

std::mutex& LogHandlerLock() { return TheHandler().mutex; }

bool HasLogHandler() { return g_has_handler.load(std::memory_order_acquire); }

void Log(int level, std::string const& text)
{
    if (!HasLogHandler() || t_in_handler)
        return;
    Handler& h = TheHandler();
    DAL_LOG_HANDLER handler;
    void* context;
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        handler = h.handler;
        context = h.context;
        generation = h.generation;
        if (handler == nullptr)
            return;
        ++h.running[generation];
    }
    // Ends the invocation also when the handler throws.
    struct Invocation {
        Handler& h;
        std::uint64_t generation;
        Invocation(Handler& handler_state, std::uint64_t g)
            : h(handler_state)
            , generation(g)
        {
            t_in_handler = true;
        }
        ~Invocation()
        {
            t_in_handler = false;
            std::lock_guard<std::mutex> lock(h.mutex);
            auto found = h.running.find(generation);
            if (found != h.running.end() && --found->second == 0) {
                h.running.erase(found);
                h.done.notify_all();
            }
        }
    } const invocation(h, generation);
    // Calls the handler makes have reports of their own; the enclosing
    // call's is as it was once the handler returns.
    HandlerReportScope const report_scope;
    handler(context, level, text.c_str());
}

} // namespace qdal
