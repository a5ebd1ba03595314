#ifndef QUELLOR_DAL_INTERNAL_COLUMNS_H
#define QUELLOR_DAL_INTERNAL_COLUMNS_H

// The columns the library reads: for each table or view, the column's name
// in schema/main.sql, its position there and how the reader takes the value.
// The readers name these columns in their select lists (SelectStatement in
// Record.h) and read entry i from column i of the result; the positions are
// the schema's contract, which the schema check of quellorctl and the
// schema-contract test hold the tables to.
//
// The tables of the records are written once, as fields: each entry names
// the record's member that holds the column, and the column's kind follows
// from the member's type. The readers (db/), the copy and release of the
// records (records/) and the tool's field names are made from these; the
// plain column lists (kPublishJob, ...) are derived from them.
//
// Header-only and constexpr: the tool and the tests use it without the
// library's sources.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "quellor_dal/DB_Maintenance.h"
#include "quellor_dal/DB_Status.h"
#include "quellor_dal/QlrJob.h"
#include "quellor_dal/QlrListLog.h"
#include "quellor_dal/QlrUser.h"

namespace qdal::columns {

// How a reader takes a column: GetIntValue (an integer column, integer or
// bigint), GetInt64Value (bigint) or GetCharValue (any text or timestamp).
enum class Kind { Int, Int64, Text };

// Position of a column that is read by its name (the panel's tables): any
// position in the table will do.
inline constexpr int kByName = -1;

struct Column {
    int position;     // 0-based position in the row, or kByName
    char const* name; // the column's name as the server reports it
    Kind kind;
};

struct Table {
    char const* name = nullptr;
    Column const* columns = nullptr;
    std::size_t count = 0;

    constexpr Table() = default;
    constexpr Table(char const* table_name, Column const* table_columns, std::size_t column_count)
        : name(table_name)
        , columns(table_columns)
        , count(column_count)
    {
    }
    // The same from a column list derived from a field table (ColumnsOf,
    // below), which lives as long as the program.
    template <std::size_t N>
    constexpr Table(char const* table_name, std::array<Column, N> const& table_columns, std::size_t column_count)
        : name(table_name)
        , columns(table_columns.data())
        , count(column_count)
    {
    }
};

// The member of a record that holds a column: one of the pointers is set.
// An int, long long or text member is read as its kind says; a uint32_t
// member takes the integer's 32 bits, a bool member is set by anything but 0.
template <class Record> struct Member {
    int Record::*int_member = nullptr;
    long long Record::*int64_member = nullptr;
    char* Record::*text_member = nullptr;
    std::uint32_t Record::*uint32_member = nullptr;
    bool Record::*flag_member = nullptr;

    constexpr Member() = default;
    constexpr Member(int Record::*m)
        : int_member(m)
    {
    }
    constexpr Member(long long Record::*m)
        : int64_member(m)
    {
    }
    constexpr Member(char* Record::*m)
        : text_member(m)
    {
    }
    constexpr Member(std::uint32_t Record::*m)
        : uint32_member(m)
    {
    }
    constexpr Member(bool Record::*m)
        : flag_member(m)
    {
    }

    constexpr Kind kind() const { return int64_member ? Kind::Int64 : text_member ? Kind::Text : Kind::Int; }
};

// A column of a table read into one record.
template <class Record> struct Field {
    Column column;
    Member<Record> member;

    template <class Value>
    constexpr Field(int position, char const* name, Value Record::*m)
        : column{position, name, Member<Record>(m).kind()}
        , member(m)
    {
    }
};

// A column of a view read into a job's two records: the description or the
// publish record.
struct JobField {
    Column column;
    Member<ST_BASIC_JOB_INFO> basic;
    Member<ST_PUBLISH_JOB_INFO> publish;

