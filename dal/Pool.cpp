#include "internal/Pool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <libpq-fe.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "internal/Context.h"
#include "internal/Stats.h"

namespace qdal {

using Clock = std::chrono::steady_clock;

// One connection string's share of the pool. Made once per string and never
// freed, so that a thread's slot may keep a pointer to it.
struct PoolString {
    explicit PoolString(std::uint64_t string_id)
        : id(string_id)
    {
    }
    std::uint64_t const id;        // the connection string's id (ConnSource::id)
    std::vector<Connection*> idle; // under the pool's lock; oldest first
    // The connections counted against the limit: idle here, idle in a slot,
    // or taken from either by a call in progress.
    std::atomic<int> kept{0};
};

namespace {

// The process id, read once and refreshed in the child after fork (getpid is
// a system call, and the pool asks at every call).
std::atomic<pid_t> g_pid{0};

void RefreshPid() { g_pid.store(getpid(), std::memory_order_relaxed); }

pid_t CurrentPid()
{
    pid_t pid = g_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        RefreshPid();
        pid = g_pid.load(std::memory_order_relaxed);
    }
    return pid;
}

// One thread's slot. Only its thread puts a connection in; any thread may
// take one out (an exchange with null), so whoever gets the pointer owns
// the connection. A cache line of its own: each call writes it, and slots
// of other threads must not share the line.
struct alignas(64) Slot {
    std::atomic<Connection*> conn{nullptr};
    // When the connection in it was put in (steady clock ticks), written
    // before it, so that a sweep can tell an expired one without owning it.
    std::atomic<long long> since{0};
    // Its thread's own: the string of the connection it put in last.
    PoolString* last = nullptr;
};

// The connections to close after the lock is released. Fixed in size, so
// that collecting them never allocates (it runs in destructors); the callers
// that must close everything come back for the rest.
struct ToClose {
    static constexpr size_t kMax = 16;
    Connection* conns[kMax];
    Stat why[kMax];
    size_t count = 0;
    bool full() const { return count == kMax; }
    void Add(Connection* conn, Stat reason)
    {
        why[count] = reason;
        conns[count++] = conn;
    }
    void CloseAll() noexcept;
};

// Closes a connection the caller owns and takes it out of its string's
// count.
void Close(Connection* connection, Stat why) noexcept
{
    if (connection->conn != nullptr)
        PQfinish(connection->conn);
    if (connection->kept_by != nullptr)
        connection->kept_by->kept.fetch_sub(1, std::memory_order_relaxed);
    Count(why);
    delete connection;
}

void ToClose::CloseAll() noexcept
{
    for (size_t i = 0; i < count; ++i)
        Close(conns[i], why[i]);
    count = 0;
}

bool Expired(Connection const* connection, Clock::time_point now, int idle_seconds)
{
    return connection->since < now - std::chrono::seconds(idle_seconds);
}

class Pool;
Pool& ThePool();

class Pool {
public:
    Pool()
        : pid_(CurrentPid())
    {
        // Across fork the lock is held, so that a child never starts with a
        // lock that another thread of its parent held; the child learns its
        // own process id.
        pthread_atfork([] { ThePool().mutex_.lock(); }, [] { ThePool().mutex_.unlock(); },
            [] {
                RefreshPid();
                ThePool().mutex_.unlock();
            });
    }

    // The share of the string `id`, made on first use.
    PoolString* Find(std::uint64_t id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return FindLocked(id);
    }

    // Moves out the expired connections of `string` and takes its most
    // recent idle one, if any.
    Connection* Pop(std::uint64_t id, Clock::time_point now, int idle_seconds, ToClose& to_close)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ForgetForkedParent();
        auto found = strings_.find(id);
        if (found == strings_.end())
            return nullptr;
        std::vector<Connection*>& list = found->second->idle;
        Expire(list, now, idle_seconds, to_close);
        if (list.empty())
            return nullptr;
        Connection* connection = list.back();
        list.pop_back();
        return connection;
    }

