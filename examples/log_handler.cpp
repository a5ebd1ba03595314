// Feeding the library's messages into the program's own logger: the
// server's notices and warnings, every failure report, and warnings about
// the configuration. Without a handler the library drops them; it never
// writes to stdout or stderr itself.
//
//   log_handler
#include <cstdio>
#include <mutex>
#include <string>

#include <quellor_dal.h>

namespace {

// The program's logger. The library may call the handler from any thread
// that calls it, from several at once, so the logger takes a lock.
class Logger {
public:
    explicit Logger(char const* program)
        : program_(program)
    {
    }

    void Write(char const* level, char const* text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::printf("%s [%s] %s\n", program_.c_str(), level, text);
        ++lines_;
    }

    int Lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::string program_;
    std::mutex mutex_;
    int lines_ = 0;
};

// The handler: `context` is what was given to DALSetLogHandler. The text is
// valid during the call only (copy it to keep it), and the handler must not
// call the library.
void FromLibrary(void* context, int level, char const* text)
{
    char const* name = "debug";
    switch (level) {
        case DAL_LOG_NOTICE: name = "notice"; break;
        case DAL_LOG_WARNING: name = "warning"; break;
        case DAL_LOG_ERROR: name = "error"; break;
        default: break;
    }
    static_cast<Logger*>(context)->Write(name, text);
}

} // namespace

int main()
{
    Logger logger("log_handler");
    DALSetLogHandler(FromLibrary, &logger);

    // A call that fails: its failure report reaches the logger as an error.
    CQlrListJob jobs;
    DB_Job::GetDetailList(jobs, DAL_JOB_CON_QUEUED);

    // A call that finds nothing is not a failure: nothing is logged.
    std::string value;
    DB_Setting::Get("NO_SUCH_SECTION", "NO_SUCH_KEY", value, nullptr);

    // Before the logger goes away, the handler goes: null means none.
    DALSetLogHandler(nullptr, nullptr);
    return logger.Lines() == 1 ? 0 : 1;
}
