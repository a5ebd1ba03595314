#ifndef QUELLOR_DAL_INTERNAL_CONFIG_H
#define QUELLOR_DAL_INTERNAL_CONFIG_H

#include <cstddef>
#include <string>

namespace qdal {

// The connection strings for this call: the environment variable
// (QUELLOR_DAL_MAIN / QUELLOR_DAL_PANEL), else the configuration file named
// by QUELLOR_DAL_CONFIG (default /etc/quellor/dal.conf), else the built-in
// defaults. Read at each call; nothing is cached.
std::string MainConnInfo();
std::string PanelConnInfo();

// Finds `key = value` in configuration text (lines, '#' comments, blanks
// around key and value ignored; the last line naming the key wins).
// True when found.
bool FindConfigValue(char const* text, size_t length, char const* key, std::string& value);

// TRANSITIONAL until the configuration rework lands.
struct ConnSource {
    bool ok = false;
    std::string conninfo;
    std::string source;
    bool from_default = false;
    std::string error;
};
ConnSource MainConnSource();
ConnSource PanelConnSource();
struct Tuning {
    int pool;
    int pool_idle_seconds;
    int timeout_seconds;
};
Tuning ReadTuning();

// `text` with every password value of `conninfo` replaced by ***.
std::string ScrubSecrets(std::string text, std::string const& conninfo);

extern char const kDefaultMainConnInfo[];
extern char const kDefaultPanelConnInfo[];

} // namespace qdal

#endif
