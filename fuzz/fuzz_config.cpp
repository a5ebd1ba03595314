// libFuzzer target: the configuration file reader.
// Property: a found value is a blank-trimmed piece of one line of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "internal/Config.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    char const* text = reinterpret_cast<char const*>(data);
    for (char const* key : {"main", "panel"}) {
        std::string value;
        if (!qdal::FindConfigValue(text, size, key, value))
            continue;
        if (value.size() > size || value.find('\n') != std::string::npos)
            std::abort();
        if (!value.empty() && (value.front() == ' ' || value.back() == ' ' || value.back() == '\t'))
            std::abort();
        if (!value.empty() && std::string(text, size).find(value) == std::string::npos)
            std::abort();
    }
    return 0;
}
