#ifndef QUELLOR_DAL_INTERNAL_CONFIG_H
#define QUELLOR_DAL_INTERNAL_CONFIG_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qdal {

enum class Database { Main, Panel };

// The configuration: the environment variables QUELLOR_DAL_MAIN,
// QUELLOR_DAL_PANEL, QUELLOR_DAL_POOL, QUELLOR_DAL_POOL_IDLE,
// QUELLOR_DAL_TIMEOUT, QUELLOR_DAL_WATCH_MAIN and QUELLOR_DAL_WATCH_PANEL (an
// empty variable counts as unset), else the
// configuration file named by QUELLOR_DAL_CONFIG (default
// /etc/quellor/dal.conf), else the built-in values.
//
// The file's grammar: one `key = value` per line; blank lines; `#` starts a
// comment at the start of a line or after a blank outside single quotes; the
// keys main, panel, watch_main, watch_panel (connection strings) and pool,
// pool_idle, timeout (non-negative integers). An unknown key, a repeated key, a line without
// '=', an empty value or a value its key does not take is an error naming
// the file, the line and the key.
//
// It fails closed: any error (in the file, in a variable, a named file that
// does not exist, a file that cannot be used or kept changing while read)
// makes every call fail with DAL_ERR_CONNECT and the reason; a file that
// exists but gives no string for a database the environment does not give
// makes that database's calls fail. The built-in connection strings are
// used only when no file exists at the default path and the environment
// gives none.
//
// A watch (DALWatchOpen) needs a server session of its own: its string is
// QUELLOR_DAL_WATCH_MAIN / QUELLOR_DAL_WATCH_PANEL, else the file's
// watch_main / watch_panel, else the operations' string (failing closed as
// that one does).

// Where a call's connection string comes from.
struct ConnSource {
    bool ok = false;      // false: the configuration fails closed; `error` says why
    std::string conninfo; // the string for libpq (when ok)
    std::string source;   // "environment variable QUELLOR_DAL_MAIN", "configuration file <path>", "built-in default"
    int line = 0;         // the file's line, when from the file
    bool from_default = false;    // the built-in default was used
    bool from_operations = false; // a watch's string: the operations' one, none being its own
    std::uint64_t id = 0;         // the same string has the same id for the life of the process
    std::string error;            // when !ok
};

// The other settings (kTuningCount of them).
constexpr std::size_t kTuningCount = 4;
struct Tuning {
    int pool = 0;               // QUELLOR_DAL_POOL / pool
    int pool_idle_seconds = 60; // QUELLOR_DAL_POOL_IDLE / pool_idle
    int timeout_seconds = 0;    // QUELLOR_DAL_TIMEOUT / timeout
    int prepare = 0;            // QUELLOR_DAL_PREPARE / prepare: non-zero prepares statements on kept connections
};

// One resolved configuration: what one state of the environment and of the
// file means. Never changed once shared.
struct Configuration {
    ConnSource conn[2];  // Database::Main, Database::Panel
    ConnSource watch[2]; // the watches' strings, likewise
    Tuning tuning;
    // "environment variable QUELLOR_DAL_POOL", "configuration file <path>, line N", "built-in default"
    std::string tuning_source[4];      // pool, pool_idle, timeout, prepare
    std::string file;                  // the file's path
    bool file_read = false;            // the file existed and was read
    std::vector<std::string> errors;   // any: every call fails closed
    std::vector<std::string> warnings; // things that work but are likely not meant

    ConnSource const& For(Database db) const { return conn[db == Database::Main ? 0 : 1]; }
    ConnSource const& WatchFor(Database db) const { return watch[db == Database::Main ? 0 : 1]; }
    // Empty when a call of `db` (a watch of it: `watch`) may run; else why it
    // fails closed.
    std::string Refusal(Database db, bool watch = false) const;

    mutable std::atomic<bool> logged{false}; // warnings and errors passed to the log handler
};

// The configuration as it stands. Cheap when nothing changed: the
// environment is compared with the last one this thread saw (no copy, no
// lock), and the file is looked at again at most once a second (or at once
// when the environment changed); a change one thread sees, every thread
// sees at its next call. Warnings and errors go to the log handler once per
// content. Never null.
std::shared_ptr<Configuration const> CurrentConfiguration();

// The next CurrentConfiguration looks at the file again (for tests).
void ForgetConfiguration();

// The locks of the configuration (the shared state; the ids of strings),
// each held across fork. For the fork tests.
std::mutex& ConfigurationLock();
std::mutex& StringIdLock();

// The pieces of the configuration a call needs, as before: the source of
// `database`'s string (not ok when the configuration fails closed for it)
// and, with `tuning`, the settings.
ConnSource ConnSourceFor(Database database, Tuning* tuning = nullptr);
inline ConnSource MainConnSource(Tuning* tuning = nullptr) { return ConnSourceFor(Database::Main, tuning); }
inline ConnSource PanelConnSource(Tuning* tuning = nullptr) { return ConnSourceFor(Database::Panel, tuning); }
Tuning ReadTuning();
// As ConnSourceFor, for a watch of `database`.
ConnSource WatchConnSourceFor(Database database, Tuning* tuning = nullptr);

// The conninfo of MainConnSource() / PanelConnSource(); the empty string when
// the configuration fails closed (which libpq would read as its own defaults,
// so a caller must not connect with it).
std::string MainConnInfo();
std::string PanelConnInfo();

// ---- The file's grammar, on its own.

struct ConfigEntry {
    bool found = false;
    int line = 0;      // from 1
    std::string value; // comment and surrounding blanks removed
};
enum ConfigKey {
    kConfigMain,
    kConfigPanel,
    kConfigPool,
    kConfigPoolIdle,
    kConfigTimeout,
    kConfigPrepare,
    kConfigWatchMain,
    kConfigWatchPanel,
    kConfigKeyCount
};
extern char const* const kConfigKeyNames[kConfigKeyCount];

// Configuration text as read from `path` (the name used in errors): each
// key's entry and every error ("configuration file <path>: line N: ...").
struct ConfigText {
    std::array<ConfigEntry, kConfigKeyCount> entries;
    std::vector<std::string> errors;
};
ConfigText ParseConfigText(char const* text, std::size_t length, std::string const& path);

// The largest configuration file read, in bytes.
extern std::size_t const kMaxConfigSize;

extern char const kDefaultMainConnInfo[];
extern char const kDefaultPanelConnInfo[];

} // namespace qdal

#endif
