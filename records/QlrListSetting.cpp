#include "quellor_dal/QlrListSetting.h"

#include <cstring>
#include <new>

CQlrListSetting::CQlrListSetting() {}

CQlrListSetting::~CQlrListSetting() { RemoveAll(); }

void CQlrListSetting::InitSettingInfo(ST_SETTING_INFO* info)
{
    if (info == nullptr)
        return;
    info->section_name = nullptr;
    info->key_name = nullptr;
    info->value = nullptr;
    info->update_time = nullptr;
}

void CQlrListSetting::FreeSettingInfo(ST_SETTING_INFO* info)
{
    if (info == nullptr)
        return;
    delete[] info->section_name;
    delete[] info->key_name;
    delete[] info->value;
    delete[] info->update_time;
    InitSettingInfo(info);
}

void CQlrListSetting::RemoveAll()
{
    while (!IsEmpty()) {
        ST_SETTING_INFO* info = RemoveHead();
        FreeSettingInfo(info);
        delete info;
    }
}

namespace {

// Frees an element that has not reached the list yet.
struct ElementGuard {
    ST_SETTING_INFO* info;
    ~ElementGuard()
    {
        CQlrListSetting::FreeSettingInfo(info);
        delete info;
    }
};

// Stores a heap copy of `text` in `field`; a null text leaves it null.
// False when the copy cannot be allocated.
bool CopyText(char*& field, char const* text)
{
    if (text == nullptr)
        return true;
    size_t const size = std::strlen(text) + 1;
    field = new (std::nothrow) char[size];
    if (field == nullptr)
        return false;
    std::memcpy(field, text, size);
    return true;
}

} // namespace

bool CQlrListSetting::Add(char const* section_name, char const* key_name, char const* value,
                          char const* update_time)
{
    ElementGuard element{new (std::nothrow) ST_SETTING_INFO};
    if (element.info == nullptr)
        return false;
    InitSettingInfo(element.info);
    if (!CopyText(element.info->section_name, section_name) || !CopyText(element.info->key_name, key_name) ||
        !CopyText(element.info->value, value) || !CopyText(element.info->update_time, update_time))
        return false;
    // AddTail either appends or throws std::bad_alloc; the guard frees the
    // element in both the refused and the thrown case.
    if (!AddTail(element.info))
        return false;
    element.info = nullptr;
    return true;
}
