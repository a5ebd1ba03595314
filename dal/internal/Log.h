#ifndef QUELLOR_DAL_INTERNAL_LOG_H
#define QUELLOR_DAL_INTERNAL_LOG_H

#include <mutex>
#include <string>

#include "quellor_dal/DALError.h"

namespace qdal {

// Passes a text to the caller's log handler, if one is set; dropped otherwise.
void Log(int level, std::string const& text);

// DALSetLogHandler's work.
void SetLogHandler(DAL_LOG_HANDLER handler, void* context);

// The handler's lock, held across fork. For the fork tests.
std::mutex& LogHandlerLock();

// True when a log handler is set (lets callers skip building a text).
bool HasLogHandler();

} // namespace qdal

#endif
