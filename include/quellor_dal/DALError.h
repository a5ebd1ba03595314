#ifndef QUELLOR_DAL_DALERROR_H
#define QUELLOR_DAL_DALERROR_H

#include <string>

#include "DALExport.h"

// Why the calling thread's last call failed.
//
// Every exported operation clears the calling thread's report when it starts
// and, when it returns anything other than DAL_OK or DAL_NO_DATA, leaves one.
// Reports belong to their thread: another thread's calls never change them.
// No report holds a password, a password digest or a statement's text.
struct DAL_ERROR_INFO {
    int result;            // the DAL_RESULT of the failed call
    std::string sqlstate;  // five characters from the server; empty when none was received
    std::string message;   // what went wrong: the server's message, libpq's, or the library's own
    std::string detail;    // the server's DETAIL, if any
    std::string hint;      // the server's HINT, if any
    std::string operation; // the exported function, e.g. "DB_Job::GetStatus"
};

// Copies the calling thread's report into `info`; false (and `info` left as
// it was) when the thread's last call did not fail.
QDAL_API bool DALGetLastError(DAL_ERROR_INFO& info);

// The name of a result code ("DAL_OK" ... "DAL_ERR_CONFLICT"), or
// "DAL_RESULT_UNKNOWN" for any other value. Never null.
QDAL_API char const* DALResultName(int result);

// Messages of the library and of the server, for the caller's log.
enum DAL_LOG_LEVEL { DAL_LOG_DEBUG = 0, DAL_LOG_NOTICE = 1, DAL_LOG_WARNING = 2, DAL_LOG_ERROR = 3 };
typedef void (*DAL_LOG_HANDLER)(void* context, int level, char const* text);

// Sets the process's log handler (null: none, the default). The handler
// receives the server's notices and warnings at their severity, each failure
// report as DAL_LOG_ERROR (the same text as the report), and warnings about
// the configuration. Without a handler these are dropped: the library never
// writes to stdout or stderr. The handler may be called from any thread that
// calls the library, at the same time from several. The text is valid during
// the call only.
// Lifetime: when DALSetLogHandler returns, no other thread is inside the
// handler it replaced and none will enter it, so the caller may free that
// handler's context. Called from inside a handler, it sets the new handler
// without waiting (it never deadlocks). A handler may call the library: a
// message raised on that thread while the handler runs is dropped (never
// passed to a handler again), and the nested call's report is its own: the
// enclosing call's report is as it was once the nested call returns.
QDAL_API void DALSetLogHandler(DAL_LOG_HANDLER handler, void* context);

// Where the library's connection strings come from for a call made now.
// `which`: 0 the main database, 1 the panel database. On DAL_OK, `conninfo`
// is the string with any password replaced by "***" and `source` names the
// environment variable, the configuration file's path or the built-in
// default. DAL_ERR_CONNECT (with a report) when the configuration fails
// closed for that database (an error in the configuration file or in a
// QUELLOR_DAL_ variable, a file that cannot be used or gives no string);
// DAL_ERR_PARAM for another `which`.
QDAL_API int DALGetConnectionInfo(int which, std::string& conninfo, std::string& source);

// Closes every idle connection that the process keeps for reuse (see the
// QUELLOR_DAL_POOL setting); harmless when there are none. For a caller about
// to fork, to drop a database or to change its configuration.
QDAL_API void DALCloseIdleConnections();

// The library's own version, "MAJOR.MINOR.PATCH" (the headers' version is
// QUELLOR_DAL_VERSION).
QDAL_API char const* DALVersion();

#endif
