// libFuzzer target: the configuration file reader and the hiding of
// passwords in connection strings.
// Properties:
// - a found value is a blank-trimmed piece of one line of the input, and a
//   value is usable exactly when its line was found without a NUL byte;
// - what libpq reads from a redacted string holds no password but "***";
// - text scrubbed of a string's secrets holds none of its passwords.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "internal/Config.h"

namespace {

// The password values libpq reads, also inside a dbname holding a string.
void Passwords(std::string const& conninfo, int depth, std::vector<std::string>& out)
{
    if (depth > 3)
        return;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    if (options == nullptr)
        return;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr)
            continue;
        if (std::strcmp(o->keyword, "password") == 0 || std::strcmp(o->keyword, "sslpassword") == 0)
            out.push_back(o->val);
        else if (std::strcmp(o->keyword, "dbname") == 0)
            Passwords(o->val, depth + 1, out);
    }
    PQconninfoFree(options);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    char const* text = reinterpret_cast<char const*>(data);
    for (char const* key : {"main", "panel"}) {
        std::string value;
        bool const usable = qdal::FindConfigValue(text, size, key, value);
        qdal::ConfigEntry const entry = qdal::FindConfigEntry(text, size, key);
        if (usable != (entry.found && !entry.has_nul) || (usable && value != entry.value))
            std::abort();
        if (!usable)
            continue;
        if (value.size() > size || value.find('\n') != std::string::npos)
            std::abort();
        if (!value.empty() && (value.front() == ' ' || value.back() == ' ' || value.back() == '\t'))
            std::abort();
        if (!value.empty() && std::string(text, size).find(value) == std::string::npos)
            std::abort();
    }

    std::string const conninfo(text, size < 2048 ? size : 2048);
    std::string const redacted = qdal::RedactConnInfo(conninfo);
    std::vector<std::string> left;
    Passwords(redacted, 0, left);
    for (std::string const& p : left)
        if (p != "***")
            std::abort();

    std::vector<std::string> secrets;
    Passwords(conninfo.substr(0, conninfo.find('\0')), 0, secrets);
    std::string const scrubbed = qdal::ScrubSecrets("[" + conninfo + "]", conninfo);
    for (std::string const& s : secrets) // a secret made of '*' can reappear in the masks
        if (!s.empty() && s.find('*') == std::string::npos && scrubbed.find(s) != std::string::npos)
            std::abort();
    return 0;
}
