/*
 * Keeps, per thread, the outcome of the library call in progress and turns it into one line of
 * text. The outermost CallScope opens a call, steps record failures through Fail, and Finish
 * settles the result and logs a failure. HasReport and CopyReport still answer after the scope has
 * ended, until the thread's next outermost call starts. Server text passes through CallText, which
 * can only scrub secrets that AddCallSecret registered beforehand or that the connection info
 * holds.
 */
#include "internal/Report.h"

#include <memory>
#include <vector>

#include "internal/ConnInfo.h"
#include "internal/Context.h"
#include "internal/Log.h"

namespace qdal {

struct ThreadReport {
    // info counts as a report only while this is true; a later success clears the flag and leaves
    // the old texts in place.
    bool failed = false;
    DAL_ERROR_INFO info{};
    char const* operation = nullptr; // of the call in progress
    // Secret values the call binds (a password, its digest): scrubbed from
    // every text of the call.
    std::vector<std::string> secrets;
};

namespace {

// Overwrites the call's secrets before their memory is given back.
void WipeSecrets(std::vector<std::string>& secrets)
{
    for (std::string& secret : secrets) {
        // volatile keeps the compiler from dropping writes to memory that is about to be freed.
        volatile char* p = &secret[0];
        for (size_t i = 0; i < secret.size(); ++i)
            p[i] = '\0';
    }
    secrets.clear();
}

ThreadReport& Current()
{
    thread_local ThreadReport report;
    return report;
}

} // namespace

// Claims the thread's record when no operation is set; otherwise joins the outer call, whose name,
// secrets and failure stay untouched. The pointer stays valid while a HandlerReportScope is
// active, since that moves the record's contents and not its address.
CallScope::CallScope(char const* operation)
    : report_(&Current())
{
    ThreadReport& report = *report_;
    if (report.operation != nullptr) {
        // An exported operation that another calls: part of that call.
        nested_ = true;
        return;
    }
    report.operation = operation;
    report.failed = false;
    WipeSecrets(report.secrets);
}

CallScope::~CallScope()
{
    if (nested_)
        return;
    ThreadReport& report = *report_;
    report.operation = nullptr;
    WipeSecrets(report.secrets);
}

// Parks the current record on the heap and leaves an empty one, so an operation run inside the
// scope starts as an outermost call instead of joining the interrupted one.
HandlerReportScope::HandlerReportScope()
    : saved_(new ThreadReport(std::move(Current())))
{
    Current() = ThreadReport();
}

HandlerReportScope::~HandlerReportScope()
{
    // Must come first: the move assignment would release these strings without overwriting them.
    WipeSecrets(Current().secrets);
    Current() = std::move(*static_cast<ThreadReport*>(saved_.get()));
}

void ReportDeleter::operator()(void* report) const { delete static_cast<ThreadReport*>(report); }

std::string MessageLine(std::string const& head, std::string const& kind, std::string const& sqlstate,
    std::string const& message, std::string const& detail, std::string const& hint)
{
    std::string text;
    if (!head.empty())
        text = head + ": ";
    text += kind;
    if (!sqlstate.empty())
        text += " [" + sqlstate + "]";
    text += ": ";
    text += message;
    if (!detail.empty())
        text += " (detail: " + detail + ")";
    if (!hint.empty())
        text += " (hint: " + hint + ")";
    return text;
}

std::string ReportText(DAL_ERROR_INFO const& info)
{
    return MessageLine(info.operation.empty() ? std::string("quellor-dal") : info.operation, ResultName(info.result),
        info.sqlstate, info.message, info.detail, info.hint);
}

void AddCallSecret(std::string const& value)
{
    if (value.empty())
        return;
    std::vector<std::string>& secrets = Current().secrets;
    // Longest first, so that a secret inside another leaves nothing of it.
    auto at = secrets.begin();
    // With lengths 12 and 8 stored, a value of length 10 goes between them; an equal length goes
    // after its equals.
    while (at != secrets.end() && at->size() >= value.size())
        ++at;
    secrets.insert(at, value);
}

std::string CallText(std::string text)
{
    // libpq's messages end in a newline.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        return text;
    ThreadReport const& report = Current();
    if (!report.secrets.empty())
        text = ScrubSecrets(std::move(text), report.secrets);
    CallContext* context = CurrentContext();
    if (context == nullptr || context->conninfo == nullptr)
        return text;
    // Worked out for the first text that needs them, then kept on the context for later ones.
    if (!context->secrets_known) {
        context->secrets = SecretsOf(*context->conninfo);
        context->secrets_known = true;
    }
    return ScrubSecrets(std::move(text), context->secrets);
}

// Replaces the whole record, so the last failure wins. Outside a call the operation is empty, and
// ReportText then prints its fallback head.
int Fail(int result, std::string message, std::string sqlstate, std::string detail, std::string hint)
{
    ThreadReport& report = Current();
    report.failed = true;
    report.info.result = result;
    report.info.sqlstate = std::move(sqlstate);
    report.info.message = std::move(message);
    report.info.detail = std::move(detail);
    report.info.hint = std::move(hint);
    report.info.operation = report.operation != nullptr ? report.operation : "";
    return result;
}

int FailWithServerText(int result, std::string message, std::string sqlstate, std::string detail, std::string hint)
{
    return Fail(result, CallText(std::move(message)), std::move(sqlstate), CallText(std::move(detail)),
        CallText(std::move(hint)));
}

int CallScope::Finish(int result)
{
    ThreadReport& report = *report_;
    if (result == DAL_OK || result == DAL_NO_DATA) {
        report.failed = false;
        return result;
    }
    // If a step recorded DAL_ERR_SQL with "x" and the call ends in DAL_ERR_CONFLICT, the record is
    // rewritten with the new result and "x" as its message.
    if (!report.failed || report.info.result != result) {
        // The step that failed did not say why (or said so for another result).
        std::string why = report.failed ? report.info.message : std::string();
        Fail(result, why.empty() ? std::string("the operation failed") : why);
    }
    // A nested failure is left to the outer call, which logs only if it fails as well.
    if (!nested_ && HasLogHandler())
        Log(DAL_LOG_ERROR, ReportText(report.info));
    return result;
}

char const* CurrentOperation() { return Current().operation; }

int FailParam(char const* argument, char const* why)
{
    return Fail(DAL_ERR_PARAM, std::string("argument '") + argument + "' " + why);
}

bool HasReport() { return Current().failed; }

bool CopyReport(DAL_ERROR_INFO& info)
{
    ThreadReport const& report = Current();
    if (!report.failed)
        return false;
    info = report.info;
    return true;
}

char const* ResultName(int result)
{
    switch (result) {
        case DAL_OK: return "DAL_OK";
        case DAL_NO_DATA: return "DAL_NO_DATA";
        case DAL_ERR_CONNECT: return "DAL_ERR_CONNECT";
        case DAL_ERR_SQL: return "DAL_ERR_SQL";
        case DAL_ERR_PARAM: return "DAL_ERR_PARAM";
        case DAL_ERR_MEMORY: return "DAL_ERR_MEMORY";
        case DAL_ERR_CONFLICT: return "DAL_ERR_CONFLICT";
        default: return "DAL_RESULT_UNKNOWN";
    }
}

} // namespace qdal
