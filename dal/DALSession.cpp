#include "quellor_dal/DALSession.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <libpq-fe.h>

#include "internal/Context.h"
#include "internal/Session.h"
#include "internal/Text.h"

CDALSession::CDALSession()
    : conn(nullptr)
    , result(nullptr)
{
}

CDALSession::~CDALSession() { Close(); }

bool CDALSession::Open(char const* conninfo)
{
    if (conninfo == nullptr)
        return false;
    // Opening an open session replaces its connection rather than leaking it.
    Close();
    conn = PQconnectdb(conninfo);
    if (PQstatus(conn) == CONNECTION_BAD) {
        Close();
        return false;
    }
    // The server's messages go to the log handler, and the session renders
    // timestamps as ISO, YMD in UTC, whatever the environment says.
    if (!qdal::PrepareConnection(conn, nullptr)) {
        Close();
        return false;
    }
    return true;
}

void CDALSession::Close()
{
    ResultClear();
    if (conn != nullptr) {
        PQfinish(conn);
        conn = nullptr;
    }
}

void CDALSession::ResultClear()
{
    if (result != nullptr) {
        PQclear(result);
        result = nullptr;
    }
}

bool CDALSession::Exec(char const* statement)
{
    return qdal::SessionAccess::ExecParams(*this, statement, qdal::Parameters{}, false);
}

int CDALSession::ExecSelect(char const* statement, int& rows)
{
    rows = 0;
    if (!Exec(statement))
        return DAL_ERR_SQL;
    rows = PQntuples(result);
    return rows == 0 ? DAL_NO_DATA : DAL_OK;
}

int CDALSession::ExecInsert(char const* statement)
{
    if (!qdal::SessionAccess::ExecParams(*this, statement, qdal::Parameters{}, true))
        return DAL_ERR_SQL;
    return qdal::SessionAccess::ChangedNothing(*this) ? DAL_NO_DATA : DAL_OK;
}

int CDALSession::ExecUpdate(char const* statement) { return ExecInsert(statement); }

int CDALSession::ExecDelete(char const* statement) { return ExecInsert(statement); }

int CDALSession::GetRowCount()
{
    if (result == nullptr)
        return 0;
    return PQntuples(result);
}

namespace {

// The value's text at a row and column of the result; null without a result
// or outside it. The readers call this directly rather than one another: as
// exported functions they would otherwise call through the PLT for every
// value of every row, which shows in long lists.
inline char* ValueAt(PGresult* result, int row, int column)
{
    if (result == nullptr || row < 0 || column < 0 || row >= PQntuples(result) || column >= PQnfields(result))
        return nullptr;
    return PQgetvalue(result, row, column);
}

} // namespace

bool CDALSession::InResult(int row, int column) const
{
    return result != nullptr && row >= 0 && column >= 0 && row < PQntuples(result) && column < PQnfields(result);
}

char* CDALSession::GetCharValue(int row, int column) { return ValueAt(result, row, column); }

int CDALSession::GetIntValue(int row, int column) { return qdal::IntOfText(ValueAt(result, row, column)); }

long CDALSession::GetLongValue(int row, int column)
{
    char const* text = ValueAt(result, row, column);
    return text == nullptr ? 0 : std::strtol(text, nullptr, 10);
}

long long CDALSession::GetInt64Value(int row, int column)
{
    char const* text = ValueAt(result, row, column);
    return text == nullptr ? 0 : std::strtoll(text, nullptr, 10);
}

int CDALSession::GetLength(int row, int column)
{
    if (!InResult(row, column))
        return 0;
    return PQgetlength(result, row, column);
}

char* CDALSession::EscapeString(char const* text)
{
    if (text == nullptr || conn == nullptr)
        return nullptr;
    size_t length = std::strlen(text);
    std::unique_ptr<char[]> escaped(new char[2 * length + 1]);
    int error = 0;
    PQescapeStringConn(conn, escaped.get(), text, length, &error);
    if (error != 0)
        return nullptr;
    return escaped.release();
}
