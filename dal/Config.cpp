// The configuration: environment, then the configuration file, then the
// built-in defaults. This file needs nothing but the C library (the
// command-line tool builds it in); the logging wrappers are in ConnInfo.cpp.
#include "internal/Config.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qdal {

char const kDefaultMainConnInfo[] = "host=localhost port=5432 dbname=quellor_db user=postgres connect_timeout=10";
char const kDefaultPanelConnInfo[] = "host=localhost port=5432 dbname=lcd_db user=postgres connect_timeout=10";

// A configuration file is a few lines; anything larger is not one.
size_t const kMaxConfigSize = size_t(1) << 20;

namespace {

char const kDefaultConfigPath[] = "/etc/quellor/dal.conf";
char const kDefaultSource[] = "built-in default";

// File times come from a clock with a coarse tick: a file changed within the
// last moments may change again with the same times and size. Such content is
// read again at each call until the file is this much older than the read.
time_t const kSettleSeconds = 2;

enum Key { kMain, kPanel, kPool, kPoolIdle, kTimeout, kWatchMain, kWatchPanel, kKeyCount };
char const* const kKeyNames[kKeyCount] = {"main", "panel", "pool", "pool_idle", "timeout", "watch_main", "watch_panel"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One pass over the text, filling `out[i]` with the last line naming keys[i].
void ScanConfig(char const* text, size_t length, char const* const* keys, size_t key_count, ConfigEntry* out)
{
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
        char const* eq = static_cast<char const*>(std::memchr(text + b, '=', e - b));
        if (eq == nullptr)
            continue;
        size_t key_end = static_cast<size_t>(eq - text);
        size_t v = key_end + 1;
        while (key_end > b && IsBlank(text[key_end - 1]))
            --key_end;
        while (v < e && IsBlank(text[v]))
            ++v;
        for (size_t k = 0; k < key_count; ++k) {
            size_t const n = std::strlen(keys[k]);
            if (key_end - b != n || std::memcmp(text + b, keys[k], n) != 0)
                continue;
            out[k].found = true;
            out[k].line = line;
            out[k].value.assign(text + v, e - v);
            out[k].has_nul = std::memchr(text + v, '\0', e - v) != nullptr;
        }
    }
}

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
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    struct timespec ctime;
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

// The parsed content of one version of the file; never changed once shared.
struct Snapshot {
    std::string path;
    FileId id;
    bool settled; // old enough for its times to show any later change
    ConfigEntry entries[kKeyCount];
};

// The last file read, reused while the file is unchanged. The lock covers
// only the pointer; the file is read and parsed outside it.
std::mutex g_snapshot_mutex;
std::shared_ptr<Snapshot const> g_snapshot;

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The configuration file as this call sees it.
struct FileState {
    enum Status { Missing, Unusable, Usable } status = Missing;
    std::string path;
    std::string reason;                       // when Unusable
    std::shared_ptr<Snapshot const> snapshot; // when Usable

    std::string Error() const { return "configuration file " + path + ": " + reason; }
};

std::string TooLarge() { return "larger than the limit of " + std::to_string(kMaxConfigSize) + " bytes"; }

FileState Unusable(FileState state, std::string reason)
{
    state.status = FileState::Unusable;
    state.reason = std::move(reason);
    return state;
}

// The library's variables, found in one pass over the environment: getenv
// walks the whole environment once per name, and a call reads up to five.
class Environment {
public:
    enum Name {
        kMainVar,
        kPanelVar,
        kConfigVar,
        kPoolVar,
        kPoolIdleVar,
        kTimeoutVar,
        kWatchMainVar,
        kWatchPanelVar,
        kNameCount
    };

