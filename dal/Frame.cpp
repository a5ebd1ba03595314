#include "internal/Frame.h"

namespace qdal {

int SelectIdList(CDALSession& session, std::string const& statement, CIdList& list)
{
    int rows = 0;
    int result = session.ExecSelect(statement.c_str(), rows);
    if (result != DAL_OK)
        return result;
    return FillList(session, list, [&](int row) { return list.AddTail(session.GetIntValue(row, 0)); });
}

} // namespace qdal
