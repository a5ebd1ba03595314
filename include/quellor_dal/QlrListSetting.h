#ifndef QUELLOR_DAL_QLRLISTSETTING_H
#define QUELLOR_DAL_QLRLISTSETTING_H

#include "DALExport.h"
#include "DALResult.h"
#include "TmpList.h"

// One setting of a batch of changes. Each text is null when absent.
struct ST_SETTING_INFO {
    char* section_name; // first part of the setting's address
    char* key_name;     // second part of the setting's address
    char* value;        // the new value
    char* update_time;  // the update time the caller read, or null to skip the check
};

// A batch of setting changes for DB_Setting::SetList. It owns its elements:
// each is a heap ST_SETTING_INFO whose non-null texts are heap copies (new[]),
// freed when the element is dropped.
class QDAL_API CQlrListSetting : public CTmpList<ST_SETTING_INFO*> {
public:
    CQlrListSetting();
    ~CQlrListSetting() override;

    // Null pointer: nothing; else sets the four texts to null.
    static void InitSettingInfo(ST_SETTING_INFO* info);
    // Null pointer: nothing; else releases each non-null text and clears the
    // element. The element itself is not freed.
    static void FreeSettingInfo(ST_SETTING_INFO* info);

    // Releases every element and empties the list.
    void RemoveAll() override;

    // Appends an element holding copies of the four texts (a null text stays
    // null). False, with the list unchanged, when a copy cannot be made.
    bool Add(char const* section_name, char const* key_name, char const* value, char const* update_time);
};

#endif
