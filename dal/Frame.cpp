#include "internal/Frame.h"

#include <libpq-fe.h>

#include "internal/Session.h"

namespace qdal {

CallConnection::CallConnection(Database database) : previous_(nullptr), pool_size_(0), pool_idle_(0)
{
    conninfo_ = database == Database::Main ? MainConnInfo() : PanelConnInfo();
    if (!session_.Open(conninfo_.c_str()))
        Fail(DAL_ERR_CONNECT, "could not connect");
}

CallConnection::~CallConnection() {}

int SelectIntOnMain(std::string const& statement, int& value)
{
    return OnMain([&](CDALSession& s) -> int {
        int result = Select(s, statement);
        if (result == DAL_OK)
            value = s.GetIntValue(0, 0);
        return result;
    });
}

int ChangeOnMain(std::string const& statement)
{
    return OnMain([&](CDALSession& s) -> int { return s.ExecUpdate(statement.c_str()); });
}

int Begin(CDALSession& session, FailedBegin on_failed_begin)
{
    if (session.Exec("BEGIN;"))
        return DAL_OK;
    if (on_failed_begin == FailedBegin::ThenRollback)
        session.Exec("ROLLBACK;");
    return DAL_ERR_SQL;
}

int Commit(CDALSession& session) { return session.Exec("COMMIT;") ? DAL_OK : DAL_ERR_SQL; }

void Rollback(CDALSession& session) { session.Exec("ROLLBACK;"); }

int SelectIdList(CDALSession& session, std::string const& statement, CIdList& list)
{
    int rows = 0;
    int result = session.ExecSelect(statement.c_str(), rows);
    if (result != DAL_OK)
        return result;
    return FillList(session, list, [&](int row) { return list.AddTail(session.GetIntValue(row, 0)); });
}

int DeleteEvenIfNone(CDALSession& session, std::string const& statement)
{
    int const result = session.ExecDelete(statement.c_str());
    return result == DAL_NO_DATA ? static_cast<int>(DAL_OK) : result;
}

int UpdateInTransactionOnMain(FailedBegin on_failed_begin, std::string const& statement)
{
    return OnMain([&](CDALSession& s) -> int {
        return Transaction(s, [&]() -> int { return s.ExecUpdate(statement.c_str()); }, on_failed_begin);
    });
}

} // namespace qdal
