#ifndef QUELLOR_DAL_INTERNAL_COLUMNS_H
#define QUELLOR_DAL_INTERNAL_COLUMNS_H

// The columns the library reads by position: for each table or view read
// with "SELECT *" (or, for view_job_detail, with a select list in the view's
// own column order), the position, the column's name in schema/main.sql and
// how the reader takes the value. A schema that moves a column away from its
// position breaks these readers silently, so the schema check of quellorctl
// and the schema-contract test walk these tables.
//
// Header-only and constexpr: the tool and the tests use it without the
// library's sources.

#include <cstddef>
#include <iterator>

namespace qdal::columns {

// How a reader takes a column: GetIntValue (an integer column, integer or
// bigint), GetInt64Value (bigint) or GetCharValue (any text or timestamp).
enum class Kind { Int, Int64, Text };

// Position of a column that is read by its name (the panel's tables): any
// position in the table will do.
inline constexpr int kByName = -1;

struct Column {
    int position;      // 0-based position in the row, or kByName
    char const* name;  // the column's name as the server reports it
    Kind kind;
};

struct Table {
    char const* name;
    Column const* columns;
    std::size_t count;
};

// publish_job, positions 0 to 30 (the job record).
inline constexpr Column kPublishJob[] = {
    {0, "publish_job_id", Kind::Int},
    {1, "basic_job_id", Kind::Int},
    {2, "publisher_id", Kind::Int},
    {3, "create_time", Kind::Text},
    {4, "published_time", Kind::Text},
    {5, "update_time", Kind::Text},
    {6, "publish_count", Kind::Int},
    {7, "publish_type", Kind::Int},
    {8, "publish_status", Kind::Int},
    {9, "status_factor", Kind::Int},
    {10, "publish_result", Kind::Int},
    {11, "ext_result", Kind::Int},
    {12, "priority", Kind::Int},
    {13, "publish_success_count", Kind::Int},
    {14, "publish_error_count", Kind::Int},
    {15, "publish_out_count", Kind::Int},
    {16, "publish_ready_time", Kind::Text},
    {17, "publish_start_time", Kind::Text},
    {18, "takeout_time", Kind::Text},
    {19, "client_host", Kind::Text},
    {20, "status_message", Kind::Text},
    {21, "flg_publish_ready", Kind::Int},
    {22, "flg_registered_list", Kind::Int},
    {23, "flg_delete", Kind::Int},
    {24, "job_operation", Kind::Int},
    {25, "flg_republished", Kind::Int},
    {26, "republish_source_id", Kind::Int},
    {27, "ext_info", Kind::Text},
    {28, "process_time", Kind::Int},
    {29, "retry_count", Kind::Int},
    {30, "ext_status", Kind::Int},
};

// basic_job, positions 0 to 27 (the job's description).
inline constexpr Column kBasicJob[] = {
    {0, "basic_job_id", Kind::Int},
    {1, "job_name", Kind::Text},
    {2, "job_id", Kind::Text},
    {3, "publication_id", Kind::Text},
    {4, "load_stacker", Kind::Int},
    {5, "eject_stacker", Kind::Int},
    {6, "job_create_time", Kind::Int},
    {7, "disk_type", Kind::Int},
    {8, "write_type", Kind::Int},
    {9, "title", Kind::Text},
    {10, "file_system", Kind::Int},
    {11, "job_type", Kind::Int},
    {12, "write_confirmation", Kind::Int},
    {13, "write_speed", Kind::Int},
    {14, "write_data_size", Kind::Text},
    {15, "disc_data_size", Kind::Int64},
    {16, "specific_data_size", Kind::Int},
    {17, "finalize", Kind::Int},
    {18, "ink_dry_time", Kind::Int},
    {19, "print_mode", Kind::Int},
    {20, "file_list_file_path", Kind::Text},
    {21, "flg_delete_data", Kind::Int},
    {22, "flg_republishable_job", Kind::Int},
    {23, "spool_size", Kind::Int64},
    {24, "flg_delete", Kind::Int},
    {25, "publisher_name", Kind::Text},
    {26, "publish_mode", Kind::Int},
    {27, "print_quality", Kind::Int},
};

// disk, positions 0 to 4 (a disc inside the robot).
inline constexpr Column kDisk[] = {
    {0, "publish_job_id", Kind::Int},
    {1, "seq_no", Kind::Int},
    {2, "disk_status", Kind::Int},
    {3, "pos_1", Kind::Int},
    {4, "pos_2", Kind::Int},
};

// users, positions 0 to 20 (copied whole into the caller's user record).
inline constexpr Column kUsers[] = {
    {0, "user_id", Kind::Int},
    {1, "login_name", Kind::Text},
    {2, "ad_login_name", Kind::Text},
    {3, "authority", Kind::Int},
    {4, "group_id", Kind::Int},
    {5, "user_name", Kind::Text},
    {6, "mail_address", Kind::Text},
    {7, "department", Kind::Text},
    {8, "note", Kind::Text},
    {9, "lang_id", Kind::Int},
    {10, "flg_mail_notice", Kind::Int},
    {11, "passwd_update_time", Kind::Text},
    {12, "create_time", Kind::Text},
    {13, "update_time", Kind::Text},
    {14, "flg_send_expire_email", Kind::Int},
    {15, "flg_change_passwd", Kind::Int},
    {16, "last_login_time", Kind::Text},
    {17, "phone_number", Kind::Text},
    {18, "ad_domain", Kind::Text},
    {19, "delete_time", Kind::Text},
    {20, "flg_delete", Kind::Int},
};

// device_status, positions 1 to 17 (the key at 0 is not read).
inline constexpr Column kDeviceStatus[] = {
    {1, "status_of_ald", Kind::Int64},
    {2, "status_of_stk1", Kind::Int},
    {3, "status_of_stk2", Kind::Int},
    {4, "status_of_stk3", Kind::Int},
    {5, "status_of_stk4", Kind::Int},
    {6, "status_of_drv1", Kind::Int},
    {7, "status_of_drv2", Kind::Int},
    {8, "status_of_prn", Kind::Int64},
    {9, "status_of_ink_bk", Kind::Int},
    {10, "status_of_ink_c", Kind::Int},
    {11, "status_of_ink_lc", Kind::Int},
    {12, "status_of_ink_m", Kind::Int},
    {13, "status_of_ink_lm", Kind::Int},
    {14, "status_of_ink_y", Kind::Int},
    {15, "fatal_error_code", Kind::Int},
    {16, "status_of_device", Kind::Int},
    {17, "status_of_prn_circulation", Kind::Int},
};

// hindrance_factor, positions 1 to 31: the operation state, then the flags.
inline constexpr Column kHindranceFactor[] = {
    {1, "dev_operation_state", Kind::Int},
    {2, "stk1_empty", Kind::Int},
    {3, "stk2_empty", Kind::Int},
    {4, "stk2_full", Kind::Int},
    {5, "stk3_full", Kind::Int},
    {6, "stk4_full", Kind::Int},
    {7, "stk1_overflow", Kind::Int},
    {8, "stk2_overflow", Kind::Int},
    {9, "stk3_overflow", Kind::Int},
    {10, "stk3_exist", Kind::Int},
    {11, "stk1_removed", Kind::Int},
    {12, "stk2_removed", Kind::Int},
    {13, "stk3_removed", Kind::Int},
    {14, "batch_start", Kind::Int},
    {15, "batch_condition_failure", Kind::Int},
    {16, "stacker_disc_pick", Kind::Int},
    {17, "disc_cover_open", Kind::Int},
    {18, "drv_failure", Kind::Int},
    {19, "disc_invalid", Kind::Int},
    {20, "multifeed_drv", Kind::Int},
    {21, "ink_cover_open", Kind::Int},
    {22, "ink_empty", Kind::Int},
    {23, "ink_cartridge_removed", Kind::Int},
    {24, "ink_cartridge_invalid", Kind::Int},
    {25, "multifeed_prn", Kind::Int},
    {26, "offline_error", Kind::Int},
    {27, "disc_kind_injustice", Kind::Int},
    {28, "not_blank_disc", Kind::Int},
    {29, "non_standard_ink", Kind::Int},
    {30, "batch_remain_disc", Kind::Int},
    {31, "takeout_processing", Kind::Int},
};

// maintenance, positions 1 to 14. The schema writes the mixed-case names
// unquoted, so the server folds them to lower case.
inline constexpr Column kMaintenance[] = {
    {1, "count_of_tray_drv1", Kind::Int},
    {2, "count_of_writing_drv1", Kind::Int},
    {3, "time_of_writing_cd_drv1", Kind::Int},
    {4, "time_of_writing_dvd_drv1", Kind::Int},
    {5, "count_of_tray_drv2", Kind::Int},
    {6, "count_of_writing_drv2", Kind::Int},
    {7, "time_of_writing_cd_drv2", Kind::Int},
    {8, "time_of_writing_dvd_drv2", Kind::Int},
    {9, "published_cdminusr", Kind::Int},
    {10, "published_dvdminusr", Kind::Int},
    {11, "published_dvdplusr", Kind::Int},
    {12, "published_dvdminusrdl", Kind::Int},
    {13, "published_dvdplusrdl", Kind::Int},
    {14, "count_of_print", Kind::Int},
};

// view_job_detail, positions 0 to 18: the detail list names these columns
// in this order, and the view keeps them at these positions.
inline constexpr Column kViewJobDetail[] = {
    {0, "publish_job_id", Kind::Int},
    {1, "publish_status", Kind::Int},
    {2, "status_factor", Kind::Int},
    {3, "publish_count", Kind::Int},
    {4, "publish_success_count", Kind::Int},
    {5, "publisher_name", Kind::Text},
    {6, "publisher_login_name", Kind::Text},
    {7, "job_type", Kind::Int},
    {8, "load_stacker", Kind::Int},
    {9, "eject_stacker", Kind::Int},
    {10, "process_time", Kind::Int},
    {11, "publish_error_count", Kind::Int},
    {12, "job_name", Kind::Text},
    {13, "publish_result", Kind::Int},
    {14, "ext_result", Kind::Int},
    {15, "print_mode", Kind::Int},
    {16, "job_id", Kind::Text},
    {17, "publish_mode", Kind::Int},
    {18, "publish_out_count", Kind::Int},
};

// view_log_info, positions 0 to 6 (the jobs as the event log names them).
inline constexpr Column kViewLogInfo[] = {
    {0, "publish_job_id", Kind::Int},
    {1, "publish_start_time", Kind::Text},
    {2, "publish_status", Kind::Int},
    {3, "job_operation", Kind::Int},
    {4, "publisher_id", Kind::Int},
    {5, "job_name", Kind::Text},
    {6, "publisher_login_name", Kind::Text},
};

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