    template <class Value>
    constexpr JobField(int position, char const* name, Value ST_BASIC_JOB_INFO::*m)
        : column{position, name, Member<ST_BASIC_JOB_INFO>(m).kind()}
        , basic(m)
    {
    }
    template <class Value>
    constexpr JobField(int position, char const* name, Value ST_PUBLISH_JOB_INFO::*m)
        : column{position, name, Member<ST_PUBLISH_JOB_INFO>(m).kind()}
        , publish(m)
    {
    }
};

// The column of an entry of a field table or of a plain column list.
constexpr Column const& ColumnOf(Column const& column) { return column; }
template <class F> constexpr Column const& ColumnOf(F const& field) { return field.column; }

// The plain column list of a field table.
template <class F, std::size_t N> constexpr std::array<Column, N> ColumnsOf(F const (&fields)[N])
{
    std::array<Column, N> columns{};
    for (std::size_t i = 0; i < N; ++i)
        columns[i] = fields[i].column;
    return columns;
}

// The text members of a field table, then `extra` (texts of the record that
// are not columns of the table), for the copy and the release of a record.
template <class Record, std::size_t N> constexpr std::size_t CountTexts(Field<Record> const (&fields)[N])
{
    std::size_t count = 0;
    for (auto const& field : fields)
        count += field.member.text_member ? 1 : 0;
    return count;
}

template <std::size_t Count, class Record, std::size_t N, std::size_t E = 0>
constexpr std::array<char * Record::*, Count> TextsOf(Field<Record> const (&fields)[N],
    std::array<char * Record::*, E> const& extra = {})
{
    std::array<char * Record::*, Count> texts{};
    std::size_t count = 0;
    for (auto const& field : fields) {
        if (field.member.text_member)
            texts[count++] = field.member.text_member;
    }
    for (auto member : extra)
        texts[count++] = member;
    return texts;
}

// Each entry i of a table stands at position first + i: a table indexed by
// an enumeration whose value k is position first + k.
template <class F, std::size_t N> constexpr bool PositionsFrom(F const (&fields)[N], int first)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].column.position != first + static_cast<int>(i))
            return false;
    }
    return true;
}

// publish_job, positions 0 to 30 (the job record).
inline constexpr Field<ST_PUBLISH_JOB_INFO> kPublishJobFields[] = {
    {0, "publish_job_id", &ST_PUBLISH_JOB_INFO::publish_job_id},
    {1, "basic_job_id", &ST_PUBLISH_JOB_INFO::basic_job_id},
    {2, "publisher_id", &ST_PUBLISH_JOB_INFO::publisher_id},
    {3, "create_time", &ST_PUBLISH_JOB_INFO::create_time},
    {4, "published_time", &ST_PUBLISH_JOB_INFO::published_time},
    {5, "update_time", &ST_PUBLISH_JOB_INFO::update_time},
    {6, "publish_count", &ST_PUBLISH_JOB_INFO::publish_count},
    {7, "publish_type", &ST_PUBLISH_JOB_INFO::column_7},
    {8, "publish_status", &ST_PUBLISH_JOB_INFO::publish_status},
    {9, "status_factor", &ST_PUBLISH_JOB_INFO::status_factor},
    {10, "publish_result", &ST_PUBLISH_JOB_INFO::publish_result},
    {11, "ext_result", &ST_PUBLISH_JOB_INFO::ext_result},
    {12, "priority", &ST_PUBLISH_JOB_INFO::column_12},
    {13, "publish_success_count", &ST_PUBLISH_JOB_INFO::publish_success_count},
    {14, "publish_error_count", &ST_PUBLISH_JOB_INFO::publish_error_count},
    {15, "publish_out_count", &ST_PUBLISH_JOB_INFO::publish_out_count},
    {16, "publish_ready_time", &ST_PUBLISH_JOB_INFO::column_16},
    {17, "publish_start_time", &ST_PUBLISH_JOB_INFO::column_17},
    {18, "takeout_time", &ST_PUBLISH_JOB_INFO::column_18},
    {19, "client_host", &ST_PUBLISH_JOB_INFO::column_19},
    {20, "status_message", &ST_PUBLISH_JOB_INFO::column_20},
    {21, "flg_publish_ready", &ST_PUBLISH_JOB_INFO::column_21},
    {22, "flg_registered_list", &ST_PUBLISH_JOB_INFO::column_22},
    {23, "flg_delete", &ST_PUBLISH_JOB_INFO::column_23},
    {24, "job_operation", &ST_PUBLISH_JOB_INFO::column_24},
    {25, "flg_republished", &ST_PUBLISH_JOB_INFO::column_25},
    {26, "republish_source_id", &ST_PUBLISH_JOB_INFO::column_26},
    {27, "ext_info", &ST_PUBLISH_JOB_INFO::column_27},
    {28, "process_time", &ST_PUBLISH_JOB_INFO::process_time},
    {29, "retry_count", &ST_PUBLISH_JOB_INFO::column_29},
    {30, "ext_status", &ST_PUBLISH_JOB_INFO::column_30},
};
inline constexpr auto kPublishJob = ColumnsOf(kPublishJobFields);

