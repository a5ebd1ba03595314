/*
 * Accepts a name only if it is ASCII letters, digits and underscores, not starting with a digit.
 */
#include "internal/Identifier.h"

namespace qdal {

namespace {

bool IsIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

} // namespace

bool IsPlainIdentifier(char const* text)
{
    int const kMaxLength = 63;
    // An empty string fails here too: its terminator starts no identifier.
    if (text == nullptr || !IsIdentifierStart(text[0]))
        return false;
    // Counts the first character, so 63 pass and a 64th fails.
    int length = 1;
    for (char const* c = text + 1; *c != '\0'; ++c) {
        if (!IsIdentifierPart(*c) || ++length > kMaxLength)
            return false;
    }
    return true;
}

} // namespace qdal
