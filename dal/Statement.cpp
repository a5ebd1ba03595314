#include "internal/Statement.h"

#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "internal/Session.h"

namespace qdal {

namespace {

// Most statements have few values: their texts and names sit on the stack.
constexpr std::size_t kInlineValues = 32;

// Runs `statement` with `values` bound; `write` marks a change.
bool Exec(CDALSession& session, char const* statement, Args values, bool write)
{
    char const* inline_values[kInlineValues];
    char const* inline_names[kInlineValues];
    std::vector<char const*> many_values;
    std::vector<char const*> many_names;
    char const** texts = inline_values;
    char const** names = inline_names;
    if (values.size() > kInlineValues) {
        many_values.resize(values.size());
        many_names.resize(values.size());
        texts = many_values.data();
        names = many_names.data();
    }
    std::size_t i = 0;
    for (Arg const& value : values) {
        texts[i] = value.value();
        names[i] = value.argument();
        ++i;
    }
    Parameters const parameters{static_cast<int>(values.size()), texts, names, true};
    return SessionAccess::ExecParams(session, statement, parameters, write);
}

} // namespace

// std::to_chars: the shortest decimal text, as "%d" gives it, without
// snprintf's format parsing (a tenth of its instructions, at every bound
// number). digits_ holds the longest 64-bit value and its end, and starts
// zeroed, so the text is always terminated.
Arg::Arg(int value)
    : number_(true)
{
    std::to_chars(digits_, digits_ + sizeof digits_ - 1, value);
}

Arg::Arg(long long value)
    : number_(true)
{
    std::to_chars(digits_, digits_ + sizeof digits_ - 1, value);
}

int Signed32(unsigned long value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

int Select(CDALSession& session, char const* statement, Args values, int& rows)
{
    rows = 0;
    if (!Exec(session, statement, values, false))
        return DAL_ERR_SQL;
    rows = session.GetRowCount();
    return rows == 0 ? DAL_NO_DATA : DAL_OK;
}

int Select(CDALSession& session, char const* statement, Args values)
{
    int rows = 0;
    return Select(session, statement, values, rows);
}

int Run(CDALSession& session, char const* statement, Args values)
{
    if (!Exec(session, statement, values, true))
        return DAL_ERR_SQL;
    return SessionAccess::ChangedNothing(session) ? DAL_NO_DATA : DAL_OK;
}

std::string Format(char const* format, ...)
{
    // Most texts fit a small buffer: formatted once into it, then copied; a
    // longer one is measured by that first pass and formatted again into a
    // string of its size.
    char small[256];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    int const length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (length > 0 && static_cast<size_t>(length) < sizeof small) {
        text.assign(small, static_cast<size_t>(length));
    } else if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(&text[0], text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

} // namespace qdal
