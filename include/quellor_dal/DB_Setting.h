/**
 * @file
 * Settings of the main database, addressed by section and key.
 */
#ifndef QUELLOR_DAL_DB_SETTING_H
#define QUELLOR_DAL_DB_SETTING_H

#include <string>

#include "DALExport.h"
#include "DALResult.h"
#include "DALSession.h"
#include "QlrListSetting.h"

/**
 * The nine integer settings of the operator panel's section, each filled
 * from the setting whose key is named beside it (0 when not read).
 */
struct ST_PANEL_SECTION_VALUES {
    int led_power;            ///< "LED_POWER"
    int led_error;            ///< "LED_ERROR"
    int led_busy;             ///< "LED_BUSY"
    int led_inner_light;      ///< "LED_INNER_LIGHT"
    int lcd_screen_id;        ///< "LCD_SCREEN_ID"
    int buzzer;               ///< "BUZZER"
    int priority;             ///< "PRIORITY"
    int menu_force_finish;    ///< "MENU_FORCE_FINISH"
    int cover_open_only_menu; ///< "COVER_OPEN_ONLY_MENU"
};

/**
 * Settings of the main database, addressed by section and key. Every
 * operation returns a DAL_RESULT; out-arguments are written only on DAL_OK.
 *
 * An update time is the text of the setting's last change as the library's
 * sessions render it: "YYYY-MM-DD HH:MM:SS.ffffff" in UTC (the fraction
 * without its trailing zeros, or left out when 0). Pass the text that Get
 * gave back to Set unchanged; its order as text is the order of the times.
 */
namespace DB_Setting {

/**
 * Reads a setting's value and, when asked, the time of its last change.
 * @param section_name the caller's text; must not be null.
 * @param key_name the caller's text; must not be null.
 * @param[out] value the stored text, written only on DAL_OK.
 * @param[out] update_time null to skip it; else the update time, written only on DAL_OK.
 * @retval DAL_OK read.
 * @retval DAL_NO_DATA no such setting.
 * @retval DAL_ERR_PARAM a null name (nothing opened).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int Get(char const* section_name, char const* key_name, std::string& value, std::string* update_time);
/**
 * Get, with the value converted as atoi converts (0 without digits).
 * @param section_name as Get.
 * @param key_name as Get.
 * @param[out] value the number, written only on DAL_OK.
 * @param[out] update_time as Get.
 * @return as Get.
 * @threadsafe
 */
QDAL_API int Get(char const* section_name, char const* key_name, int& value, std::string* update_time);

/**
 * Changes one setting in a transaction of its own; its update time becomes
 * the time of the write.
 * @param section_name the caller's text; must not be null.
 * @param key_name the caller's text; must not be null.
 * @param value the new text, the caller's; must not be null.
 * @param update_time the update time the caller read (Get), or null to
 *        change without the check. It must be in the form Get gives:
 *        "YYYY-MM-DD HH:MM:SS", optionally '.' and 1 to 6 digits of the
 *        second ("2026-12-25 20:54:04.123"), in UTC, or the empty text Get
 *        gives for a setting without a time (which any stored time is later
 *        than). The time Get returned succeeds while nothing changed the
 *        setting since; a later change conflicts.
 * @retval DAL_OK changed.
 * @retval DAL_NO_DATA no such setting (nothing is created).
 * @retval DAL_ERR_CONFLICT the stored update time sorts after `update_time`:
 *         somebody changed the setting since it was read. Nothing changed;
 *         read again and decide again (the report names the setting and both
 *         times).
 * @retval DAL_ERR_PARAM a null name or value, or an `update_time` not in
 *         the form above (another form, a time zone, garbage): the report
 *         names the argument; nothing opened, nothing changed.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int Set(char const* section_name, char const* key_name, char const* value, char const* update_time);
/**
 * Set with an int value, stored as its signed decimal text.
 * @param section_name as Set.
 * @param key_name as Set.
 * @param value the new value.
 * @param update_time as Set.
 * @return as Set.
 * @threadsafe
 */
QDAL_API int Set(char const* section_name, char const* key_name, int value, char const* update_time);

/**
 * Changes every setting of the list, in list order, in one transaction; the
 * first element that fails rolls back the whole batch and gives the result.
 * @param list the changes, read only; each element's update_time may be null.
 * @retval DAL_OK every setting changed.
 * @retval DAL_NO_DATA an element names no setting (nothing changed).
 * @retval DAL_ERR_CONFLICT an element's setting changed after its update
 *         time (nothing changed).
 * @retval DAL_ERR_PARAM an empty list (nothing opened), a null element or a
 *         null text in one (nothing changed), or an element whose
 *         update_time is not in the form DB_Setting::Set takes (found before
 *         anything is opened).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetList(CQlrListSetting& list);

/**
 * Reads the nine panel values of a section with one statement. A key
 * outside the nine ends the walk over the rows.
 * @param section_name the caller's text; must not be null.
 * @param[out] values zeroed first (when both arguments are given); filled
 *        from the rows read.
 * @retval DAL_OK read.
 * @retval DAL_NO_DATA the section has no rows.
 * @retval DAL_ERR_PARAM a null argument (nothing opened).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetPanelSectionValues(char const* section_name, ST_PANEL_SECTION_VALUES* values);

} // namespace DB_Setting

/**
 * The update step shared by the Set forms and SetList: checks (when
 * update_time is not null) and changes one setting on the caller's open
 * session, inside the caller's transaction. The check locks the row until
 * that transaction ends.
 * @param session the caller's open session, normally inside a transaction.
 * @param section_name the caller's text; must not be null.
 * @param key_name the caller's text; must not be null.
 * @param value the new text; must not be null.
 * @param update_time as DB_Setting::Set.
 * @retval DAL_OK changed.
 * @retval DAL_NO_DATA no such setting.
 * @retval DAL_ERR_CONFLICT as DB_Setting::Set.
 * @retval DAL_ERR_PARAM a null name or value, or an `update_time` not in
 *         the form DB_Setting::Set takes (before any statement).
 * @retval DAL_ERR_SQL a statement failed, or a text is invalid in the
 *         connection's encoding.
 * @par Thread safety
 * The session's thread (see CDALSession).
 */
QDAL_API int DALSettingUpdate(CDALSession& session, char const* section_name, char const* key_name, char const* value,
    char const* update_time);

#endif