// The publish record's text that is not a column of publish_job: the detail
// lists fill it from their views.
inline constexpr std::array<char * ST_PUBLISH_JOB_INFO::*, 1> kPublishJobExtraTexts = {
    &ST_PUBLISH_JOB_INFO::publisher_login_name,
};

// basic_job, positions 0 to 27 (the job's description).
inline constexpr Field<ST_BASIC_JOB_INFO> kBasicJobFields[] = {
    {0, "basic_job_id", &ST_BASIC_JOB_INFO::basic_job_id},
    {1, "job_name", &ST_BASIC_JOB_INFO::job_name},
    {2, "job_id", &ST_BASIC_JOB_INFO::job_id},
    {3, "publication_id", &ST_BASIC_JOB_INFO::publication_id},
    {4, "load_stacker", &ST_BASIC_JOB_INFO::load_stacker},
    {5, "eject_stacker", &ST_BASIC_JOB_INFO::eject_stacker},
    {6, "job_create_time", &ST_BASIC_JOB_INFO::job_create_time},
    {7, "disk_type", &ST_BASIC_JOB_INFO::disk_type},
    {8, "write_type", &ST_BASIC_JOB_INFO::write_type},
    {9, "title", &ST_BASIC_JOB_INFO::title},
    {10, "file_system", &ST_BASIC_JOB_INFO::file_system},
    {11, "job_type", &ST_BASIC_JOB_INFO::job_type},
    {12, "write_confirmation", &ST_BASIC_JOB_INFO::write_confirmation},
    {13, "write_speed", &ST_BASIC_JOB_INFO::write_speed},
    {14, "write_data_size", &ST_BASIC_JOB_INFO::write_data_size},
    {15, "disc_data_size", &ST_BASIC_JOB_INFO::disc_data_size},
    {16, "specific_data_size", &ST_BASIC_JOB_INFO::specific_data_size},
    {17, "finalize", &ST_BASIC_JOB_INFO::finalize},
    {18, "ink_dry_time", &ST_BASIC_JOB_INFO::ink_dry_time},
    {19, "print_mode", &ST_BASIC_JOB_INFO::print_mode},
    {20, "file_list_file_path", &ST_BASIC_JOB_INFO::file_list_file_path},
    {21, "flg_delete_data", &ST_BASIC_JOB_INFO::flg_delete_data},
    {22, "flg_republishable_job", &ST_BASIC_JOB_INFO::flg_republishable_job},
    {23, "spool_size", &ST_BASIC_JOB_INFO::spool_size},
    {24, "flg_delete", &ST_BASIC_JOB_INFO::flg_delete},
    {25, "publisher_name", &ST_BASIC_JOB_INFO::publisher_name},
    {26, "publish_mode", &ST_BASIC_JOB_INFO::publish_mode},
    {27, "print_quality", &ST_BASIC_JOB_INFO::print_quality},
};
inline constexpr auto kBasicJob = ColumnsOf(kBasicJobFields);

