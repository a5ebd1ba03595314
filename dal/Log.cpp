#include "internal/Log.h"

#include <atomic>
#include <mutex>

namespace qdal {

namespace {

// The handler and its context change together; readers take both under the
// lock, then call the handler outside it.
std::mutex g_handler_mutex;
DAL_LOG_HANDLER g_handler = nullptr;
void* g_context = nullptr;
std::atomic<bool> g_has_handler{false};

} // namespace

void SetLogHandler(DAL_LOG_HANDLER handler, void* context)
{
    std::lock_guard<std::mutex> lock(g_handler_mutex);
    g_handler = handler;
    g_context = context;
    g_has_handler.store(handler != nullptr, std::memory_order_release);
}

bool HasLogHandler() { return g_has_handler.load(std::memory_order_acquire); }

void Log(int level, std::string const& text)
{
    if (!HasLogHandler())
        return;
    DAL_LOG_HANDLER handler;
    void* context;
    {
        std::lock_guard<std::mutex> lock(g_handler_mutex);
        handler = g_handler;
        context = g_context;
    }
    if (handler != nullptr)
        handler(context, level, text.c_str());
}

} // namespace qdal
