#include "internal/Statement.h"

#include <cstdarg>
#include <cstdio>

#include "internal/Report.h"

namespace qdal {

std::string Format(char const* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    int const length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(&text[0], text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

} // namespace qdal

qdal::Escaped::Escaped(CDALSession& session, char const* text, char const* argument)
    : copy_(session.EscapeString(text)), null_(text == nullptr)
{
    if (!ok())
        Fail(DAL_ERR_SQL, std::string("argument '") + argument
                              + "' was refused by the escape: it is not valid text in the connection's encoding");
}
