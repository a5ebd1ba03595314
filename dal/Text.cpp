/*
 * Copies C strings into new[] memory that the caller then owns, and reads integers from text.
 */
#include "internal/Text.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qdal {

bool CopyText(char const* source, char*& target)
{
    // Null after a null source and after a failed allocation alike; only the return value tells
    // them apart.
    target = nullptr;
    if (source == nullptr)
        return true;
    std::size_t const size = std::strlen(source) + 1;
    target = new (std::nothrow) char[size];
    if (target == nullptr)
        return false;
    std::memcpy(target, source, size);
    return true;
}

bool CopyText(char const* source, std::unique_ptr<char[]>& target)
{
    char* copy = nullptr;
    bool const copied = CopyText(source, copy);
    target.reset(copy);
    return copied;
}

// Reading stops at the first character that is no digit: "12ab" gives 12, "ab" gives 0.
int IntOfText(char const* text) { return text == nullptr ? 0 : static_cast<int>(std::strtol(text, nullptr, 10)); }

} // namespace qdal
