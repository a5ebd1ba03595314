#ifndef QUELLOR_DAL_INTERNAL_POOL_H
#define QUELLOR_DAL_INTERNAL_POOL_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <sys/types.h>

typedef struct pg_conn PGconn;

namespace qdal {

// The connections the process keeps for reuse, per connection string.
//
// Each thread has a slot for one connection: the one it gave back last is
// kept there and taken back by its next call without a lock. The shared
// list (under a lock held only to move pointers, never during I/O) serves
// when the slot is empty, full or holds another string's connection.
// QUELLOR_DAL_POOL limits, per string, the connections kept: idle in the
// list, idle in a slot, or taken from either by a call in progress. Nothing
// here starts a thread; idle limits are applied when connections are taken
// or given back, and every slot is swept for them at most once a second.

struct PoolString;

// The statements prepared on one connection (QUELLOR_DAL_PREPARE), by their
// text, each under a name of its own ("qdal_1", "qdal_2", ...).
class PreparedStatements {
public:
    // The most kept per connection; further statements run unprepared.
    static constexpr std::size_t kMax = 256;
    // The name of `statement` on this connection, made when it has none
    // (`fresh` then true: it is yet to be prepared). Null when kMax are kept.
    std::string const* NameOf(char const* statement, bool& fresh);
    // The server does not hold `statement` (its prepare failed), or holds
    // none of them (it lost them).
    void Forget(char const* statement);
    void ForgetAll() { names_.clear(); }

private:
    struct Entry {
        std::unique_ptr<std::string> text; // the key's storage
        std::string name;
    };
    std::unordered_map<std::string_view, Entry> names_;
    unsigned long next_ = 0;
};

// One connection of the library's operations and what lives as long as it.
struct alignas(64) Connection { // written at every call: a cache line of its own
    PGconn* conn = nullptr;     // owned here only while kept; during a call the session holds it
    PreparedStatements prepared;

    // The pool's bookkeeping.
    PoolString* kept_by = nullptr;                 // counted against this string's limit; null when not kept
    pid_t pid = 0;                                 // the process that opened it
    std::chrono::steady_clock::time_point since{}; // given back at
};

// The kept connection for the string `conninfo_id` (ConnSource::id) to hand to a call, with its PGconn
// moved out to the caller (the thread's slot first, then the shared list's
// most recently given back): checked first (opened by this process,
// libpq's status OK, nothing to read and no hang-up on its socket, not idle
// longer than `idle_seconds`); failed and expired ones are closed on the
// way. Null when there is none.
std::unique_ptr<Connection> TakeIdleConnection(std::uint64_t conninfo_id, int idle_seconds);

// A new connection's bookkeeping, for a connection opened by this process.
std::unique_ptr<Connection> NewConnection();

// Gives a connection back after a call, its PGconn in `connection->conn`
// (null when the call closed it or handed it out). It is kept only when it
// is idle (no transaction, no result pending, status OK), was opened by this
// process and the string keeps fewer than `max_idle`: in the thread's slot
// when that is free, else in the shared list. Otherwise it is closed.
void GiveBackConnection(std::uint64_t conninfo_id, std::unique_ptr<Connection> connection, int max_idle,
    int idle_seconds) noexcept;

// Closes every idle connection of this process: the shared list's and those
// in every thread's slot.
void CloseIdleConnections();

// The pool's lock, held across fork. For the fork tests.
std::mutex& PoolLock();

} // namespace qdal

#endif
