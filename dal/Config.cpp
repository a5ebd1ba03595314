#include "internal/Config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qdal {

char const kDefaultMainConnInfo[] = "host=localhost port=5432 dbname=quellor_db user=postgres";
char const kDefaultPanelConnInfo[] = "host=localhost port=5432 dbname=lcd_db user=postgres";

namespace {

char const kConfigVariable[] = "QUELLOR_DAL_CONFIG";
char const kDefaultConfigPath[] = "/etc/quellor/dal.conf";
// A configuration file is a few lines; anything larger is not one.
long const kMaxConfigSize = 1L << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool ReadConfigFile(char const* key, std::string& value)
{
    char const* path = std::getenv(kConfigVariable);
    if (path == nullptr || *path == '\0')
        path = kDefaultConfigPath;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file)
        return false;
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        text.append(chunk, got);
        if (static_cast<long>(text.size()) > kMaxConfigSize)
            return false;
    }
    return FindConfigValue(text.data(), text.size(), key, value);
}

std::string ConnInfo(char const* variable, char const* key, char const* fallback)
{
    char const* env = std::getenv(variable);
    if (env != nullptr)
        return env;
    std::string value;
    if (ReadConfigFile(key, value))
        return value;
    return fallback;
}

} // namespace

bool FindConfigValue(char const* text, size_t length, char const* key, std::string& value)
{
    size_t const key_length = std::strlen(key);
    bool found = false;
    size_t pos = 0;
    while (pos < length) {
        size_t end = pos;
        while (end < length && text[end] != '\n')
            ++end;
        size_t b = pos, e = end;
        while (b < e && IsBlank(text[b]))
            ++b;
        while (e > b && IsBlank(text[e - 1]))
            --e;
        if (b < e && text[b] != '#' && e - b > key_length
            && std::memcmp(text + b, key, key_length) == 0) {
            size_t p = b + key_length;
            while (p < e && IsBlank(text[p]))
                ++p;
            if (p < e && text[p] == '=') {
                ++p;
                while (p < e && IsBlank(text[p]))
                    ++p;
                value.assign(text + p, e - p);
                found = true;
            }
        }
        pos = end + 1;
    }
    return found;
}

std::string MainConnInfo() { return ConnInfo("QUELLOR_DAL_MAIN", "main", kDefaultMainConnInfo); }

std::string PanelConnInfo() { return ConnInfo("QUELLOR_DAL_PANEL", "panel", kDefaultPanelConnInfo); }

} // namespace qdal
