// libFuzzer target: the check of a caller's timestamp expression.
// Property: whatever it accepts, the expression it writes for the statement
// is made only of its own keywords and operators outside single-quoted
// literals, every literal is closed, and no literal holds a backslash, so no
// input can add SQL of its own.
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
        "(4)", "(5)", "(6)", "::timestamptz", "::timestamp", "::interval", "+", "-", " "};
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

void CheckStatementText(std::string const& sql)
{
    std::string outside;
    size_t i = 0;
    while (i < sql.size()) {
        if (sql[i] != '\'') {
            outside += sql[i++];
            continue;
        }
        ++i; // opening quote
        bool closed = false;
        while (i < sql.size()) {
            if (sql[i] == '\\')
                std::abort();
            if (sql[i] == '\'') {
                if (i + 1 < sql.size() && sql[i + 1] == '\'') {
                    i += 2;
                    continue;
                }
                ++i;
                closed = true;
                break;
            }
            ++i;
        }
        if (!closed)
            std::abort();
        outside += ' ';
    }
    if (outside.find("--") != std::string::npos || !OnlyKnownWords(outside))
        std::abort();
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
    std::string sql;
    if (qdal::CheckTimestampExpression(text.c_str(), sql))
        CheckStatementText(sql);

    // The wide form, from the same bytes read as wide characters.
    std::vector<wchar_t> wide(size / sizeof(wchar_t) + 1, L'\0');
    std::memcpy(wide.data(), data, (size / sizeof(wchar_t)) * sizeof(wchar_t));
    std::string wsql;
    if (qdal::CheckTimestampExpression(wide.data(), wsql))
        CheckStatementText(wsql);
    return 0;
}