// disk, positions 0 to 4 (a disc inside the robot).
inline constexpr Column kDisk[] = {
    {0, "publish_job_id", Kind::Int},
    {1, "seq_no", Kind::Int},
    {2, "disk_status", Kind::Int},
    {3, "pos_1", Kind::Int},
    {4, "pos_2", Kind::Int},
};

// users, positions 0 to 20 (copied whole into the caller's user record).
inline constexpr Field<ST_USER_VALUES> kUsersFields[] = {
    {0, "user_id", &ST_USER_VALUES::column_0},
    {1, "login_name", &ST_USER_VALUES::column_1},
    {2, "ad_login_name", &ST_USER_VALUES::column_2},
    {3, "authority", &ST_USER_VALUES::column_3},
    {4, "group_id", &ST_USER_VALUES::column_4},
    {5, "user_name", &ST_USER_VALUES::column_5},
    {6, "mail_address", &ST_USER_VALUES::column_6},
    {7, "department", &ST_USER_VALUES::column_7},
    {8, "note", &ST_USER_VALUES::column_8},
    {9, "lang_id", &ST_USER_VALUES::column_9},
    {10, "flg_mail_notice", &ST_USER_VALUES::column_10},
    {11, "passwd_update_time", &ST_USER_VALUES::column_11},
    {12, "create_time", &ST_USER_VALUES::column_12},
    {13, "update_time", &ST_USER_VALUES::column_13},
    {14, "flg_send_expire_email", &ST_USER_VALUES::column_14},
    {15, "flg_change_passwd", &ST_USER_VALUES::column_15},
    {16, "last_login_time", &ST_USER_VALUES::column_16},
    {17, "phone_number", &ST_USER_VALUES::column_17},
    {18, "ad_domain", &ST_USER_VALUES::column_18},
    {19, "delete_time", &ST_USER_VALUES::column_19},
    {20, "flg_delete", &ST_USER_VALUES::column_20},
};
inline constexpr auto kUsers = ColumnsOf(kUsersFields);

// device_status, positions 1 to 17 (the key at 0 is not read).
inline constexpr Field<ST_DEV_STATUS> kDeviceStatusFields[] = {
    {1, "status_of_ald", &ST_DEV_STATUS::status_of_ald},
    {2, "status_of_stk1", &ST_DEV_STATUS::status_of_stk1},
    {3, "status_of_stk2", &ST_DEV_STATUS::status_of_stk2},
    {4, "status_of_stk3", &ST_DEV_STATUS::status_of_stk3},
    {5, "status_of_stk4", &ST_DEV_STATUS::status_of_stk4},
    {6, "status_of_drv1", &ST_DEV_STATUS::status_of_drv1},
    {7, "status_of_drv2", &ST_DEV_STATUS::status_of_drv2},
    {8, "status_of_prn", &ST_DEV_STATUS::status_of_prn},
    {9, "status_of_ink_bk", &ST_DEV_STATUS::status_of_ink_bk},
    {10, "status_of_ink_c", &ST_DEV_STATUS::status_of_ink_c},
    {11, "status_of_ink_lc", &ST_DEV_STATUS::status_of_ink_lc},
    {12, "status_of_ink_m", &ST_DEV_STATUS::status_of_ink_m},
    {13, "status_of_ink_lm", &ST_DEV_STATUS::status_of_ink_lm},
    {14, "status_of_ink_y", &ST_DEV_STATUS::status_of_ink_y},
    {15, "fatal_error_code", &ST_DEV_STATUS::fatal_error_code},
    {16, "status_of_device", &ST_DEV_STATUS::status_of_device},
    {17, "status_of_prn_circulation", &ST_DEV_STATUS::status_of_prn_circulation},
};
inline constexpr auto kDeviceStatus = ColumnsOf(kDeviceStatusFields);
static_assert(PositionsFrom(kDeviceStatusFields, 1) &&
        std::size(kDeviceStatusFields) == DAL_DEV_STATUS_CON_PRN_CIRCULATION + 1,
    "status value k stands at position k+1");

