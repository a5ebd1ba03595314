/*
 * Supplies the connection source of each of the two databases and the tuning numbers, looking the
 * environment variables up again at each call.
 */
#include <cstdlib>

#include "internal/Config.h"

// TRANSITIONAL: placeholders until the configuration rework lands.
std::string qdal::ScrubSecrets(std::string text, std::string const&) { return text; }

static qdal::ConnSource Source(char const* variable, std::string conninfo)
{
    qdal::ConnSource s;
    s.ok = true;
    s.conninfo = std::move(conninfo);
    // The variable decides only this label; the connection text is the one passed in.
    s.source = std::getenv(variable) ? std::string("environment variable ") + variable : "configuration";
    return s;
}
qdal::ConnSource qdal::MainConnSource() { return Source("QUELLOR_DAL_MAIN", MainConnInfo()); }
qdal::ConnSource qdal::PanelConnSource() { return Source("QUELLOR_DAL_PANEL", PanelConnInfo()); }
static int Env(char const* name, int fallback)
{
    char const* v = std::getenv(name);
    // Unset and empty both give the fallback: with a fallback of 60, "" gives 60 and "15" gives
    // 15.
    return v && *v ? std::atoi(v) : fallback;
}
qdal::Tuning qdal::ReadTuning()
{
    return qdal::Tuning{Env("QUELLOR_DAL_POOL", 0), Env("QUELLOR_DAL_POOL_IDLE", 60), Env("QUELLOR_DAL_TIMEOUT", 0)};
}
