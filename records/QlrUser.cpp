#include "quellor_dal/QlrUser.h"

#include "internal/Columns.h"
#include "internal/Record.h"

namespace {

namespace columns = qdal::columns;

// The text fields, from the users table, so copying and releasing walk one list.
constexpr auto kTexts = columns::TextsOf<columns::CountTexts(columns::kUsersFields)>(columns::kUsersFields);

} // namespace

CQlrUser::CQlrUser() { InitUserInfo(&values_); }

CQlrUser::~CQlrUser() { Reset(); }

void CQlrUser::InitUserInfo(ST_USER_VALUES* values)
{
    if (values == nullptr)
        return;
    *values = ST_USER_VALUES(); // value-initialised: integers 0, pointers null
}

void CQlrUser::FreeUserInfo(ST_USER_VALUES* values)
{
    if (values == nullptr)
        return;
    qdal::ReleaseTexts(*values, kTexts);
    InitUserInfo(values);
}

void CQlrUser::Reset() { FreeUserInfo(&values_); }

bool CQlrUser::SetUserInfo(ST_USER_VALUES& values) { return qdal::ReplaceRecord(values_, values, kTexts); }
