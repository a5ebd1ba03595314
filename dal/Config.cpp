// The configuration: the environment, then the configuration file, then the
// built-in values; resolved once per state of both and shared by the calls
// until either changes. Warnings and errors reach the log handler once per
// resolved content.
#include "internal/Config.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/ConnInfo.h"
#include "internal/Log.h"

namespace qdal {

char const kDefaultMainConnInfo[] = "host=localhost port=5432 dbname=quellor_db user=postgres connect_timeout=10";
char const kDefaultPanelConnInfo[] = "host=localhost port=5432 dbname=lcd_db user=postgres connect_timeout=10";
char const* const kConfigKeyNames[kConfigKeyCount] = {"main", "panel", "pool", "pool_idle", "timeout", "prepare",
    "watch_main", "watch_panel"};

// A configuration file is a few lines; anything larger is not one.
size_t const kMaxConfigSize = size_t(1) << 20;

namespace {

char const kDefaultConfigPath[] = "/etc/quellor/dal.conf";
char const kDefaultSource[] = "built-in default";

// File times come from a clock with a coarse tick: a file changed within the
// last moments may change again with the same times and size. Such content is
// read again at each check until the file is this much older than the read.
time_t const kSettleSeconds = 2;
// How often the file is looked at while the environment stays the same.
auto const kCheckInterval = std::chrono::seconds(1);
// A file that changes during each of this many reads is refused for the call.
int const kReadAttempts = 3;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A value for a message: control characters shown as '?', at most 64 bytes.
std::string Shown(std::string const& text)
{
    std::string shown;
    for (char c : text.substr(0, 64))
        shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return "'" + shown + (text.size() > 64 ? "...'" : "'");
}

// ---- The environment.

enum EnvName {
    kMainVar,
    kPanelVar,
    kConfigVar,
    kPoolVar,
    kPoolIdleVar,
    kTimeoutVar,
    kPrepareVar,
    kWatchMainVar,
    kWatchPanelVar,
    kEnvCount
};
char const* const kEnvNames[kEnvCount] = {"QUELLOR_DAL_MAIN", "QUELLOR_DAL_PANEL", "QUELLOR_DAL_CONFIG",
    "QUELLOR_DAL_POOL", "QUELLOR_DAL_POOL_IDLE", "QUELLOR_DAL_TIMEOUT", "QUELLOR_DAL_PREPARE", "QUELLOR_DAL_WATCH_MAIN",
    "QUELLOR_DAL_WATCH_PANEL"};

// The environment as a thread last read it: the array, its length, first
// and last entries, and each QUELLOR_DAL_ entry with its place and a copy.
// What the C library's calls do is then seen without reading the other
// entries: setenv, unsetenv and putenv of one of ours replace its pointer,
// move it or add an entry at the end (the length or the last entry
// differs); an entry of ours rewritten in place (a string given to putenv)
// differs from its copy; a change of another variable can only make the
// check fail, never pass. The first entry is compared first: an array
// freed and made anew (clearenv) at the same address has another, and no
// later place is read then. A program that writes into the array itself, or
// rewrites another string in place into one of ours, is seen at the next
// full read, within a second (CurrentConfiguration).
struct EnvSeen {
    struct Ours {
        size_t index;
        char const* entry;
        std::string text;
    };
    char** base = nullptr;
    size_t count = 0;
    char const* first = nullptr;
    char const* last = nullptr;
    std::vector<Ours> ours;

    bool Same() const
    {
        char** const env = environ;
        if (env != base)
            return false;
        if (env == nullptr)
            return true;
        if (env[0] != first)
            return false;
        if (count == 0)
            return true;
        for (Ours const& o : ours)
            if (env[o.index] != o.entry || std::memcmp(o.entry, o.text.c_str(), o.text.size() + 1) != 0)
                return false;
        return env[count - 1] == last && env[count] == nullptr;
    }
};

// The library's variables, found in one pass over the environment (getenv
// walks it once per name); an empty value counts as unset. Pointers into the
// environment: nothing is copied, unless `seen` asks for what was read.
struct EnvView {
    char const* values[kEnvCount] = {};