    // Keeps a counted connection in its string's list (expired ones moved
    // out first). May throw std::bad_alloc; the caller then closes it.
    void Push(Connection* connection, Clock::time_point now, int idle_seconds, ToClose& to_close)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ForgetForkedParent();
        std::vector<Connection*>& list = connection->kept_by->idle;
        Expire(list, now, idle_seconds, to_close);
        list.push_back(connection);
    }

    // Closes the expired connections of `string`'s list; true when any.
    bool ExpireString(PoolString* string, Clock::time_point now, int idle_seconds)
    {
        ToClose to_close;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ForgetForkedParent();
            Expire(string->idle, now, idle_seconds, to_close);
        }
        bool const any = to_close.count > 0;
        to_close.CloseAll();
        return any;
    }

    // A connection of the parent that a child took out of a slot: let go of
    // without a word to the server.
    void Abandon(Connection* connection)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ForgetForkedParent();
        AbandonLocked(connection);
    }

    // The calling thread's slot, registered on first use; null when it
    // could not be allocated (the shared list then serves the thread).
    Slot* ThreadSlot() noexcept
    {
        if (t_slot == nullptr && !t_slot_failed)
            RegisterSlot();
        return t_slot;
    }

    // Moves out up to a batch of the idle connections (every slot's
    // included), or only the expired ones when `expired_only`; true when
    // some may be left for another batch.
    bool Collect(bool expired_only, Clock::time_point now, int idle_seconds, ToClose& to_close) noexcept
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ForgetForkedParent();
        for (Slot* slot : slots_) {
            if (to_close.full())
                return true;
            // Only a slot's own thread puts a connection in; here they are
            // only taken out, so that what a thread finds in its slot is
            // always what it put there.
            Connection* connection;
            if (!expired_only) {
                connection = slot->conn.exchange(nullptr, std::memory_order_acq_rel);
            } else {
                connection = slot->conn.load(std::memory_order_acquire);
                if (connection == nullptr ||
                    !(Clock::time_point(Clock::duration(slot->since.load(std::memory_order_relaxed))) <
                        now - std::chrono::seconds(idle_seconds)) ||
                    !slot->conn.compare_exchange_strong(connection, nullptr, std::memory_order_acq_rel))
                    continue;
            }
            if (connection == nullptr)
                continue;
            if (!expired_only || Expired(connection, now, idle_seconds)) {
                to_close.Add(connection, Stat::ConnectionsClosedIdle);
                continue;
            }
            // Given back again meanwhile, and young: to the shared list (or
            // closed when that fails).
            try {
                connection->kept_by->idle.push_back(connection);
            } catch (...) {
                to_close.Add(connection, Stat::ConnectionsClosed);
            }
        }
        for (auto& entry : strings_) {
            std::vector<Connection*>& list = entry.second->idle;
            if (expired_only) {
                Expire(list, now, idle_seconds, to_close);
            } else {
                while (!list.empty() && !to_close.full()) {
                    to_close.Add(list.back(), Stat::ConnectionsClosedIdle);
                    list.pop_back();
                }
            }
            if (to_close.full())
                return true;
        }
        return false;
    }

    std::mutex& Lock() { return mutex_; }

    void CloseAll() noexcept
    {
        for (bool more = true; more;) {
            ToClose to_close;
            more = Collect(false, Clock::now(), 0, to_close);
            to_close.CloseAll();
        }
    }

    // At most once a second, a thread that gives a connection back closes
    // the expired ones of every slot and list, so that a thread that stopped
    // calling does not keep its connection past the idle limit.
    void MaybeSweep(Clock::time_point now, int idle_seconds) noexcept
    {
        long long const ticks = now.time_since_epoch().count();
        long long due = next_sweep_.load(std::memory_order_relaxed);
        if (ticks < due)
            return;
        long long const next = ticks + std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count();
        if (!next_sweep_.compare_exchange_strong(due, next, std::memory_order_relaxed))
            return; // another thread sweeps
        for (bool more = true; more;) {
            ToClose to_close;
            more = Collect(true, now, idle_seconds, to_close);
            to_close.CloseAll();
        }
    }

