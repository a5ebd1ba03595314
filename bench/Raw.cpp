#include <cstdlib>
#include <cstring>
#include <memory>

#include "Bench.h"

namespace bench {

int RawResult::integer(int row, int column) const
{
    return static_cast<int>(std::strtol(PQgetvalue(res_, row, column), nullptr, 10));
}

long long RawResult::int64(int row, int column) const
{
    return std::strtoll(PQgetvalue(res_, row, column), nullptr, 10);
}

PGconn* KeptConn()
{
    static RawConn kept(MainConnInfo());
    return kept.ok() ? kept.get() : nullptr;
}

bool RawEscape(PGconn* conn, char const* text, std::string& escaped)
{
    size_t const length = std::strlen(text);
    escaped.resize(2 * length + 1);
    int error = 0;
    size_t const written = PQescapeStringConn(conn, &escaped[0], text, length, &error);
    escaped.resize(written);
    return error == 0;
}

} // namespace bench