// hindrance_factor, positions 1 to 31: the operation state, then the flags.
inline constexpr Field<ST_HIND_FACTOR> kHindranceFactorFields[] = {
    {1, "dev_operation_state", &ST_HIND_FACTOR::dev_operation_state},
    {2, "stk1_empty", &ST_HIND_FACTOR::stk1_empty},
    {3, "stk2_empty", &ST_HIND_FACTOR::stk2_empty},
    {4, "stk2_full", &ST_HIND_FACTOR::stk2_full},
    {5, "stk3_full", &ST_HIND_FACTOR::stk3_full},
    {6, "stk4_full", &ST_HIND_FACTOR::stk4_full},
    {7, "stk1_overflow", &ST_HIND_FACTOR::stk1_overflow},
    {8, "stk2_overflow", &ST_HIND_FACTOR::stk2_overflow},
    {9, "stk3_overflow", &ST_HIND_FACTOR::stk3_overflow},
    {10, "stk3_exist", &ST_HIND_FACTOR::stk3_exist},
    {11, "stk1_removed", &ST_HIND_FACTOR::stk1_removed},
    {12, "stk2_removed", &ST_HIND_FACTOR::stk2_removed},
    {13, "stk3_removed", &ST_HIND_FACTOR::stk3_removed},
    {14, "batch_start", &ST_HIND_FACTOR::batch_start},
    {15, "batch_condition_failure", &ST_HIND_FACTOR::batch_condition_failure},
    {16, "stacker_disc_pick", &ST_HIND_FACTOR::stacker_disc_pick},
    {17, "disc_cover_open", &ST_HIND_FACTOR::disc_cover_open},
    {18, "drv_failure", &ST_HIND_FACTOR::drv_failure},
    {19, "disc_invalid", &ST_HIND_FACTOR::disc_invalid},
    {20, "multifeed_drv", &ST_HIND_FACTOR::multifeed_drv},
    {21, "ink_cover_open", &ST_HIND_FACTOR::ink_cover_open},
    {22, "ink_empty", &ST_HIND_FACTOR::ink_empty},
    {23, "ink_cartridge_removed", &ST_HIND_FACTOR::ink_cartridge_removed},
    {24, "ink_cartridge_invalid", &ST_HIND_FACTOR::ink_cartridge_invalid},
    {25, "multifeed_prn", &ST_HIND_FACTOR::multifeed_prn},
    {26, "offline_error", &ST_HIND_FACTOR::offline_error},
    {27, "disc_kind_injustice", &ST_HIND_FACTOR::disc_kind_injustice},
    {28, "not_blank_disc", &ST_HIND_FACTOR::not_blank_disc},
    {29, "non_standard_ink", &ST_HIND_FACTOR::non_standard_ink},
    {30, "batch_remain_disc", &ST_HIND_FACTOR::batch_remain_disc},
    {31, "takeout_processing", &ST_HIND_FACTOR::takeout_processing},
};
inline constexpr auto kHindranceFactor = ColumnsOf(kHindranceFactorFields);
static_assert(PositionsFrom(kHindranceFactorFields, 1) &&
        std::size(kHindranceFactorFields) == DAL_HIND_FACTOR_CON_TAKEOUT_PROCESSING + 1,
    "hindrance factor k stands at position k+1");