private:
    static thread_local Slot* t_slot;
    static thread_local bool t_slot_failed;

    // Ends the calling thread's slot: taken out of the pool, and its
    // connection given to the shared list (or closed).
    struct SlotEnd {
        ~SlotEnd() { ThePool().EndSlot(); }
    };

    void RegisterSlot() noexcept
    {
        try {
            static thread_local SlotEnd end; // made before the slot: ends it when the thread ends
            Slot* slot = new Slot;
            try {
                std::lock_guard<std::mutex> lock(mutex_);
                slots_.push_back(slot);
            } catch (...) {
                delete slot;
                throw;
            }
            t_slot = slot;
        } catch (...) {
            t_slot_failed = true;
        }
    }

    void EndSlot() noexcept
    {
        Slot* slot = t_slot;
        t_slot = nullptr;
        t_slot_failed = true; // a later call of this thread (another destructor) uses the list
        if (slot == nullptr)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& entry : slots_) {
                if (entry == slot) {
                    entry = slots_.back();
                    slots_.pop_back();
                    break;
                }
            }
        }
        Connection* connection = slot->conn.exchange(nullptr, std::memory_order_acq_rel);
        delete slot;
        if (connection == nullptr)
            return;
        ToClose to_close;
        try {
            if (connection->pid != CurrentPid()) {
                Abandon(connection);
                return;
            }
            Push(connection, Clock::now(), 1 << 30, to_close);
        } catch (...) {
            Close(connection, Stat::ConnectionsClosed);
        }
        to_close.CloseAll();
    }

    PoolString* FindLocked(std::uint64_t id)
    {
        std::unique_ptr<PoolString>& string = strings_[id];
        if (!string)
            string.reset(new PoolString(id));
        return string.get();
    }

    // After fork the child never uses, closes or writes to its parent's
    // connections: it lets go of them without a word to the server (their
    // memory stays reachable from here, so it is not reported as a leak).
    void ForgetForkedParent() noexcept
    {
        pid_t const now = CurrentPid();
        if (now == pid_)
            return;
        pid_ = now;
        for (auto& entry : strings_) {
            for (Connection* connection : entry.second->idle)
                AbandonLocked(connection);
            entry.second->idle.clear();
            entry.second->kept.store(0, std::memory_order_relaxed);
        }
        for (Slot* slot : slots_)
            if (Connection* connection = slot->conn.exchange(nullptr, std::memory_order_acq_rel))
                AbandonLocked(connection);
    }

    static void AbandonLocked(Connection* connection) noexcept
    {
        try {
            static std::vector<Connection*>* abandoned = new std::vector<Connection*>;
            abandoned->push_back(connection);
        } catch (...) {
            // Unreachable from now on, but still never touched.
        }
    }

    static void Expire(std::vector<Connection*>& list, Clock::time_point now, int idle_seconds, ToClose& to_close)
    {
        // The oldest entries come first: nothing to do when the first is young.
        if (list.empty() || !Expired(list.front(), now, idle_seconds))
            return;
        size_t keep = 0;
        for (Connection* connection : list) {
            if (Expired(connection, now, idle_seconds) && !to_close.full())
                to_close.Add(connection, Stat::ConnectionsClosedIdle);
            else
                list[keep++] = connection;
        }
        list.resize(keep);
    }

    std::mutex mutex_;
    pid_t pid_;
    std::unordered_map<std::uint64_t, std::unique_ptr<PoolString>> strings_;
    std::vector<Slot*> slots_;
    std::atomic<long long> next_sweep_{0};
};

thread_local Slot* Pool::t_slot = nullptr;
thread_local bool Pool::t_slot_failed = false;

// Never destroyed: a thread may end, and give its slot back, after the
// process's static objects are gone. Its idle connections are closed at exit.
Pool& ThePool()
{
    static Pool* pool = [] {
        Pool* made = new Pool;
        std::atexit([] { ThePool().CloseAll(); });
        return made;
    }();
    return *pool;
}

// The checks made before an idle connection is handed out, without a round
// trip: status OK, no transaction, and a socket with no hang-up. Anything to
// read on an idle connection is consumed: a notice or a parameter change
// leaves it usable, the server's farewell before it closes does not.
bool StillUsable(PGconn* conn)
{
    if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE)
        return false;
    int const fd = PQsocket(conn);
    if (fd < 0)
        return false;
    for (int round = 0; round < 4; ++round) {
        pollfd p{fd, POLLIN, 0};
        int const n = poll(&p, 1, 0);
        if (n == 0)
            break;
        if (n < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
        if (!ConsumeIdleInput(conn))
            return false;
        if (round == 3)
            return false; // still talking: not an idle connection
    }
    while (PGnotify* notify = PQnotifies(conn))
        PQfreemem(notify);
    return PQtransactionStatus(conn) == PQTRANS_IDLE;
}

// Hands `connection` to the caller when it passes the checks, else closes
// it. False when it was closed.
bool Usable(Connection* connection, Clock::time_point now, int idle_seconds)
{
    if (Expired(connection, now, idle_seconds)) {
        Close(connection, Stat::ConnectionsClosedIdle);
        return false;
    }
    if (!StillUsable(connection->conn)) {
        Close(connection, Stat::ConnectionsClosedStale);
        return false;
    }
    return true;
}

