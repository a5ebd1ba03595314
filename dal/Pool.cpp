#include "internal/Pool.h"

#include "internal/Context.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <libpq-fe.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace qdal {

namespace {

using Clock = std::chrono::steady_clock;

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

struct Idle {
    PGconn* conn;
    Clock::time_point since;
};

using IdleMap = std::unordered_map<std::uint64_t, std::vector<Idle>>;

// The connections to close after the lock is released. Fixed in size, so
// that collecting them never allocates (it runs in destructors); expired
// connections beyond it are closed by a later call.
struct ToClose {
    static constexpr size_t kMax = 16;
    PGconn* conns[kMax];
    size_t count = 0;
    bool full() const { return count == kMax; }
    void Add(PGconn* conn) { conns[count++] = conn; }
    void CloseAll()
    {
        for (size_t i = 0; i < count; ++i)
            PQfinish(conns[i]);
        count = 0;
    }
};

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
    // At process exit the idle connections are closed cleanly (not in a
    // child that inherited them: those belong to the parent).
    ~Pool() { CloseAll(); }

    // Moves out the connections to close (expired ones) and takes the most
    // recent one for `conninfo`, if any.
    PGconn* Pop(std::uint64_t conninfo, int idle_seconds, ToClose& to_close)
    {
        Clock::time_point const now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        ForgetForkedParent();
        auto found = idle_.find(conninfo);
        if (found == idle_.end())
            return nullptr;
        std::vector<Idle>& list = found->second;
        Expire(list, now, idle_seconds, to_close);
        if (list.empty())
            return nullptr;
        PGconn* conn = list.back().conn;
        list.pop_back();
        return conn;
    }

    // Keeps `conn` when there is room; false when the caller must close it.
    bool Push(std::uint64_t conninfo, PGconn* conn, int max_idle, int idle_seconds, ToClose& to_close)
    {
        Clock::time_point const now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        ForgetForkedParent();
        std::vector<Idle>& list = idle_[conninfo];
        Expire(list, now, idle_seconds, to_close);
        if (static_cast<int>(list.size()) >= max_idle)
            return false;
        list.push_back(Idle{conn, now});
        return true;
    }

    void CloseAll()
    {
        IdleMap all;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ForgetForkedParent();
            all.swap(idle_);
        }
        for (auto& entry : all)
            for (Idle const& idle : entry.second)
                PQfinish(idle.conn);
    }

private:
    // After fork the child never uses, closes or writes to its parent's
    // connections: it lets go of them without a word to the server (their
    // memory stays reachable from here, so it is not reported as a leak).
    void ForgetForkedParent()
    {
        pid_t const now = CurrentPid();
        if (now == pid_)
            return;
        static std::vector<IdleMap>* abandoned = new std::vector<IdleMap>;
        abandoned->push_back(std::move(idle_));
        idle_.clear();
        pid_ = now;
    }

    static void Expire(std::vector<Idle>& list, Clock::time_point now, int idle_seconds, ToClose& to_close)
    {
        // The oldest entries come first: nothing to do when the first is young.
        Clock::time_point const limit = now - std::chrono::seconds(idle_seconds);
        if (list.empty() || !(list.front().since < limit))
            return;
        size_t keep = 0;
        for (Idle const& idle : list) {
            if (idle.since < limit && !to_close.full())
                to_close.Add(idle.conn);
            else
                list[keep++] = idle;
        }
        list.resize(keep);
    }

public:
    std::mutex mutex_; // held across fork (see the constructor)

private:
    pid_t pid_;
    IdleMap idle_;
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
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

} // namespace

PGconn* TakeIdleConnection(std::uint64_t conninfo, int idle_seconds)
{
    Pool& pool = ThePool();
    for (;;) {
        ToClose to_close;
        PGconn* conn = pool.Pop(conninfo, idle_seconds, to_close);
        to_close.CloseAll();
        if (conn == nullptr)
            return nullptr;
        if (StillUsable(conn))
            return conn;
        PQfinish(conn);
    }
}

void GiveBackConnection(std::uint64_t conninfo, PGconn* conn, int max_idle, int idle_seconds) noexcept
{
    if (conn == nullptr)
        return;
    Pool& pool = ThePool();
    bool const idle =
        max_idle > 0 && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE && !PQisBusy(conn);
    ToClose to_close;
    bool kept = false;
    if (idle) {
        // Runs in the frame's destructor: a failed allocation while keeping
        // the connection closes it instead of leaving as an exception.
        try {
            kept = pool.Push(conninfo, conn, max_idle, idle_seconds, to_close);
        } catch (...) {
            kept = false;
        }
    }
    if (!kept)
        PQfinish(conn);
    to_close.CloseAll();
}

void CloseIdleConnections() { ThePool().CloseAll(); }

std::mutex& PoolLock() { return ThePool().mutex_; }

} // namespace qdal