// maintenance, positions 1 to 14. The schema writes the mixed-case names
// unquoted, so the server folds them to lower case.
inline constexpr Field<ST_MAINTENANCE_VALUES> kMaintenanceFields[] = {
    {1, "count_of_tray_drv1", &ST_MAINTENANCE_VALUES::count_of_tray_drv1},
    {2, "count_of_writing_drv1", &ST_MAINTENANCE_VALUES::count_of_writing_drv1},
    {3, "time_of_writing_cd_drv1", &ST_MAINTENANCE_VALUES::time_of_writing_cd_drv1},
    {4, "time_of_writing_dvd_drv1", &ST_MAINTENANCE_VALUES::time_of_writing_dvd_drv1},
    {5, "count_of_tray_drv2", &ST_MAINTENANCE_VALUES::count_of_tray_drv2},
    {6, "count_of_writing_drv2", &ST_MAINTENANCE_VALUES::count_of_writing_drv2},
    {7, "time_of_writing_cd_drv2", &ST_MAINTENANCE_VALUES::time_of_writing_cd_drv2},
    {8, "time_of_writing_dvd_drv2", &ST_MAINTENANCE_VALUES::time_of_writing_dvd_drv2},
    {9, "published_cdminusr", &ST_MAINTENANCE_VALUES::published_CDMinusR},
    {10, "published_dvdminusr", &ST_MAINTENANCE_VALUES::published_DVDMinusR},
    {11, "published_dvdplusr", &ST_MAINTENANCE_VALUES::published_DVDPlusR},
    {12, "published_dvdminusrdl", &ST_MAINTENANCE_VALUES::published_DVDMinusRDL},
    {13, "published_dvdplusrdl", &ST_MAINTENANCE_VALUES::published_DVDPlusRDL},
    {14, "count_of_print", &ST_MAINTENANCE_VALUES::count_of_print},
};
inline constexpr auto kMaintenance = ColumnsOf(kMaintenanceFields);
static_assert(PositionsFrom(kMaintenanceFields, 1) &&
        std::size(kMaintenanceFields) == DAL_MAINTENANCE_CON_COUNT_OF_PRINT + 1,
    "maintenance counter k stands at position k+1");

// view_job_detail, positions 0 to 18: the detail list names these columns
// in this order, and the view keeps them at these positions.
inline constexpr JobField kViewJobDetailFields[] = {
    {0, "publish_job_id", &ST_PUBLISH_JOB_INFO::publish_job_id},
    {1, "publish_status", &ST_PUBLISH_JOB_INFO::publish_status},
    {2, "status_factor", &ST_PUBLISH_JOB_INFO::status_factor},
    {3, "publish_count", &ST_PUBLISH_JOB_INFO::publish_count},
    {4, "publish_success_count", &ST_PUBLISH_JOB_INFO::publish_success_count},
    {5, "publisher_name", &ST_BASIC_JOB_INFO::publisher_name},
    {6, "publisher_login_name", &ST_PUBLISH_JOB_INFO::publisher_login_name},
    {7, "job_type", &ST_BASIC_JOB_INFO::job_type},
    {8, "load_stacker", &ST_BASIC_JOB_INFO::load_stacker},
    {9, "eject_stacker", &ST_BASIC_JOB_INFO::eject_stacker},
    {10, "process_time", &ST_PUBLISH_JOB_INFO::process_time},
    {11, "publish_error_count", &ST_PUBLISH_JOB_INFO::publish_error_count},
    {12, "job_name", &ST_BASIC_JOB_INFO::job_name},
    {13, "publish_result", &ST_PUBLISH_JOB_INFO::publish_result},
    {14, "ext_result", &ST_PUBLISH_JOB_INFO::ext_result},
    {15, "print_mode", &ST_BASIC_JOB_INFO::print_mode},
    {16, "job_id", &ST_BASIC_JOB_INFO::job_id},
    {17, "publish_mode", &ST_BASIC_JOB_INFO::publish_mode},
    {18, "publish_out_count", &ST_PUBLISH_JOB_INFO::publish_out_count},
};
inline constexpr auto kViewJobDetail = ColumnsOf(kViewJobDetailFields);