// Reserves a place under the string's limit.
bool Reserve(PoolString* string, int max_idle)
{
    int kept = string->kept.load(std::memory_order_relaxed);
    while (kept < max_idle) {
        if (string->kept.compare_exchange_weak(kept, kept + 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

} // namespace

std::string const* PreparedStatements::NameOf(char const* statement, bool& fresh)
{
    auto found = names_.find(std::string_view(statement));
    if (found != names_.end()) {
        fresh = false;
        return &found->second.name;
    }
    if (names_.size() >= kMax)
        return nullptr;
    Entry entry{std::unique_ptr<std::string>(new std::string(statement)), "qdal_" + std::to_string(++next_)};
    std::string_view const key(*entry.text);
    fresh = true;
    return &names_.emplace(key, std::move(entry)).first->second.name;
}

void PreparedStatements::Forget(char const* statement) { names_.erase(std::string_view(statement)); }

std::unique_ptr<Connection> NewConnection()
{
    std::unique_ptr<Connection> connection(new Connection);
    connection->pid = CurrentPid();
    return connection;
}

std::unique_ptr<Connection> TakeIdleConnection(std::uint64_t conninfo_id, int idle_seconds)
{
    Pool& pool = ThePool();
    Clock::time_point const now = Clock::now();
    Slot* slot = pool.ThreadSlot();
    // The thread's own slot, without a lock: only this thread puts into it,
    // so what it finds there is what it put in last, unless another thread
    // emptied it.
    if (slot != nullptr && slot->last != nullptr && slot->last->id == conninfo_id) {
        if (Connection* connection = slot->conn.exchange(nullptr, std::memory_order_acq_rel)) {
            if (connection->pid != CurrentPid()) {
                pool.Abandon(connection);
            } else if (Usable(connection, now, idle_seconds)) {
                Count(Stat::ConnectionsReused);
                return std::unique_ptr<Connection>(connection);
            }
        }
    }
    for (;;) {
        ToClose to_close;
        Connection* connection = pool.Pop(conninfo_id, now, idle_seconds, to_close);
        to_close.CloseAll();
        if (connection == nullptr)
            return nullptr;
        if (Usable(connection, now, idle_seconds)) {
            Count(Stat::ConnectionsReused);
            return std::unique_ptr<Connection>(connection);
        }
    }
}

void GiveBackConnection(std::uint64_t conninfo_id, std::unique_ptr<Connection> owned, int max_idle,
    int idle_seconds) noexcept
{
    if (!owned)
        return;
    Connection* connection = owned.release();
    PGconn* conn = connection->conn;
    if (conn == nullptr) { // closed or handed out by the call
        if (connection->kept_by != nullptr)
            connection->kept_by->kept.fetch_sub(1, std::memory_order_relaxed);
        delete connection;
        return;
    }
    bool const idle = max_idle > 0 && connection->pid == CurrentPid() && PQstatus(conn) == CONNECTION_OK &&
        PQtransactionStatus(conn) == PQTRANS_IDLE && PQpipelineStatus(conn) == PQ_PIPELINE_OFF && !PQisBusy(conn);
    if (!idle) {
        Close(connection, Stat::ConnectionsClosed);
        return;
    }
    Pool& pool = ThePool();
    Clock::time_point const now = Clock::now();
    Slot* slot = pool.ThreadSlot();
    ToClose to_close;
    // Runs in the frame's destructor: a failed allocation while keeping the
    // connection closes it instead of leaving as an exception.
    try {
        PoolString* string = connection->kept_by;
        bool keep = true;
        if (string == nullptr) {
            string = slot != nullptr && slot->last != nullptr && slot->last->id == conninfo_id ? slot->last
                                                                                               : pool.Find(conninfo_id);
            // The list's expired connections make room, when there are.
            keep = Reserve(string, max_idle) ||
                (pool.ExpireString(string, now, idle_seconds) && Reserve(string, max_idle));
            if (keep)
                connection->kept_by = string;
        } else {
            // Beyond a limit that was lowered: fewer are kept from now on.
            keep = string->kept.load(std::memory_order_relaxed) <= max_idle;
        }
        if (!keep) {
            Close(connection, Stat::ConnectionsClosed);
        } else {
            connection->since = now;
            if (slot != nullptr && slot->conn.load(std::memory_order_relaxed) == nullptr) {
                slot->last = string;
                slot->since.store(now.time_since_epoch().count(), std::memory_order_relaxed);
                slot->conn.store(connection, std::memory_order_release);
            } else {
                pool.Push(connection, now, idle_seconds, to_close);
            }
        }
    } catch (...) {
        Close(connection, Stat::ConnectionsClosed);
    }
    to_close.CloseAll();
    pool.MaybeSweep(now, idle_seconds);
}

void CloseIdleConnections() { ThePool().CloseAll(); }

std::mutex& PoolLock() { return ThePool().Lock(); }

} // namespace qdal
