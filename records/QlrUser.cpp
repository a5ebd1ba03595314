#include "quellor_dal/QlrUser.h"

#include <cstring>
#include <new>

#include "internal/Text.h"

namespace {

// The 13 text fields, in field order, so copying and releasing walk one list.
char* ST_USER_VALUES::* const kTexts[] = {
    &ST_USER_VALUES::column_1,  &ST_USER_VALUES::column_2,  &ST_USER_VALUES::column_5,
    &ST_USER_VALUES::column_6,  &ST_USER_VALUES::column_7,  &ST_USER_VALUES::column_8,
    &ST_USER_VALUES::column_11, &ST_USER_VALUES::column_12, &ST_USER_VALUES::column_13,
    &ST_USER_VALUES::column_16, &ST_USER_VALUES::column_17, &ST_USER_VALUES::column_18,
    &ST_USER_VALUES::column_19,
};

// The 8 integer fields.
int ST_USER_VALUES::* const kInts[] = {
    &ST_USER_VALUES::column_0,  &ST_USER_VALUES::column_3,  &ST_USER_VALUES::column_4,
    &ST_USER_VALUES::column_9,  &ST_USER_VALUES::column_10, &ST_USER_VALUES::column_14,
    &ST_USER_VALUES::column_15, &ST_USER_VALUES::column_20,
};

using qdal::CopyText;

} // namespace

CQlrUser::CQlrUser() { InitUserInfo(&values_); }

CQlrUser::~CQlrUser() { Reset(); }

void CQlrUser::InitUserInfo(ST_USER_VALUES* values)
{
    if (values == nullptr)
        return;
    for (auto field : kTexts)
        values->*field = nullptr;
    for (auto field : kInts)
        values->*field = 0;
}

void CQlrUser::FreeUserInfo(ST_USER_VALUES* values)
{
    if (values == nullptr)
        return;
    for (auto field : kTexts)
        delete[] (values->*field);
    InitUserInfo(values);
}

void CQlrUser::Reset() { FreeUserInfo(&values_); }

bool CQlrUser::SetUserInfo(ST_USER_VALUES& values)
{
    // Copy everything first, then release the old record: the source may be
    // this holder's own record, whose texts must still be readable while
    // they are copied.
    ST_USER_VALUES copy;
    InitUserInfo(&copy);
    for (auto field : kTexts) {
        if (!CopyText(values.*field, copy.*field)) {
            FreeUserInfo(&copy);
            Reset();
            return false;
        }
    }
    for (auto field : kInts)
        copy.*field = values.*field;
    Reset();
    values_ = copy;
    return true;
}
