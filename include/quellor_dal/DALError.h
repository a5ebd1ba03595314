/**
 * @file
 * Failure reports, result names, the log handler, connection information,
 * idle connections and the library's version.
 */
#ifndef QUELLOR_DAL_DALERROR_H
#define QUELLOR_DAL_DALERROR_H

#include <string>

#include "DALExport.h"

/**
 * Why the calling thread's last call failed.
 *
 * Every exported operation clears the calling thread's report when it starts
 * and, when it returns anything other than DAL_OK or DAL_NO_DATA, leaves one.
 * Reports belong to their thread: another thread's calls never change them.
 * No report holds a password, a password digest or a statement's text.
 */
struct DAL_ERROR_INFO {
    int result;            ///< the DAL_RESULT of the failed call
    std::string sqlstate;  ///< five characters from the server; empty when none was received
    std::string message;   ///< what went wrong: the server's message, libpq's, or the library's own
    std::string detail;    ///< the server's DETAIL, if any
    std::string hint;      ///< the server's HINT, if any
    std::string operation; ///< the exported function, e.g. "DB_Job::GetStatus"
};

/**
 * Copies the calling thread's failure report.
 *
 * @param[out] info receives the report; left as it was when there is none.
 * @return true when the thread's last call failed (a report was copied);
 *         false when it returned DAL_OK or DAL_NO_DATA, or no call was made.
 * @par Thread safety
 * Any thread; it reads only the calling thread's own report.
 */
QDAL_API bool DALGetLastError(DAL_ERROR_INFO& info);

/**
 * The name of a result code.
 *
 * @param result any int.
 * @return "DAL_OK" ... "DAL_ERR_CONFLICT", or "DAL_RESULT_UNKNOWN" for any
 *         other value; a static text, never null.
 * @par Thread safety
 * Any thread, at any time.
 */
QDAL_API char const* DALResultName(int result);

/** Severity of a message passed to the log handler. */
enum DAL_LOG_LEVEL {
    DAL_LOG_DEBUG = 0,   ///< the server's DEBUG messages
    DAL_LOG_NOTICE = 1,  ///< the server's NOTICE and INFO messages
    DAL_LOG_WARNING = 2, ///< the server's WARNINGs and the configuration's warnings
    DAL_LOG_ERROR = 3    ///< each failure report, as DALGetLastError gives it
};

/**
 * A log handler: receives `context` as given to DALSetLogHandler, a
 * DAL_LOG_LEVEL and the message text (valid during the call only).
 */
typedef void (*DAL_LOG_HANDLER)(void* context, int level, char const* text);

/**
 * Sets the process's log handler.
 *
 * The handler receives the server's notices and warnings at their severity,
 * each failure report as DAL_LOG_ERROR (the same text as the report), and
 * the configuration's warnings and errors (once for each content of the
 * configuration). Without a handler these are dropped: the library never
 * writes to stdout or stderr.
 *
 * Lifetime: when DALSetLogHandler returns, no other thread is inside the
 * handler it replaced and none will enter it, so the caller may free that
 * handler's context at once. Called from inside a handler, it sets the new
 * handler without waiting (it never deadlocks).
 *
 * A handler may call the library: a message raised on that thread while the
 * handler runs is dropped (never passed to a handler again, so nothing
 * recurses), a call it makes has a report of its own, and the enclosing
 * call's report is as it was when the handler returns.
 *
 * @param handler the function to call, or null for none (the default).
 * @param context passed to every call of the handler as it is; the library
 *        never dereferences it. It must stay valid until DALSetLogHandler
 *        replaces the handler.
 * @par Thread safety
 * Any thread may set it; it waits for other threads' calls of the handler it
 * replaces to end. The handler may be called from any thread that calls the
 * library, at the same time from several. The text is valid during the call
 * only.
 */
QDAL_API void DALSetLogHandler(DAL_LOG_HANDLER handler, void* context);

/**
 * Where the library's connection string comes from for a call made now.
 *
 * @param which 0 the main database, 1 the panel database.
 * @param[out] conninfo on DAL_OK the connection string, with any password
 *        replaced by "***"; otherwise unchanged.
 * @param[out] source on DAL_OK the environment variable, the configuration
 *        file's path or the built-in default; otherwise unchanged.
 * @retval DAL_OK both are written.
 * @retval DAL_ERR_CONNECT the configuration fails closed for that database:
 *         an error in the configuration file or in a QUELLOR_DAL_ variable,
 *         a file that cannot be used, or a file that gives no string for it
 *         (the report says which and why).
 * @retval DAL_ERR_PARAM `which` is neither 0 nor 1.
 * @threadsafe
 */
QDAL_API int DALGetConnectionInfo(int which, std::string& conninfo, std::string& source);

/**
 * Closes every idle connection that the process keeps for reuse (see the
 * QUELLOR_DAL_POOL setting); harmless when there are none. For a caller about
 * to fork, to drop a database or to change its configuration.
 * @par Thread safety
 * Any thread; connections that other threads' calls hold are not touched
 * (they are closed or kept when those calls end).
 */
QDAL_API void DALCloseIdleConnections();

/**
 * The library's own version.
 * @return "MAJOR.MINOR.PATCH", a static text (the headers' version is
 *         QUELLOR_DAL_VERSION, DALVersion.h).
 * @par Thread safety
 * Any thread, at any time.
 */
QDAL_API char const* DALVersion();

#endif