// view_log_info, positions 0 to 6 (the jobs as the event log names them).
inline constexpr JobField kViewLogInfoFields[] = {
    {0, "publish_job_id", &ST_PUBLISH_JOB_INFO::publish_job_id},
    {1, "publish_start_time", &ST_PUBLISH_JOB_INFO::column_17},
    {2, "publish_status", &ST_PUBLISH_JOB_INFO::publish_status},
    {3, "job_operation", &ST_PUBLISH_JOB_INFO::column_24},
    {4, "publisher_id", &ST_PUBLISH_JOB_INFO::publisher_id},
    {5, "job_name", &ST_BASIC_JOB_INFO::job_name},
    {6, "publisher_login_name", &ST_PUBLISH_JOB_INFO::publisher_login_name},
};
inline constexpr auto kViewLogInfo = ColumnsOf(kViewLogInfoFields);

// logs, positions 0 to 7 (the event log, as DB_Log::GetList reads it, by
// name).
inline constexpr Field<ST_LOG_INFO> kLogsFields[] = {
    {0, "log_id", &ST_LOG_INFO::log_id},
    {1, "log_time", &ST_LOG_INFO::log_time},
    {2, "log_type", &ST_LOG_INFO::log_type},
    {3, "event_id", &ST_LOG_INFO::event_id},
    {4, "detail_id", &ST_LOG_INFO::detail_id},
    {5, "ext_id1", &ST_LOG_INFO::ext_id1},
    {6, "ext_id2", &ST_LOG_INFO::ext_id2},
    {7, "ext_info", &ST_LOG_INFO::ext_info},
};
inline constexpr auto kLogs = ColumnsOf(kLogsFields);

inline constexpr Table kMainTables[] = {
    {"publish_job", kPublishJob, std::size(kPublishJob)},
    {"basic_job", kBasicJob, std::size(kBasicJob)},
    {"disk", kDisk, std::size(kDisk)},
    {"users", kUsers, std::size(kUsers)},
    {"device_status", kDeviceStatus, std::size(kDeviceStatus)},
    {"hindrance_factor", kHindranceFactor, std::size(kHindranceFactor)},
    {"maintenance", kMaintenance, std::size(kMaintenance)},
    {"view_job_detail", kViewJobDetail, std::size(kViewJobDetail)},
    {"view_log_info", kViewLogInfo, std::size(kViewLogInfo)},
    {"logs", kLogs, std::size(kLogs)},
};

// The panel database's tables, read with select lists that name their
// columns: only the names and kinds are a contract there.
inline constexpr Column kScreenInfo[] = {
    {kByName, "screen_id", Kind::Int},
    {kByName, "lang_id", Kind::Int},
    {kByName, "line1", Kind::Text},
    {kByName, "line2", Kind::Text},
    {kByName, "cur_pos_x", Kind::Int},
    {kByName, "cur_pos_y", Kind::Int},
    {kByName, "cur_state", Kind::Int},
};

inline constexpr Column kEventInfo[] = {
    {kByName, "screen_id", Kind::Int},
    {kByName, "event_id", Kind::Int},
    {kByName, "mode_id", Kind::Int},
    {kByName, "action_id", Kind::Int},
    {kByName, "next_screen_id", Kind::Int},
};

inline constexpr Column kActionInfo[] = {
    {kByName, "action_id", Kind::Int},
    {kByName, "result_id", Kind::Int},
    {kByName, "next_screen_id", Kind::Int},
};

inline constexpr Table kPanelTables[] = {
    {"screen_info", kScreenInfo, std::size(kScreenInfo)},
    {"event_info", kEventInfo, std::size(kEventInfo)},
    {"action_info", kActionInfo, std::size(kActionInfo)},
};

// Each table's positions rise, so a walker can stop at the first one past
// the row, and a by-name table has no positions.
constexpr bool PositionsRise(Table const& table)
{
    for (std::size_t i = 1; i < table.count; ++i) {
        if (table.columns[i].position <= table.columns[i - 1].position)
            return false;
    }
    return true;
}

constexpr bool AllPositionsRise(Table const* tables, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (tables[i].columns[0].position != kByName && !PositionsRise(tables[i]))
            return false;
    }
    return true;
}

static_assert(AllPositionsRise(kMainTables, std::size(kMainTables)), "positions of a main table out of order");

} // namespace qdal::columns

#endif