    explicit EnvView(EnvSeen* seen = nullptr)
    {
        static char const kPrefix[] = "QUELLOR_DAL_";
        size_t const prefix_length = sizeof kPrefix - 1;
        char** const env = environ;
        if (seen != nullptr) {
            seen->base = env;
            seen->count = 0;
            seen->first = env != nullptr ? env[0] : nullptr;
            seen->last = nullptr;
            seen->ours.clear();
        }
        for (char** entry = env; entry != nullptr && *entry != nullptr; ++entry) {
            char const* text = *entry;
            if (seen != nullptr) {
                ++seen->count;
                seen->last = text;
            }
            if (text[0] != 'Q' || std::strncmp(text, kPrefix, prefix_length) != 0)
                continue;
            if (seen != nullptr)
                seen->ours.push_back(EnvSeen::Ours{static_cast<size_t>(entry - env), text, text});
            for (int name = 0; name < kEnvCount; ++name) {
                char const* suffix = kEnvNames[name] + prefix_length;
                size_t const length = std::strlen(suffix);
                // The first entry of a name wins, as with getenv.
                if (values[name] == nullptr && std::strncmp(text + prefix_length, suffix, length) == 0 &&
                    text[prefix_length + length] == '=') {
                    values[name] = text + prefix_length + length + 1;
                    break;
                }
            }
        }
        for (char const*& value : values)
            if (value != nullptr && *value == '\0')
                value = nullptr;
    }
};

// A copy of the variables, to compare later views with.
struct EnvCopy {
    bool set[kEnvCount] = {};
    std::string values[kEnvCount];

