#include "quellor_dal/DB_Setting.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/Frame.h"
#include "internal/Text.h"

int DB_Setting::Get(char const* section_name, char const* key_name, std::string& value, std::string* update_time)
{
    return qdal::Operation("DB_Setting::Get", [&]() -> int {
        if (section_name == nullptr)
            return qdal::FailParam("section_name", "is null");
        if (key_name == nullptr)
            return qdal::FailParam("key_name", "is null");
        return qdal::OnMain([&](CDALSession& s) -> int {
            int const result =
                qdal::Select(s, "SELECT value, update_time FROM settings WHERE section_name=$1 AND key_name=$2;",
                    {qdal::Text(section_name, "section_name"), qdal::Text(key_name, "key_name")});
            if (result == DAL_OK) {
                // Both copies are made before either out-argument changes.
                std::string read_value(s.GetCharValue(0, 0));
                std::string read_time(update_time != nullptr ? s.GetCharValue(0, 1) : "");
                value.swap(read_value);
                if (update_time != nullptr)
                    update_time->swap(read_time);
            }
            return result;
        });
    });
}

int DB_Setting::Get(char const* section_name, char const* key_name, int& value, std::string* update_time)
{
    return qdal::Operation("DB_Setting::Get", [&]() -> int {
        std::string text;
        int const result = Get(section_name, key_name, text, update_time);
        if (result == DAL_OK)
            value = qdal::IntOfText(text.c_str());
        return result;
    });
}

namespace {

// The form DB_Setting::Get gives an update time in (the session's pinned
// rendering): "YYYY-MM-DD HH:MM:SS", optionally '.' and 1 to 6 digits; the
// empty text for a setting without a time. Texts of this form order as the
// times do.
bool IsUpdateTime(char const* text)
{
    if (*text == '\0')
        return true;
    auto digits = [&](size_t at, size_t count, int low, int high) {
        int value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        return value >= low && value <= high;
    };
    size_t const length = std::strlen(text);
    if (length < 19 || !digits(0, 4, 1, 9999) || text[4] != '-' || !digits(5, 2, 1, 12) || text[7] != '-' ||
        !digits(8, 2, 1, 31) || text[10] != ' ' || !digits(11, 2, 0, 23) || text[13] != ':' || !digits(14, 2, 0, 59) ||
        text[16] != ':' || !digits(17, 2, 0, 60))
        return false;
    if (length == 19)
        return true;
    return text[19] == '.' && length >= 21 && length <= 26 && digits(20, length - 20, 0, 999999);
}

char const kNotAnUpdateTime[] =
    "is not an update time in the form DB_Setting::Get gives: YYYY-MM-DD HH:MM:SS, optionally '.' and 1 to 6 digits";

} // namespace

int DALSettingUpdate(CDALSession& session, char const* section_name, char const* key_name, char const* value,
    char const* update_time)
{
    return qdal::Operation("DALSettingUpdate", [&]() -> int {
        if (section_name == nullptr)
            return qdal::FailParam("section_name", "is null");
        if (key_name == nullptr)
            return qdal::FailParam("key_name", "is null");
        if (value == nullptr)
            return qdal::FailParam("value", "is null");
        if (update_time != nullptr && !IsUpdateTime(update_time))
            return qdal::FailParam("update_time", kNotAnUpdateTime);
        qdal::Arg const section = qdal::Text(section_name, "section_name");
        qdal::Arg const key = qdal::Text(key_name, "key_name");

        if (update_time != nullptr) {
            // Lock the row until the caller's transaction ends, then refuse the
            // change when the stored time is later than the one the caller read.
            int const locked = qdal::Select(session,
                "SELECT update_time FROM settings WHERE section_name=$1 AND key_name=$2 FOR UPDATE;", {section, key});
            if (locked != DAL_OK)
                return locked;
            char const* stored = session.GetCharValue(0, 0);
            if (stored == nullptr)
                stored = "";
            // Compared as texts: the session is pinned to ISO dates in UTC,
            // whose rendering orders as the times do.
            if (std::strcmp(update_time, stored) < 0)
                return qdal::Fail(DAL_ERR_CONFLICT,
                    std::string("setting '") + section_name + "' / '" + key_name + "' was changed at '" + stored +
                        "', after the caller's read at '" + update_time + "'");
        }

        // The time is taken when the row is written, after its lock is held,
        // not at the start of the transaction (now()): a change that commits
        // later then always carries a later time, so a caller holding an
        // earlier change's time is refused.
        return qdal::Run(session,
            "UPDATE settings SET value=$1, update_time=clock_timestamp() WHERE section_name=$2 AND key_name=$3;",
            {qdal::Text(value, "value"), section, key});
    });
}

