#include "internal/Report.h"

#include "internal/Config.h"
#include "internal/Context.h"
#include "internal/Log.h"

namespace qdal {

namespace {

struct ThreadReport {
    bool failed = false;
    DAL_ERROR_INFO info{};
    char const* operation = nullptr; // of the outermost call in progress
};

ThreadReport& Current()
{
    thread_local ThreadReport report;
    return report;
}

// No password of the call's connection string in any field of a report.
void ScrubReport(DAL_ERROR_INFO& info, std::string const& conninfo)
{
    info.message = ScrubSecrets(std::move(info.message), conninfo);
    info.detail = ScrubSecrets(std::move(info.detail), conninfo);
    info.hint = ScrubSecrets(std::move(info.hint), conninfo);
}

} // namespace

CallScope::CallScope(char const* operation)
    : outer_(false)
{
    ThreadReport& report = Current();
    if (report.operation == nullptr) {
        outer_ = true;
        report.operation = operation;
        report.failed = false;
    }
}

CallScope::~CallScope()
{
    if (outer_)
        Current().operation = nullptr;
}

std::string ReportText(DAL_ERROR_INFO const& info)
{
    std::string text = info.operation.empty() ? std::string("quellor-dal") : info.operation;
    text += ": ";
    text += ResultName(info.result);
    if (!info.sqlstate.empty())
        text += " [" + info.sqlstate + "]";
    text += ": ";
    text += info.message;
    if (!info.detail.empty())
        text += " (detail: " + info.detail + ")";
    if (!info.hint.empty())
        text += " (hint: " + info.hint + ")";
    return text;
}

int Fail(int result, std::string message, std::string sqlstate, std::string detail, std::string hint)
{
    // libpq's messages end in a newline.
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    ThreadReport& report = Current();
    report.failed = true;
    report.info.result = result;
    report.info.sqlstate = std::move(sqlstate);
    report.info.message = std::move(message);
    report.info.detail = std::move(detail);
    report.info.hint = std::move(hint);
    report.info.operation = report.operation != nullptr ? report.operation : "";
    CallContext const* context = CurrentContext();
    if (context != nullptr && context->conninfo != nullptr)
        ScrubReport(report.info, *context->conninfo);
    return result;
}

int CallScope::Finish(int result)
{
    ThreadReport& report = Current();
    if (result == DAL_OK || result == DAL_NO_DATA) {
        report.failed = false;
        return result;
    }
    if (!report.failed || report.info.result != result) {
        // The step that failed did not say why (or said so for another result).
        std::string why = report.failed ? report.info.message : std::string();
        Fail(result, why.empty() ? std::string("the operation failed") : why);
    }
    if (outer_ && HasLogHandler())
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
