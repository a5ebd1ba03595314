/**
 * @file
 * A batch of setting changes.
 */
#ifndef QUELLOR_DAL_QLRLISTSETTING_H
#define QUELLOR_DAL_QLRLISTSETTING_H

#include "DALExport.h"
#include "DALResult.h"
#include "TmpList.h"

/** One setting of a batch of changes. Each text is null when absent. */
struct ST_SETTING_INFO {
    char* section_name; ///< first part of the setting's address
    char* key_name;     ///< second part of the setting's address
    char* value;        ///< the new value
    char* update_time;  ///< the update time the caller read, or null to skip the check
};

/**
 * A batch of setting changes for DB_Setting::SetList. It owns its elements:
 * each is a heap ST_SETTING_INFO whose non-null texts are heap copies (new[]),
 * freed when the element is dropped.
 * @objectthreads
 */
class QDAL_API CQlrListSetting : public CTmpList<ST_SETTING_INFO*> {
public:
    /** An empty batch. */
    CQlrListSetting();
    /** Releases every element. */
    ~CQlrListSetting() override;

    /**
     * Sets the four texts to null; nothing is released.
     * @param info the element; null is ignored.
     */
    static void InitSettingInfo(ST_SETTING_INFO* info);
    /**
     * Releases each non-null text (delete[]) and clears the element; the
     * element itself is not freed.
     * @param info the element; null is ignored.
     */
    static void FreeSettingInfo(ST_SETTING_INFO* info);

    /** Releases every element and empties the list. */
    void RemoveAll() override;

    /**
     * Appends a change, holding copies of the four texts (a null text stays null).
     * @param section_name the setting's section.
     * @param key_name the setting's key.
     * @param value the new value.
     * @param update_time the update time read with DB_Setting::Get, or null to skip the check.
     * @return false, with the list unchanged, when a copy cannot be made.
     */
    bool Add(char const* section_name, char const* key_name, char const* value, char const* update_time);
};

#endif