int DB_Setting::Set(char const* section_name, char const* key_name, char const* value, char const* update_time)
{
    return qdal::Operation("DB_Setting::Set", [&]() -> int {
        if (section_name == nullptr)
            return qdal::FailParam("section_name", "is null");
        if (key_name == nullptr)
            return qdal::FailParam("key_name", "is null");
        if (value == nullptr)
            return qdal::FailParam("value", "is null");
        if (update_time != nullptr && !IsUpdateTime(update_time))
            return qdal::FailParam("update_time", kNotAnUpdateTime);
        return qdal::OnMain([&](CDALSession& s) -> int {
            return qdal::Transaction(s,
                [&]() -> int { return DALSettingUpdate(s, section_name, key_name, value, update_time); });
        });
    });
}

int DB_Setting::Set(char const* section_name, char const* key_name, int value, char const* update_time)
{
    return qdal::Operation("DB_Setting::Set",
        [&]() -> int { return Set(section_name, key_name, std::to_string(value).c_str(), update_time); });
}

int DB_Setting::SetList(CQlrListSetting& list)
{
    return qdal::Operation("DB_Setting::SetList", [&]() -> int {
        int const count = list.GetCount();
        if (count == 0)
            return qdal::FailParam("list", "is empty");
        // Every time is checked before anything is changed.
        for (int i = 0; i < count; ++i) {
            ST_SETTING_INFO const* info = list.Get(i);
            if (info != nullptr && info->update_time != nullptr && !IsUpdateTime(info->update_time))
                return qdal::Fail(DAL_ERR_PARAM,
                    "argument 'list': element " + std::to_string(i) + ": update_time " + kNotAnUpdateTime);
        }
        return qdal::OnMain([&](CDALSession& s) -> int {
            return qdal::Transaction(s, [&]() -> int {
                for (int i = 0; i < count; ++i) {
                    ST_SETTING_INFO const* info = list.Get(i);
                    // A null element (appended directly with AddTail) has no setting to change.
                    if (info == nullptr)
                        return qdal::FailParam("list", "holds a null element");
                    int const result =
                        DALSettingUpdate(s, info->section_name, info->key_name, info->value, info->update_time);
                    if (result != DAL_OK)
                        return result;
                }
                return DAL_OK;
            });
        });
    });
}

namespace {

// The panel keys and the fields they fill, in the order they are compared.
struct PanelKey {
    char const* key;
    int ST_PANEL_SECTION_VALUES::*field;
};

PanelKey const kPanelKeys[] = {
    {"LED_POWER", &ST_PANEL_SECTION_VALUES::led_power},
    {"LED_ERROR", &ST_PANEL_SECTION_VALUES::led_error},
    {"LED_BUSY", &ST_PANEL_SECTION_VALUES::led_busy},
    {"LED_INNER_LIGHT", &ST_PANEL_SECTION_VALUES::led_inner_light},
    {"LCD_SCREEN_ID", &ST_PANEL_SECTION_VALUES::lcd_screen_id},
    {"BUZZER", &ST_PANEL_SECTION_VALUES::buzzer},
    {"PRIORITY", &ST_PANEL_SECTION_VALUES::priority},
    {"MENU_FORCE_FINISH", &ST_PANEL_SECTION_VALUES::menu_force_finish},
    {"COVER_OPEN_ONLY_MENU", &ST_PANEL_SECTION_VALUES::cover_open_only_menu},
};

// The field a key fills; null for a key outside the nine.
int ST_PANEL_SECTION_VALUES::*PanelField(char const* key)
{
    for (PanelKey const& known : kPanelKeys)
        if (key != nullptr && std::strcmp(known.key, key) == 0)
            return known.field;
    return nullptr;
}

} // namespace

int DB_Setting::GetPanelSectionValues(char const* section_name, ST_PANEL_SECTION_VALUES* values)
{
    return qdal::Operation("DB_Setting::GetPanelSectionValues", [&]() -> int {
        if (section_name == nullptr)
            return qdal::FailParam("section_name", "is null");
        if (values == nullptr)
            return qdal::FailParam("values", "is null");
        // Zeroed before anything can fail, so every failure leaves nine zeros.
        *values = ST_PANEL_SECTION_VALUES{};
        return qdal::OnMain([&](CDALSession& s) -> int {
            int rows = 0;
            int const result = qdal::Select(s, "SELECT key_name, value FROM settings WHERE section_name=$1;",
                {qdal::Text(section_name, "section_name")}, rows);
            if (result != DAL_OK)
                return result;
            for (int row = 0; row < rows; ++row) {
                int ST_PANEL_SECTION_VALUES::*field = PanelField(s.GetCharValue(row, 0));
                // A key outside the nine ends the walk; the rows after it are not read.
                if (field == nullptr)
                    break;
                values->*field = s.GetIntValue(row, 1);
            }
            return result;
        });
    });
}
