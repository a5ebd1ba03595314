#ifndef QUELLOR_DAL_INTERNAL_CONFIG_H
#define QUELLOR_DAL_INTERNAL_CONFIG_H

#include <cstddef>
#include <string>
#include <vector>

namespace qdal {

enum class Database { Main, Panel };

// Where a call's connection string comes from, read at each call: the
// environment variable (QUELLOR_DAL_MAIN / QUELLOR_DAL_PANEL), else the
// configuration file named by QUELLOR_DAL_CONFIG (default
// /etc/quellor/dal.conf), else the built-in default.
//
// The configuration fails closed: when the file is needed and
// QUELLOR_DAL_CONFIG names a file that does not exist or cannot be used
// (not a regular file, unreadable, over the size limit), or the default file
// exists but cannot be used, `ok` is false and `error` names the file and the
// reason. Only a missing default file means the built-in defaults; a usable
// file without a line for the key is a warning, then the default.
struct ConnSource {
    bool ok = false;      // false: the configuration fails closed; `error` says why
    std::string conninfo; // the string for libpq (when ok)
    std::string source;   // "environment variable QUELLOR_DAL_MAIN", "configuration file <path>", "built-in default"
    bool from_default = false; // the built-in default was used
    std::string error;         // when !ok: "configuration file <path>: <reason>"
};

// The other settings, read like the connection strings (environment first,
// then the file). Empty or unset: the built-in value. Text that is not a
// non-negative integer is a warning and the built-in value (0 for pool and
// timeout, 60 for pool_idle); numbers beyond an int are taken as INT_MAX.
// An unusable file is a warning and the built-in values.
struct Tuning {
    int pool = 0;               // QUELLOR_DAL_POOL / pool
    int pool_idle_seconds = 60; // QUELLOR_DAL_POOL_IDLE / pool_idle
    int timeout_seconds = 0;    // QUELLOR_DAL_TIMEOUT / timeout
};

// Configuration warnings go to the log handler (DAL_LOG_WARNING). With
// `tuning`, the settings are read in the same pass (one look at the file).
ConnSource ConnSourceFor(Database database, Tuning* tuning = nullptr);
inline ConnSource MainConnSource(Tuning* tuning = nullptr) { return ConnSourceFor(Database::Main, tuning); }
inline ConnSource PanelConnSource(Tuning* tuning = nullptr) { return ConnSourceFor(Database::Panel, tuning); }
Tuning ReadTuning();

// The conninfo of MainConnSource() / PanelConnSource(); the empty string when
// the configuration fails closed (which libpq would read as its own defaults,
// so a caller must not connect with it). Logs nothing.
std::string MainConnInfo();
std::string PanelConnInfo();

// The connection string with every password (and other secret keyword)
// replaced by ***, as libpq parses it: keyword/value strings, URIs
// (postgresql://user:pw@host/db, ?password=...), and a dbname that itself
// holds a connection string. The text keeps its form where it can. A string
// libpq cannot parse keeps only what cannot be a password.
std::string RedactConnInfo(std::string const& conninfo);

// `text` with every password value of `conninfo` (as parsed, as written and,
// for a URI, percent-encoded; also inside a dbname that holds a connection
// string) replaced by ***.
std::string ScrubSecrets(std::string text, std::string const& conninfo);
// The same in two steps, for many texts of one connection string: its
// secrets (longest first, each once), then each text scrubbed of them.
std::vector<std::string> SecretsOf(std::string const& conninfo);
std::string ScrubSecrets(std::string text, std::vector<std::string> const& secrets);

// ---- The pieces below the functions above (no logging).

// As MainConnSource / PanelConnSource / ReadTuning, with the warnings
// returned in `warnings` (when not null) instead of logged.
ConnSource ResolveConnSource(Database db, Tuning* tuning, std::vector<std::string>* warnings);
Tuning ResolveTuning(std::vector<std::string>* warnings);

// The string of a watch (DALWatchOpen), which needs a server session of its
// own: QUELLOR_DAL_WATCH_MAIN / QUELLOR_DAL_WATCH_PANEL, else the file's
// watch_main / watch_panel, else the operations' string as above.
ConnSource ResolveWatchConnSource(Database db, Tuning* tuning, std::vector<std::string>* warnings);
// The same with the warnings logged.
ConnSource WatchConnSourceFor(Database database, Tuning* tuning);

// The last line of configuration text that names `key` (`key = value`;
// '#' comments, blanks around key and value and a trailing CR ignored; a
// leading UTF-8 byte order mark ignored). `line` counts from 1; `has_nul`:
// the value holds a NUL byte, which makes it unusable.
struct ConfigEntry {
    bool found = false;
    bool has_nul = false;
    int line = 0;
    std::string value;
};
ConfigEntry FindConfigEntry(char const* text, size_t length, char const* key);

// True when `key` has a usable value (found, no NUL byte).
bool FindConfigValue(char const* text, size_t length, char const* key, std::string& value);

// The largest configuration file read, in bytes.
extern size_t const kMaxConfigSize;

extern char const kDefaultMainConnInfo[];
extern char const kDefaultPanelConnInfo[];

} // namespace qdal

#endif
