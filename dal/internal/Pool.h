#ifndef QUELLOR_DAL_INTERNAL_POOL_H
#define QUELLOR_DAL_INTERNAL_POOL_H

#include <cstdint>
#include <mutex>

typedef struct pg_conn PGconn;

namespace qdal {

// The idle connections the process keeps for reuse, per connection string
// (by the string's id, ConnSource::id).
// Nothing here starts a thread; idle limits are applied when connections are
// taken or given back. The lock is held only to move pointers, never during
// I/O.

// The most recently given back idle connection for the string that passes
// the checks (opened by this process, libpq's status OK, nothing to read and
// no hang-up on its socket, not idle longer than `idle_seconds`); failed and
// expired ones are closed on the way. Null when there is none.
PGconn* TakeIdleConnection(std::uint64_t conninfo_id, int idle_seconds);

// Gives a connection back after a call. It is kept only when it is idle
// (no transaction, no result pending, status OK), was opened by this process
// and fewer than `max_idle` are kept for the string; otherwise it is closed.
void GiveBackConnection(std::uint64_t conninfo_id, PGconn* conn, int max_idle, int idle_seconds) noexcept;

// Closes every idle connection of this process.
void CloseIdleConnections();

// The pool's lock, held across fork. For the fork tests.
std::mutex& PoolLock();

} // namespace qdal

#endif
