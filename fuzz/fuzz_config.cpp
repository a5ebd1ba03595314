// libFuzzer target: the configuration file reader and the hiding of
// passwords in connection strings.
// Properties:
// - a found value is a blank-trimmed piece of one line of the input, without
//   a NUL byte, and every error names the file;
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
#include "internal/ConnInfo.h"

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
    qdal::ConfigText const parsed = qdal::ParseConfigText(text, size, "/fuzz.conf");
    for (qdal::ConfigEntry const& entry : parsed.entries) {
        if (!entry.found)
            continue;
        std::string const& value = entry.value;
        if (value.size() > size || value.find('\n') != std::string::npos || value.find('\0') != std::string::npos)
            std::abort();
        if (!value.empty() && (value.front() == ' ' || value.back() == ' ' || value.back() == '\t'))
            std::abort();
        if (!value.empty() && std::string(text, size).find(value) == std::string::npos)
            std::abort();
    }
    for (std::string const& error : parsed.errors)
        if (error.compare(0, 30, "configuration file /fuzz.conf:") != 0)
            std::abort();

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