    explicit EnvCopy(EnvView const& view)
    {
        for (int i = 0; i < kEnvCount; ++i) {
            set[i] = view.values[i] != nullptr;
            if (set[i])
                values[i] = view.values[i];
        }
    }
    bool Same(EnvView const& view) const
    {
        for (int i = 0; i < kEnvCount; ++i) {
            if (set[i] != (view.values[i] != nullptr))
                return false;
            if (set[i] && std::strcmp(values[i].c_str(), view.values[i]) != 0)
                return false;
        }
        return true;
    }
};

// ---- The file.

std::string ErrnoText(int err)
{
    char buffer[256];
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return strerror_r(err, buffer, sizeof buffer);
#else
    return strerror_r(err, buffer, sizeof buffer) == 0 ? std::string(buffer) : "error " + std::to_string(err);
#endif
}

// What identifies one version of the file.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime { };
    struct timespec ctime { };
};

FileId IdOf(struct stat const& st) { return FileId{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

bool SameTime(struct timespec const& a, struct timespec const& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFile(FileId const& a, FileId const& b)
{
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && SameTime(a.mtime, b.mtime) &&
        SameTime(a.ctime, b.ctime);
}

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The file as one look saw it.
struct FileLook {
    enum Status { Missing, Unusable, Read } status = Missing;
    std::string path;
    bool named = false;  // by QUELLOR_DAL_CONFIG
    std::string error;   // when Unusable: "configuration file <path>: <reason>"
    FileId id;           // when Read
    bool settled = true; // when Read: old enough for its times to show any later change
    mode_t mode = 0;
    std::string text; // when Read
};

FileLook Unusable(FileLook look, std::string const& reason)
{
    look.status = FileLook::Unusable;
    look.error = "configuration file " + look.path + ": " + reason;
    return look;
}

std::string TooLarge() { return "larger than the limit of " + std::to_string(kMaxConfigSize) + " bytes"; }

// Reads the whole file from an open descriptor, at most one byte past the
// limit. False (with `reason`) when it cannot be read or is too large.
bool ReadAll(int fd, off_t size, std::string& text, std::string& reason)
{
    text.assign(static_cast<size_t>(size) + 1, '\0');
    size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (text.size() > kMaxConfigSize) {
                reason = TooLarge();
                return false;
            }
            text.resize(std::min(text.size() * 2 + 4096, kMaxConfigSize + 1));
        }
        ssize_t const n = ::read(fd, &text[got], text.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reason = "cannot be read: " + ErrnoText(errno);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got > kMaxConfigSize) {
        reason = TooLarge();
        return false;
    }
    text.resize(got);
    return true;
}

// Looks at the file; `known` (when not null) is the version read last: an
// unchanged, settled file is not read again (`unchanged` set).
FileLook LookAtFile(EnvView const& env, FileLook const* known, bool& unchanged)
{
    unchanged = false;
    FileLook look;
    char const* named = env.values[kConfigVar];
    look.named = named != nullptr;
    look.path = look.named ? named : kDefaultConfigPath;
    bool incomplete = false;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        struct stat before;
        if (::stat(look.path.c_str(), &before) != 0) {
            int const err = errno;
            if (err == ENOENT || err == ENOTDIR) {
                if (!look.named)
                    return look; // Missing: the built-in values
                return Unusable(std::move(look), "does not exist");
            }
            return Unusable(std::move(look), "cannot be used: " + ErrnoText(err));
        }
        if (!S_ISREG(before.st_mode))
            return Unusable(std::move(look), "not a regular file");
        if (static_cast<unsigned long long>(before.st_size) > kMaxConfigSize)
            return Unusable(std::move(look), TooLarge());
        if (known != nullptr && known->status == FileLook::Read && known->settled && known->path == look.path &&
            SameFile(known->id, IdOf(before))) {
            unchanged = true;
            return look;
        }
        // Never waits: a FIFO or a device put at the path after the stat is
        // opened without blocking and then refused.
        FdCloser file{::open(look.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
        if (file.fd < 0)
            return Unusable(std::move(look), "cannot be opened: " + ErrnoText(errno));
        struct stat opened;
        if (::fstat(file.fd, &opened) != 0)
            return Unusable(std::move(look), "cannot be read: " + ErrnoText(errno));
        if (!S_ISREG(opened.st_mode))
            return Unusable(std::move(look), "not a regular file");
        if (static_cast<unsigned long long>(opened.st_size) > kMaxConfigSize)
            return Unusable(std::move(look), TooLarge());
        std::string reason;
        if (!ReadAll(file.fd, opened.st_size, look.text, reason))
            return Unusable(std::move(look), reason);
        // A file changed while it was read (written in place, replaced) may
        // have been seen half old, half new: read again.
        struct stat after, at_path;
        if (::fstat(file.fd, &after) != 0 || ::stat(look.path.c_str(), &at_path) != 0)
            continue;
        FileId const id = IdOf(opened);
        if (!SameFile(id, IdOf(before)) || !SameFile(id, IdOf(after)) || !SameFile(id, IdOf(at_path)) ||
            static_cast<off_t>(look.text.size()) != opened.st_size)
            continue;
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        bool const settled = opened.st_mtim.tv_sec + kSettleSeconds <= now.tv_sec &&
            opened.st_ctim.tv_sec + kSettleSeconds <= now.tv_sec;
        // A file just written whose last line has no end may be half
        // written: read again (and refused if it stays so).
        if (!settled && !look.text.empty() && look.text.back() != '\n') {
            incomplete = true;
            continue;
        }
        look.status = FileLook::Read;
        look.id = id;
        look.mode = opened.st_mode;
        look.settled = settled;
        return look;
    }
    look.text.clear();
    if (incomplete)
        return Unusable(std::move(look), "is being written (its last line has no end yet); refused until it has");
    return Unusable(std::move(look),
        "changed during each of " + std::to_string(kReadAttempts) + " reads; refused until it stays the same");
}

// ---- Resolution.

// A string's id: the same text has the same id for the life of the process
// (the idle connections are kept by it).
std::mutex g_ids_mutex;

std::uint64_t IdOfString(std::string const& conninfo)
{
    static auto* ids = new std::map<std::string, std::uint64_t>;
    std::lock_guard<std::mutex> lock(g_ids_mutex);
    auto found = ids->find(conninfo);
    if (found != ids->end())
        return found->second;
    std::uint64_t const id = ids->size() + 1;
    ids->emplace(conninfo, id);
    return id;
}

// A non-negative decimal integer no larger than INT_MAX (blanks around it
// allowed).
bool ParseCount(std::string const& text, int& value)
{
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    if (b == e)
        return false;
    long long v = 0;
    for (size_t i = b; i < e; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
        if (v > INT_MAX)
            return false;
    }
    value = static_cast<int>(v);
    return true;
}

// Why `text` is not a count, for a message; the value itself only when it
// cannot be a connection string.
std::string NotACount(std::string const& text)
{
    std::string const shown = text.find('=') == std::string::npos ? Shown(text) + " " : std::string();
    return shown + "is not a whole number from 0 to " + std::to_string(INT_MAX);
}

std::string FileWhere(std::string const& path, int line)
{
    return "configuration file " + path + ", line " + std::to_string(line);
}

// Checks a connection string taken from its source: ok with its id, or the
// error saying why it cannot be used.
void Validate(ConnSource& conn, std::string const& path)
{
    if (conn.conninfo.empty())
        return; // an empty file value: an error of the file already
    std::string const problem = ConnInfoProblem(conn.conninfo);
    if (!problem.empty()) {
        std::string const where = conn.line > 0 ? FileWhere(path, conn.line) : conn.source;
        conn.error = "the connection string from ";
        conn.error += where;
        conn.error += " is not valid: ";
        conn.error += problem;
        conn.conninfo.clear();
        return;
    }
    conn.ok = true;
    conn.id = IdOfString(conn.conninfo);
}

// The string the environment's `var` gives, else the file's `entry`, with
// where it came from; false when neither gives one.
bool TakeGivenString(ConnSource& conn, EnvView const& env, EnvName var, ConfigEntry const& entry, FileLook const& file)
{
    if (env.values[var] != nullptr) {
        conn.conninfo = env.values[var];
        conn.source = std::string("environment variable ") + kEnvNames[var];
        return true;
    }
    if (file.status == FileLook::Read && entry.found) {
        conn.conninfo = entry.value;
        conn.source = "configuration file " + file.path;
        conn.line = entry.line;
        return true;
    }
    return false;
}

std::shared_ptr<Configuration> Resolve(EnvView const& env, FileLook const& file)
{
    auto config = std::make_shared<Configuration>();
    config->file = file.path;
    ConfigText parsed;
    if (file.status == FileLook::Unusable)
        config->errors.push_back(file.error);
    if (file.status == FileLook::Read) {
        config->file_read = true;
        parsed = ParseConfigText(file.text.data(), file.text.size(), file.path);
        config->errors = parsed.errors;
    }

    // The connection strings.
    for (int d = 0; d < 2; ++d) {
        ConnSource& conn = config->conn[d];
        EnvName const var = d == 0 ? kMainVar : kPanelVar;
        ConfigEntry const& entry = parsed.entries[d == 0 ? kConfigMain : kConfigPanel];
        if (!TakeGivenString(conn, env, var, entry, file)) {
            if (file.status == FileLook::Read) {
                conn.error = "configuration file " + file.path + " has no line for '" + kConfigKeyNames[d] + "' and " +
                    kEnvNames[var] + " is not set";
                continue;
            }
            if (file.status == FileLook::Unusable) {
                conn.error = file.error;
                continue;
            }
            conn.conninfo = d == 0 ? kDefaultMainConnInfo : kDefaultPanelConnInfo;
            conn.source = kDefaultSource;
            conn.from_default = true;
        }
        Validate(conn, file.path);
    }

    // The watches' strings: their own, else the operations' (as resolved
    // above, failing closed the same way).
    for (int d = 0; d < 2; ++d) {
        ConnSource& watch = config->watch[d];
        EnvName const var = d == 0 ? kWatchMainVar : kWatchPanelVar;
        ConfigEntry const& entry = parsed.entries[d == 0 ? kConfigWatchMain : kConfigWatchPanel];
        if (!TakeGivenString(watch, env, var, entry, file)) {
            watch = config->conn[d];
            watch.from_operations = true;
            continue;
        }
        Validate(watch, file.path);
    }

    // The other settings.
    struct Setting {
        EnvName var;
        ConfigKey key;
        int* value;
    } const settings[] = {
        {kPoolVar, kConfigPool, &config->tuning.pool},
        {kPoolIdleVar, kConfigPoolIdle, &config->tuning.pool_idle_seconds},
        {kTimeoutVar, kConfigTimeout, &config->tuning.timeout_seconds},
        {kPrepareVar, kConfigPrepare, &config->tuning.prepare},
    };
    for (size_t i = 0; i < kTuningCount; ++i) {
        Setting const& s = settings[i];
        std::string& source = config->tuning_source[i];
        source = kDefaultSource;
        if (char const* text = env.values[s.var]) {
            source = std::string("environment variable ") + kEnvNames[s.var];
            if (!ParseCount(text, *s.value))
                config->errors.push_back(source + ": " + NotACount(text));
            continue;
        }
        ConfigEntry const& entry = parsed.entries[s.key];
        if (file.status != FileLook::Read || !entry.found || entry.value.empty())
            continue;
        source = FileWhere(file.path, entry.line);
        if (!ParseCount(entry.value, *s.value))
            config->errors.push_back("configuration file " + file.path + ": line " + std::to_string(entry.line) + ": " +
                kConfigKeyNames[s.key] + ": " + NotACount(entry.value));
    }

    // Secrets in a file others can read.
    if (file.status == FileLook::Read && (file.mode & S_IROTH) != 0) {
        for (int d = 0; d < 4; ++d) {
            ConnSource const& conn = d < 2 ? config->conn[d] : config->watch[d - 2];
            if (conn.ok && conn.line > 0 && !SecretsOf(conn.conninfo).empty()) {
                config->warnings.push_back("configuration file " + file.path +
                    " holds a password and can be read by every user; make it readable by the service only "
                    "(chmod 600)");
                break;
            }
        }
    }
    return config;
}

// ---- The shared state.

struct Cache {
    std::mutex mutex;
    bool valid = false;
    bool checking = false; // a thread is looking at the file
    std::unique_ptr<EnvCopy> env;
    FileLook file;
    std::chrono::steady_clock::time_point checked{};
    std::shared_ptr<Configuration const> config;
    // Read without the lock by each thread's own view (below): bumped when
    // `config` is replaced, and the time (steady clock ticks) from which
    // the file is due to be looked at again. Written under the lock.
    std::atomic<std::uint64_t> generation{1};
    std::atomic<std::chrono::steady_clock::rep> recheck_at{0};

    void Checked(std::chrono::steady_clock::time_point when)
    {
        checked = when;
        recheck_at.store((when + kCheckInterval).time_since_epoch().count(), std::memory_order_release);
    }
};

// What this thread resolved last: while the file is not due, the shared
// state has not changed and the environment is the one it read (EnvSeen),
// a call takes it without a lock and without reading the environment. Each
// thread holds a reference of its own, so that many threads do not contend
// for one lock at every call. The view's pointer counts its copies in a
// block of this thread's own (it aliases a holder of the shared reference),
// so that the calls' copies do not all write one shared count either.
struct ThreadView {
    std::shared_ptr<Configuration const> config;
    std::uint64_t generation = 0;
    EnvSeen env;
};
thread_local ThreadView t_view;

Cache& TheCache()
{
    static Cache* cache = [] {
        auto* c = new Cache;
        // Held across fork, so that the child never starts with it locked by
        // a thread it does not have.
        pthread_atfork(
            [] {
                TheCache().mutex.lock();
                g_ids_mutex.lock();
            },
            [] {
                g_ids_mutex.unlock();
                TheCache().mutex.unlock();
            },
            [] {
                g_ids_mutex.unlock();
                TheCache().mutex.unlock();
            });
        return c;
    }();
    return *cache;
}

bool SameInputs(FileLook const& a, FileLook const& b)
{
    return a.status == b.status && a.path == b.path && a.error == b.error && a.text == b.text &&
        (a.mode & S_IROTH) == (b.mode & S_IROTH);
}

// The shared state's configuration for `env`, with its `generation`.
std::shared_ptr<Configuration const> Refresh(EnvView const& env, std::uint64_t& generation)
{
    Cache& cache = TheCache();
    FileLook known;
    bool env_same = false;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto const now = std::chrono::steady_clock::now();
        env_same = cache.valid && cache.env->Same(env);
        generation = cache.generation.load(std::memory_order_relaxed);
        if (env_same && (now - cache.checked < kCheckInterval || cache.checking))
            return cache.config;
        if (env_same) {
            cache.checking = true;
            known = cache.file;
        }
    }
    // Whatever happens below (a failed allocation among it), the next call
    // may look at the file again.
    struct CheckEnd {
        Cache& cache;
        bool active;
        ~CheckEnd()
        {
            if (!active)
                return;
            std::lock_guard<std::mutex> lock(cache.mutex);
            cache.checking = false;
        }
    } check_end{cache, env_same};
    bool unchanged = false;
    FileLook look = LookAtFile(env, env_same ? &known : nullptr, unchanged);
    if (env_same && (unchanged || SameInputs(look, known))) {
        std::lock_guard<std::mutex> lock(cache.mutex);
        // Another thread may have replaced the configuration meanwhile
        // (the environment changed); then this look says nothing of it.
        if (cache.generation.load(std::memory_order_relaxed) == generation) {
            cache.Checked(std::chrono::steady_clock::now());
            if (!unchanged)
                cache.file = std::move(look); // the same text; its new times
        }
        generation = cache.generation.load(std::memory_order_relaxed);
        return cache.config;
    }
    // Everything is made before the shared state changes.
    std::shared_ptr<Configuration const> config = Resolve(env, look);
    std::unique_ptr<EnvCopy> copy(new EnvCopy(env));
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.valid = true;
    cache.env.swap(copy);
    cache.file = std::move(look);
    cache.config = config;
    generation = cache.generation.fetch_add(1, std::memory_order_release) + 1;
    cache.Checked(std::chrono::steady_clock::now());
    return config;
}

void LogOnce(Configuration const& config)
{
    // Read first: the exchange would write a line every thread shares.
    if (!HasLogHandler() || config.logged.load(std::memory_order_acquire) || config.logged.exchange(true))
        return;
    for (std::string const& warning : config.warnings)
        Log(DAL_LOG_WARNING, warning);
    for (std::string const& error : config.errors)
        Log(DAL_LOG_ERROR, error);
}

} // namespace

ConfigText ParseConfigText(char const* text, size_t length, std::string const& path)
{
    ConfigText out;
    auto error = [&](int line, std::string const& what) {
        out.errors.push_back("configuration file " + path + ": line " + std::to_string(line) + ": " + what);
    };
    size_t pos = 0;
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        pos = 3;
    int line = 0;
    while (pos < length) {
        ++line;
        char const* nl = static_cast<char const*>(std::memchr(text + pos, '\n', length - pos));
        size_t const end = nl != nullptr ? static_cast<size_t>(nl - text) : length;
        size_t b = pos, e = end;
        pos = end + 1;
        while (b < e && IsBlank(text[b]))
            ++b;
        while (e > b && IsBlank(text[e - 1]))
            --e;
        if (b == e || text[b] == '#')
            continue;
        if (std::memchr(text + b, '\0', e - b) != nullptr) {
            error(line, "the line holds a NUL byte");
            continue;
        }
        char const* eq = static_cast<char const*>(std::memchr(text + b, '=', e - b));
        if (eq == nullptr) {
            // The line is not shown: it may be a password on a line of its own.
            error(line, "not a line of the form 'key = value'");
            continue;
        }
        size_t key_end = static_cast<size_t>(eq - text);
        while (key_end > b && IsBlank(text[key_end - 1]))
            --key_end;
        std::string const key(text + b, key_end - b);
        // The value: '#' after a blank and outside single quotes starts a
        // comment; a backslash keeps the next character, as libpq reads it.
        size_t const v0 = static_cast<size_t>(eq - text) + 1;
        size_t v = v0;
        while (v < e && IsBlank(text[v]))
            ++v;
        size_t value_end = e;
        bool quoted = false;
        size_t escaped = std::string::npos; // the character a backslash keeps
        for (size_t i = v; i < e; ++i) {
            char const c = text[i];
            if (c == '\\') {
                escaped = ++i;
            } else if (c == '\'') {
                quoted = !quoted;
            } else if (c == '#' && !quoted && i > v0 && IsBlank(text[i - 1]) && escaped != i - 1) {
                value_end = i;
                break;
            }
        }
        while (value_end > v && IsBlank(text[value_end - 1]))
            --value_end;
        if (key.find_first_of(" \t") != std::string::npos) {
            error(line, "not a line of the form 'key = value'");
            continue;
        }
        int k = 0;
        while (k < kConfigKeyCount && key != kConfigKeyNames[k])
            ++k;
        if (k == kConfigKeyCount) {
            std::string known;
            for (char const* name : kConfigKeyNames)
                known += (known.empty() ? "" : ", ") + std::string(name);
            error(line,
                key.empty() ? std::string("no key before '='")
                            : "unknown key " + Shown(key) + " (the keys are " + known + ")");
            continue;
        }
        ConfigEntry& entry = out.entries[k];
        if (entry.found) {
            error(line,
                std::string(kConfigKeyNames[k]) + ": given again (first on line " + std::to_string(entry.line) + ")");
            continue;
        }
        entry.found = true;
        entry.line = line;
        entry.value.assign(text + v, value_end - v);
        if (entry.value.empty())
            error(line, std::string(kConfigKeyNames[k]) + ": no value");
    }
    return out;
}

std::string Configuration::Refusal(Database db, bool for_watch) const
{
    if (!errors.empty()) {
        std::string text = errors.front();
        if (errors.size() > 1)
            text += " (and " + std::to_string(errors.size() - 1) + " more configuration error" +
                (errors.size() > 2 ? "s" : "") + ")";
        return text;
    }
    ConnSource const& conn = for_watch ? WatchFor(db) : For(db);
    return conn.ok ? std::string() : conn.error;
}

std::shared_ptr<Configuration const> CurrentConfiguration()
{
    Cache& cache = TheCache();
    ThreadView& view = t_view;
    auto const now = std::chrono::steady_clock::now().time_since_epoch().count();
    if (view.config != nullptr && now < cache.recheck_at.load(std::memory_order_acquire) &&
        view.generation == cache.generation.load(std::memory_order_acquire) && view.env.Same()) {
        LogOnce(*view.config);
        return view.config;
    }
    // Read in full at least once a second (when the file is due), whatever
    // the array looks like.
    EnvSeen seen;
    EnvView const env(&seen);
    std::uint64_t generation = 0;
    std::shared_ptr<Configuration const> config = Refresh(env, generation);
    // The view is replaced only once everything for it is made.
    auto holder = std::make_shared<std::shared_ptr<Configuration const>>(config);
    view.env = std::move(seen);
    view.config = std::shared_ptr<Configuration const>(holder, holder->get());
    view.generation = generation;
    LogOnce(*config);
    return config;
}

std::mutex& ConfigurationLock() { return TheCache().mutex; }

std::mutex& StringIdLock()
{
    TheCache(); // registers the fork handlers
    return g_ids_mutex;
}

void ForgetConfiguration()
{
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.Checked(std::chrono::steady_clock::time_point{} - kCheckInterval);
}

namespace {

ConnSource SourceFor(Database database, Tuning* tuning, bool for_watch)
{
    std::shared_ptr<Configuration const> const config = CurrentConfiguration();
    if (tuning != nullptr)
        *tuning = config->tuning;
    ConnSource source = for_watch ? config->WatchFor(database) : config->For(database);
    std::string const refusal = config->Refusal(database, for_watch);
    if (!refusal.empty()) {
        source.ok = false;
        source.conninfo.clear();
        source.error = refusal;
    }
    return source;
}

} // namespace

ConnSource ConnSourceFor(Database database, Tuning* tuning) { return SourceFor(database, tuning, false); }

ConnSource WatchConnSourceFor(Database database, Tuning* tuning) { return SourceFor(database, tuning, true); }

Tuning ReadTuning() { return CurrentConfiguration()->tuning; }

std::string MainConnInfo()
{
    ConnSource s = ConnSourceFor(Database::Main);
    return s.ok ? std::move(s.conninfo) : std::string();
}

std::string PanelConnInfo()
{
    ConnSource s = ConnSourceFor(Database::Panel);
    return s.ok ? std::move(s.conninfo) : std::string();
}

} // namespace qdal
