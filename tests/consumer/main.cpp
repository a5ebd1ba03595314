// Connects with the installed library, runs a statement, fills a list and
// prints the version of the headers.
#include <cstdio>
#include <cstdlib>

#include <quellor_dal.h>
#include <quellor_dal/DALVersion.h>

int main()
{
    CDALSession session;
    if (!session.Open(std::getenv("QUELLOR_DAL_MAIN")))
        return 1;
    int rows = 0;
    if (session.ExecSelect("SELECT generate_series(1, 3);", rows) != DAL_OK || rows != 3)
        return 2;
    CIdList ids;
    for (int row = 0; row < rows; ++row)
        ids.AddTail(session.GetIntValue(row, 0));
    if (ids.GetCount() != 3 || ids.Get(2) != 3)
        return 3;
    std::printf("consumer ok (quellor-dal %s)\n", QUELLOR_DAL_VERSION);
    return 0;
}
