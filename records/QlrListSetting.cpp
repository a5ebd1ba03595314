/*
 * Owns a list of setting records that consist of four texts, each copied from the caller's. Add
 * holds the new record in an owner until Append, so a failed copy gives back the texts already
 * made.
 */
#include "quellor_dal/QlrListSetting.h"

#include <array>
#include <new>

#include "internal/Record.h"

namespace {

// The record's texts, so that initialising, copying and releasing walk one list.
constexpr std::array<char * ST_SETTING_INFO::*, 4> kTexts = {
    &ST_SETTING_INFO::section_name,
    &ST_SETTING_INFO::key_name,
    &ST_SETTING_INFO::value,
    &ST_SETTING_INFO::update_time,
};

} // namespace

CQlrListSetting::CQlrListSetting() { }

CQlrListSetting::~CQlrListSetting() { RemoveAll(); }

void CQlrListSetting::InitSettingInfo(ST_SETTING_INFO* info)
{
    if (info == nullptr)
        return;
    for (auto member : kTexts)
        info->*member = nullptr;
}

void CQlrListSetting::FreeSettingInfo(ST_SETTING_INFO* info)
{
    if (info == nullptr)
        return;
    qdal::ReleaseTexts(*info, kTexts);
}

void CQlrListSetting::RemoveAll() { qdal::ReleaseAll<ST_SETTING_INFO, &CQlrListSetting::FreeSettingInfo>(*this); }

bool CQlrListSetting::Add(char const* section_name, char const* key_name, char const* value, char const* update_time)
{
    qdal::Owned<ST_SETTING_INFO, &CQlrListSetting::FreeSettingInfo> element(new (std::nothrow) ST_SETTING_INFO);
    if (!element)
        return false;
    // Has to precede the copies, since the owner releases all four pointers on an early return.
    InitSettingInfo(element.get());
    // Same order as kTexts, because the index pairs them: i = 2 copies value into
    // ST_SETTING_INFO::value. A further text needs an entry at the same position in both.
    char const* const sources[] = {section_name, key_name, value, update_time};
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        // If i = 2 fails, section_name and key_name hold copies and update_time is still null.
        if (!qdal::CopyText(sources[i], element.get()->*kTexts[i]))
            return false;
    }
    return qdal::Append(*this, element);
}
