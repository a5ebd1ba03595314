#ifndef QUELLOR_DAL_DB_SETTING_H
#define QUELLOR_DAL_DB_SETTING_H

#include <string>

#include "DALExport.h"
#include "DALResult.h"
#include "DALSession.h"
#include "QlrListSetting.h"

// The nine integer settings of the operator panel's section, each filled
// from the setting whose key is named beside it (0 when not read).
struct ST_PANEL_SECTION_VALUES {
    int led_power;            // "LED_POWER"
    int led_error;            // "LED_ERROR"
    int led_busy;             // "LED_BUSY"
    int led_inner_light;      // "LED_INNER_LIGHT"
    int lcd_screen_id;        // "LCD_SCREEN_ID"
    int buzzer;               // "BUZZER"
    int priority;             // "PRIORITY"
    int menu_force_finish;    // "MENU_FORCE_FINISH"
    int cover_open_only_menu; // "COVER_OPEN_ONLY_MENU"
};

// Settings of the main database, addressed by section and key. Every
// operation returns a DAL_RESULT. Out-arguments are written only on DAL_OK.
namespace DB_Setting {

// Reads a setting's value and, when update_time is not null, the text of its
// last change time. DAL_NO_DATA when the setting does not exist; DAL_ERR_PARAM
// for a null name.
QDAL_API int Get(char const* section_name, char const* key_name, std::string& value, std::string* update_time);
// The same, with the value converted as atoi converts (0 without digits).
QDAL_API int Get(char const* section_name, char const* key_name, int& value, std::string* update_time);

// Changes one setting in a transaction of its own. With an update_time, the
// change is refused with DAL_ERR_CONFLICT when the stored time is later than
// it (somebody changed the setting since it was read); null skips the check.
// update_time must be in the form Get gives: "YYYY-MM-DD HH:MM:SS",
// optionally '.' and 1 to 6 digits of the second ("2026-12-25 20:54:04.123"),
// in UTC, or the empty text Get gives for a setting without a time (which
// any stored time is later than); any other text (another form, a time
// zone, garbage) gives
// DAL_ERR_PARAM naming update_time, and nothing is changed. The time Get
// returned succeeds while nothing changed the setting since; a later change
// conflicts.
QDAL_API int Set(char const* section_name, char const* key_name, char const* value, char const* update_time);
// The same with an int value, stored as its signed decimal text.
QDAL_API int Set(char const* section_name, char const* key_name, int value, char const* update_time);

// Changes every setting of the list, in list order, in one transaction; the
// first element that fails rolls back the whole batch and gives the result.
// DAL_ERR_PARAM for an empty list, and (before anything is changed) for an
// element whose update_time is not in the form Set takes.
QDAL_API int SetList(CQlrListSetting& list);

// Reads the nine panel values of a section with one statement. The record is
// zeroed first (when both arguments are given); DAL_NO_DATA when the section
// has no rows. A key outside the nine ends the walk over the rows.
QDAL_API int GetPanelSectionValues(char const* section_name, ST_PANEL_SECTION_VALUES* values);

} // namespace DB_Setting

// The update step shared by the Set forms and SetList: checks (when
// update_time is not null) and changes one setting on the caller's open
// session, inside the caller's transaction. The check locks the row until
// that transaction ends. update_time as Set takes it (DAL_ERR_PARAM naming
// update_time otherwise, before any statement).
QDAL_API int DALSettingUpdate(CDALSession& session, char const* section_name, char const* key_name, char const* value,
    char const* update_time);

#endif