    Environment()
    {
        static char const* const kSuffixes[kNameCount] = {"MAIN", "PANEL", "CONFIG", "POOL", "POOL_IDLE", "TIMEOUT",
            "WATCH_MAIN", "WATCH_PANEL"};
        static char const kPrefix[] = "QUELLOR_DAL_";
        size_t const prefix_length = sizeof kPrefix - 1;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            char const* text = *entry;
            if (text[0] != 'Q' || std::strncmp(text, kPrefix, prefix_length) != 0)
                continue;
            text += prefix_length;
            for (int name = 0; name < kNameCount; ++name) {
                size_t const length = std::strlen(kSuffixes[name]);
                // The first entry of a name wins, as with getenv.
                if (values_[name] == nullptr && std::strncmp(text, kSuffixes[name], length) == 0 &&
                    text[length] == '=') {
                    values_[name] = text + length + 1;
                    break;
                }
            }
        }
    }

    char const* Get(Name name) const { return values_[name]; }

private:
    char const* values_[kNameCount] = {};
};

FileState LoadConfigFile(Environment const& env)
{
    FileState state;
    char const* named = env.Get(Environment::kConfigVar);
    bool const is_named = named != nullptr && *named != '\0';
    state.path = is_named ? named : kDefaultConfigPath;

    struct stat st;
    if (::stat(state.path.c_str(), &st) != 0) {
        int const err = errno;
        if (err == ENOENT || err == ENOTDIR) {
            if (!is_named)
                return state; // Missing: the built-in defaults
            return Unusable(std::move(state), "does not exist");
        }
        return Unusable(std::move(state), "cannot be used: " + ErrnoText(err));
    }
    if (!S_ISREG(st.st_mode))
        return Unusable(std::move(state), "not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > kMaxConfigSize)
        return Unusable(std::move(state), TooLarge());

    std::shared_ptr<Snapshot const> cached;
    {
        std::lock_guard<std::mutex> lock(g_snapshot_mutex);
        cached = g_snapshot;
    }
    if (cached && cached->settled && SameFile(cached->id, IdOf(st)) && cached->path == state.path) {
        state.status = FileState::Usable;
        state.snapshot = std::move(cached);
        return state;
    }

    // Never waits: a FIFO or a device put at the path after the stat is
    // opened without blocking and then refused.
    FdCloser file{::open(state.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0)
        return Unusable(std::move(state), "cannot be opened: " + ErrnoText(errno));
    if (::fstat(file.fd, &st) != 0)
        return Unusable(std::move(state), "cannot be read: " + ErrnoText(errno));
    if (!S_ISREG(st.st_mode))
        return Unusable(std::move(state), "not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > kMaxConfigSize)
        return Unusable(std::move(state), TooLarge());

    // Read to the end (the file may have grown since the fstat), at most one
    // byte past the limit.
    std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (text.size() > kMaxConfigSize)
                return Unusable(std::move(state), TooLarge());
            text.resize(std::min(text.size() * 2 + 4096, kMaxConfigSize + 1));
        }
        ssize_t const n = ::read(file.fd, &text[got], text.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Unusable(std::move(state), "cannot be read: " + ErrnoText(errno));
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got > kMaxConfigSize)
        return Unusable(std::move(state), TooLarge());
    text.resize(got);

    auto snapshot = std::make_shared<Snapshot>();
    snapshot->path = state.path;
    snapshot->id = IdOf(st);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    snapshot->settled = st.st_mtim.tv_sec + kSettleSeconds <= now.tv_sec;
    ScanConfig(text.data(), text.size(), kKeyNames, kKeyCount, snapshot->entries);
    {
        std::lock_guard<std::mutex> lock(g_snapshot_mutex);
        g_snapshot = snapshot;
    }
    state.status = FileState::Usable;
    state.snapshot = std::move(snapshot);
    return state;
}

// One call's reading of the configuration: the file is looked at once, and
// only when something is not in the environment.
class ConfigRead {
public:
    explicit ConfigRead(std::vector<std::string>* warnings)
        : warnings_(warnings)
    {
    }

    Environment const& Env() const { return env_; }

    FileState const& File()
    {
        if (!loaded_) {
            file_ = LoadConfigFile(env_);
            loaded_ = true;
        }
        return file_;
    }

    void Warn(std::string text)
    {
        if (warnings_ != nullptr)
            warnings_->push_back(std::move(text));
    }

    bool conn_failed_closed = false;

private:
    Environment env_;
    std::vector<std::string>* warnings_;
    bool loaded_ = false;
    FileState file_;
};

ConnSource Resolve(ConfigRead& read, Database db)
{
    Key const key = db == Database::Main ? kMain : kPanel;
    ConnSource out;
    if (char const* env = read.Env().Get(db == Database::Main ? Environment::kMainVar : Environment::kPanelVar)) {
        out.ok = true;
        out.conninfo = env;
        out.source.assign(
            db == Database::Main ? "environment variable QUELLOR_DAL_MAIN" : "environment variable QUELLOR_DAL_PANEL");
        return out;
    }
    FileState const& file = read.File();
    bool use_default = false;
    switch (file.status) {
        case FileState::Missing: use_default = true; break;
        case FileState::Unusable:
            out.error = file.Error();
            read.conn_failed_closed = true;
            return out;
        case FileState::Usable: {
            ConfigEntry const& entry = file.snapshot->entries[key];
            if (!entry.found) {
                read.Warn("configuration file " + file.path + " has no line for '" + kKeyNames[key] +
                    "'; using the built-in default");
                use_default = true;
            } else if (entry.has_nul) {
                out.error = "configuration file " + file.path + ": line " + std::to_string(entry.line) +
                    ": the value of '" + kKeyNames[key] + "' holds a NUL byte";
                read.conn_failed_closed = true;
                return out;
            } else {
                out.ok = true;
                out.conninfo = entry.value;
                out.source = "configuration file " + file.path;
            }
            break;
        }
    }
    if (use_default) {
        out.ok = true;
        out.conninfo = db == Database::Main ? kDefaultMainConnInfo : kDefaultPanelConnInfo;
        out.source = kDefaultSource;
        out.from_default = true;
    }
    return out;
}

// Parses a non-negative decimal integer (blanks around it allowed). Empty
// text: false with `empty` set. Beyond INT_MAX: INT_MAX.
bool ParseCount(std::string const& text, int& value, bool& empty)
{
    size_t b = 0, e = text.size();
    while (b < e && (IsBlank(text[b]) || text[b] == '\n'))
        ++b;
    while (e > b && (IsBlank(text[e - 1]) || text[e - 1] == '\n'))
        --e;
    empty = b == e;
    if (empty)
        return false;
    long long v = 0;
    for (size_t i = b; i < e; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
        if (v > INT_MAX)
            v = INT_MAX;
    }
    value = static_cast<int>(v);
    return true;
}

std::string Shown(std::string const& text)
{
    std::string shown;
    for (char c : text.substr(0, 64))
        shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return "'" + shown + (text.size() > 64 ? "...'" : "'");
}

std::string Where(FileState const& file, ConfigEntry const& entry, Key key)
{
    return "configuration file " + file.path + ": line " + std::to_string(entry.line) + ": " + kKeyNames[key];
}

void ResolveTuningInto(ConfigRead& read, Tuning& tuning)
{
    struct Setting {
        char const* variable;
        Environment::Name name;
        Key key;
        int* value;
    } const settings[] = {
        {"QUELLOR_DAL_POOL", Environment::kPoolVar, kPool, &tuning.pool},
        {"QUELLOR_DAL_POOL_IDLE", Environment::kPoolIdleVar, kPoolIdle, &tuning.pool_idle_seconds},
        {"QUELLOR_DAL_TIMEOUT", Environment::kTimeoutVar, kTimeout, &tuning.timeout_seconds},
    };
    bool file_warned = false;
    for (Setting const& s : settings) {
        std::string text;
        ConfigEntry const* entry_used = nullptr; // null: from the environment
        if (char const* env = read.Env().Get(s.name)) {
            text = env;
        } else {
            FileState const& file = read.File();
            if (file.status == FileState::Missing)
                continue;
            if (file.status == FileState::Unusable) {
                // Said once; not at all when the connection string already
                // failed closed on the same file.
                if (!file_warned && !read.conn_failed_closed)
                    read.Warn(file.Error() + "; using the built-in pool, pool_idle and timeout");
                file_warned = true;
                continue;
            }
            ConfigEntry const& entry = file.snapshot->entries[s.key];
            if (!entry.found)
                continue;
            entry_used = &entry;
            if (entry.has_nul) {
                read.Warn(Where(file, entry, s.key) + " holds a NUL byte; using " + std::to_string(*s.value));
                continue;
            }
            text = entry.value;
        }
        int value = 0;
        bool empty = false;
        if (ParseCount(text, value, empty))
            *s.value = value;
        else if (!empty)
            read.Warn((entry_used != nullptr ? Where(read.File(), *entry_used, s.key) : std::string(s.variable)) +
                ": " + Shown(text) + " is not a non-negative integer; using " + std::to_string(*s.value));
    }
}

} // namespace

ConfigEntry FindConfigEntry(char const* text, size_t length, char const* key)
{
    ConfigEntry entry;
    ScanConfig(text, length, &key, 1, &entry);
    return entry;
}

bool FindConfigValue(char const* text, size_t length, char const* key, std::string& value)
{
    ConfigEntry entry = FindConfigEntry(text, length, key);
    if (!entry.found || entry.has_nul)
        return false;
    value = std::move(entry.value);
    return true;
}

ConnSource ResolveConnSource(Database db, Tuning* tuning, std::vector<std::string>* warnings)
{
    ConfigRead read(warnings);
    ConnSource source = Resolve(read, db);
    if (tuning != nullptr) {
        *tuning = Tuning();
        ResolveTuningInto(read, *tuning);
    }
    return source;
}

ConnSource ResolveWatchConnSource(Database db, Tuning* tuning, std::vector<std::string>* warnings)
{
    ConfigRead read(warnings);
    bool const main = db == Database::Main;
    ConnSource source;
    if (char const* env = read.Env().Get(main ? Environment::kWatchMainVar : Environment::kWatchPanelVar)) {
        source.ok = true;
        source.conninfo = env;
        source.source =
            main ? "environment variable QUELLOR_DAL_WATCH_MAIN" : "environment variable QUELLOR_DAL_WATCH_PANEL";
    } else if (read.File().status == FileState::Usable &&
        read.File().snapshot->entries[main ? kWatchMain : kWatchPanel].found) {
        ConfigEntry const& entry = read.File().snapshot->entries[main ? kWatchMain : kWatchPanel];
        if (entry.has_nul) {
            source.error = "configuration file " + read.File().path + ": line " + std::to_string(entry.line) +
                ": the value of '" + kKeyNames[main ? kWatchMain : kWatchPanel] + "' holds a NUL byte";
        } else {
            source.ok = true;
            source.conninfo = entry.value;
            source.source =
                "configuration file " + read.File().path + " (" + kKeyNames[main ? kWatchMain : kWatchPanel] + ")";
        }
    } else {
        source = Resolve(read, db);
    }
    if (tuning != nullptr) {
        *tuning = Tuning();
        ResolveTuningInto(read, *tuning);
    }
    return source;
}

Tuning ResolveTuning(std::vector<std::string>* warnings)
{
    ConfigRead read(warnings);
    Tuning tuning;
    ResolveTuningInto(read, tuning);
    return tuning;
}

std::string MainConnInfo()
{
    ConnSource s = ResolveConnSource(Database::Main, nullptr, nullptr);
    return s.ok ? std::move(s.conninfo) : std::string();
}

std::string PanelConnInfo()
{
    ConnSource s = ResolveConnSource(Database::Panel, nullptr, nullptr);
    return s.ok ? std::move(s.conninfo) : std::string();
}

} // namespace qdal
