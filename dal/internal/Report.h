#ifndef QUELLOR_DAL_INTERNAL_REPORT_H
#define QUELLOR_DAL_INTERNAL_REPORT_H

#include <memory>
#include <string>

#include "quellor_dal/DALError.h"
#include "quellor_dal/DALResult.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace qdal {

struct ThreadReport;

// Marks one exported call on the calling thread: clears the thread's
// failure report and names the operation that later reports carry. An
// operation that another calls changes nothing (it is part of that call).
class CallScope {
public:
    explicit CallScope(char const* operation);
    ~CallScope();

    // Ends the call with `result`: a success clears the report; a failure
    // keeps the report made on the way (or makes a general one) and passes
    // it to the log handler. Returns `result`.
    int Finish(int result);
    CallScope(CallScope const&) = delete;
    CallScope& operator=(CallScope const&) = delete;

private:
    ThreadReport* report_; // the thread's, found once per call
    bool nested_ = false;  // inside another operation of the same call
};

struct ReportDeleter {
    void operator()(void* report) const;
};

// For the run of a log handler: the thread's report (and the call in
// progress) are set aside, so that calls the handler makes are calls of
// their own with their own reports, and put back when the handler returns.
class HandlerReportScope {
public:
    HandlerReportScope();
    ~HandlerReportScope();
    HandlerReportScope(HandlerReportScope const&) = delete;
    HandlerReportScope& operator=(HandlerReportScope const&) = delete;

private:
    std::unique_ptr<void, ReportDeleter> saved_;
};

// Records the thread's failure report for the current call, replacing any
// earlier one of this call (the call's end passes it to the log handler).
// The texts are the library's own words, kept as given: a piece that comes
// from libpq or the server is passed through CallText by the caller.
// Returns `result`, so that an operation can `return Fail(DAL_ERR_PARAM, ...)`.
int Fail(int result, std::string message, std::string sqlstate = std::string(), std::string detail = std::string(),
    std::string hint = std::string());

// Fail with texts that are libpq's or the server's: each passes through
// CallText.
int FailWithServerText(int result, std::string message, std::string sqlstate = std::string(),
    std::string detail = std::string(), std::string hint = std::string());

// A value the current call binds that is secret (a password, a password's
// digest): scrubbed from every text of the call, as the connection string's
// passwords are. Forgotten when the call ends.
void AddCallSecret(std::string const& value);

// A failed argument check: DAL_ERR_PARAM naming the argument and why.
int FailParam(char const* argument, char const* why);

// True when the current call has recorded a report.
bool HasReport();

// The thread's report, for DALGetLastError.
bool CopyReport(DAL_ERROR_INFO& info);

// DALResultName's texts.
char const* ResultName(int result);

// The report's one-line text, as the log handler receives it.
std::string ReportText(DAL_ERROR_INFO const& info);

// The one-line form of a report and of a server's message:
// "head: kind [sqlstate]: message (detail: ...) (hint: ...)", without the
// head when it is empty and without the parts that are.
std::string MessageLine(std::string const& head, std::string const& kind, std::string const& sqlstate,
    std::string const& message, std::string const& detail, std::string const& hint);

// A text of libpq or of the server as the current call's reports and log
// lines carry it: the trailing newline and blanks dropped, every password
// of the call's connection string and every secret the call binds replaced
// by ***.
std::string CallText(std::string text);

// The exported operation of the call in progress on this thread; null outside one.
char const* CurrentOperation();

} // namespace qdal

#endif
