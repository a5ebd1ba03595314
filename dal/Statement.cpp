#include "internal/Statement.h"

#include <cstdarg>
#include <cstdio>

#include "internal/Report.h"

namespace qdal {

std::string Format(char const* format, ...)
{
    // Most statements fit a small buffer: formatted once into it, then
    // copied; a longer one is measured by that first pass and formatted
    // again into a string of its size.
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

int qdal::FailRefusedText(char const* argument)
{
    return Fail(DAL_ERR_SQL,
        std::string("argument '") + argument +
            "' was refused by the escape: it is not valid text in the connection's encoding");
}

qdal::Escaped::Escaped(CDALSession& session, char const* text, char const* argument)
    : copy_(session.EscapeString(text))
    , null_(text == nullptr)
    , argument_(argument)
{
    if (!ok())
        FailRefusedText(argument);
}

int qdal::Escaped::Require() const
{
    if (null_)
        return Fail(DAL_ERR_SQL, std::string("argument '") + (argument_ ? argument_ : "text") + "' is null");
    return ok() ? static_cast<int>(DAL_OK) : static_cast<int>(DAL_ERR_SQL);
}
