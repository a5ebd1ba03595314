// libFuzzer target: the check of a caller's timestamp expression.
// Property: whatever it accepts, the expression it writes for the statement
// is made only of its own keywords, operators and parameters, and each
// literal it binds holds only the characters a literal may hold, so no input
// can add SQL of its own.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal/TimestampExpr.h"

namespace {

bool OnlyKnownWords(std::string const& outside)
{
    // Longer words before their prefixes ("::timestamptz" before "::timestamp").
    static char const* const words[] = {"now()", "current_timestamp", "localtimestamp", "(0)", "(1)", "(2)", "(3)",
        "(4)", "(5)", "(6)", "$1", "$2", "::timestamptz", "::timestamp", "::interval", "+", "-", " "};
    size_t pos = 0;
    while (pos < outside.size()) {
        bool matched = false;
        for (char const* w : words) {
            size_t n = std::strlen(w);
            if (outside.compare(pos, n, w) == 0) {
                pos += n;
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    return true;
}

// The statement's text is the check's own; each literal, bound as a
// parameter, holds only the characters a literal may hold.
void CheckExpression(qdal::CheckedTimestamp const& checked)
{
    if (checked.literals.size() > 2 || !OnlyKnownWords(checked.sql))
        std::abort();
    for (std::string const& literal : checked.literals) {
        for (char c : literal) {
            bool const plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!plain && std::strchr(" -:.+/_,'", c) == nullptr)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string text(reinterpret_cast<char const*>(data), size);
    text = text.c_str(); // up to the first NUL, as a caller's C string
    qdal::CheckedTimestamp checked;
    if (qdal::CheckTimestampExpression(text.c_str(), checked))
        CheckExpression(checked);

    // The wide form, from the same bytes read as wide characters.
    std::vector<wchar_t> wide(size / sizeof(wchar_t) + 1, L'\0');
    std::memcpy(wide.data(), data, (size / sizeof(wchar_t)) * sizeof(wchar_t));
    qdal::CheckedTimestamp wchecked;
    if (qdal::CheckTimestampExpression(wide.data(), wchecked))
        CheckExpression(wchecked);
    return 0;
}
