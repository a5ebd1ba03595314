#include "quellor_dal/QlrListSetting.h"

#include "internal/Text.h"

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


} // namespace

bool CQlrListSetting::Add(char const* section_name, char const* key_name, char const* value,
                          char const* update_time)
{
    ElementGuard element{new (std::nothrow) ST_SETTING_INFO};
    if (element.info == nullptr)
        return false;
    InitSettingInfo(element.info);
    if (!qdal::CopyText(section_name, element.info->section_name) ||
        !qdal::CopyText(key_name, element.info->key_name) || !qdal::CopyText(value, element.info->value) ||
        !qdal::CopyText(update_time, element.info->update_time))
        return false;
    // AddTail either appends or throws std::bad_alloc; the guard frees the
    // element in both the refused and the thrown case.
    if (!AddTail(element.info))
        return false;
    element.info = nullptr;
    return true;
}
