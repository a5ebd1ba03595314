#ifndef QUELLOR_DAL_DB_STATUS_H
#define QUELLOR_DAL_DB_STATUS_H

#include <cstdint>
#include <string>

#include "DALExport.h"
#include "DALResult.h"

// ---------------------------------------------------------------------------
// Device status values (table device_status)
// ---------------------------------------------------------------------------

// A column of device_status; the value is the slot of its name in
// szStatusColName. Values 0 to 16 are also positions 1 to 17 of the row.
// The selectors are 32-bit ints; the operations check the values they take.
enum DAL_DEV_STATUS_CON : int {
    DAL_DEV_STATUS_CON_ALD = 0,
    DAL_DEV_STATUS_CON_STK1 = 1,
    DAL_DEV_STATUS_CON_STK2 = 2,
    DAL_DEV_STATUS_CON_STK3 = 3,
    DAL_DEV_STATUS_CON_STK4 = 4,
    DAL_DEV_STATUS_CON_DRV1 = 5,
    DAL_DEV_STATUS_CON_DRV2 = 6,
    DAL_DEV_STATUS_CON_PRN = 7,
    DAL_DEV_STATUS_CON_INK_BK = 8,
    DAL_DEV_STATUS_CON_INK_C = 9,
    DAL_DEV_STATUS_CON_INK_LC = 10,
    DAL_DEV_STATUS_CON_INK_M = 11,
    DAL_DEV_STATUS_CON_INK_LM = 12,
    DAL_DEV_STATUS_CON_INK_Y = 13,
    DAL_DEV_STATUS_CON_FATAL_ERROR_CODE = 14,
    DAL_DEV_STATUS_CON_DEVICE = 15,
    DAL_DEV_STATUS_CON_PRN_CIRCULATION = 16,
    DAL_DEV_STATUS_CON_ASB_DUMP = 17,
    DAL_DEV_STATUS_CON_PRN_DUMP = 18,
    DAL_DEV_STATUS_CON_MAINTENANCE = 19,
    DAL_DEV_STATUS_CON_MENU_OPERATION = 20,
    DAL_DEV_STATUS_CON_WEBAPP_REF = 21
};

// The column names of DAL_DEV_STATUS_CON, one 32-byte slot each.
QDAL_API extern char const szStatusColName[22][32];

// Values 0 to 16 of one device_status row. Unsigned 32-bit values are stored
// as their signed 32-bit pattern: a stored -1 reads as 4294967295.
struct ST_DEV_STATUS {
    long long status_of_ald;
    std::uint32_t status_of_stk1;
    std::uint32_t status_of_stk2;
    std::uint32_t status_of_stk3;
    std::uint32_t status_of_stk4;
    std::uint32_t status_of_drv1;
    std::uint32_t status_of_drv2;
    long long status_of_prn;
    std::uint32_t status_of_ink_bk;
    std::uint32_t status_of_ink_c;
    std::uint32_t status_of_ink_lc;
    std::uint32_t status_of_ink_m;
    std::uint32_t status_of_ink_lm;
    std::uint32_t status_of_ink_y;
    std::uint32_t fatal_error_code;
    std::uint32_t status_of_device;
    std::uint32_t status_of_prn_circulation;
};

// The six inks: black, cyan, light cyan, magenta, light magenta, yellow.
struct ST_INK_STATUS {
    std::uint32_t status_of_ink_bk;
    std::uint32_t status_of_ink_c;
    std::uint32_t status_of_ink_lc;
    std::uint32_t status_of_ink_m;
    std::uint32_t status_of_ink_lm;
    std::uint32_t status_of_ink_y;
};

struct ST_DRV_STATUS {
    std::uint32_t status_of_drv1;
    std::uint32_t status_of_drv2;
};

// ---------------------------------------------------------------------------
// Hindrance factors (table hindrance_factor)
// ---------------------------------------------------------------------------

// A column of hindrance_factor; the value is the slot of its name in
// szHindFactorColName and its position in the row minus one.
enum DAL_HIND_FACTOR_CON : int {
    DAL_HIND_FACTOR_CON_DEV_OPERATION_STATE = 0,
    DAL_HIND_FACTOR_CON_STK1_EMPTY = 1,
    DAL_HIND_FACTOR_CON_STK2_EMPTY = 2,
    DAL_HIND_FACTOR_CON_STK2_FULL = 3,
    DAL_HIND_FACTOR_CON_STK3_FULL = 4,
    DAL_HIND_FACTOR_CON_STK4_FULL = 5,
    DAL_HIND_FACTOR_CON_STK1_OVERFLOW = 6,
    DAL_HIND_FACTOR_CON_STK2_OVERFLOW = 7,
    DAL_HIND_FACTOR_CON_STK3_OVERFLOW = 8,
    DAL_HIND_FACTOR_CON_STK3_EXIST = 9,
    DAL_HIND_FACTOR_CON_STK1_REMOVED = 10,
    DAL_HIND_FACTOR_CON_STK2_REMOVED = 11,
    DAL_HIND_FACTOR_CON_STK3_REMOVED = 12,
    DAL_HIND_FACTOR_CON_BATCH_START = 13,
    DAL_HIND_FACTOR_CON_BATCH_CONDITION_FAILURE = 14,
    DAL_HIND_FACTOR_CON_STACKER_DISC_PICK = 15,
    DAL_HIND_FACTOR_CON_DISC_COVER_OPEN = 16,
    DAL_HIND_FACTOR_CON_DRV_FAILURE = 17,
    DAL_HIND_FACTOR_CON_DISC_INVALID = 18,
    DAL_HIND_FACTOR_CON_MULTIFEED_DRV = 19,
    DAL_HIND_FACTOR_CON_INK_COVER_OPEN = 20,
    DAL_HIND_FACTOR_CON_INK_EMPTY = 21,
    DAL_HIND_FACTOR_CON_INK_CARTRIDGE_REMOVED = 22,
    DAL_HIND_FACTOR_CON_INK_CARTRIDGE_INVALID = 23,
    DAL_HIND_FACTOR_CON_MULTIFEED_PRN = 24,
    DAL_HIND_FACTOR_CON_OFFLINE_ERROR = 25,
    DAL_HIND_FACTOR_CON_DISC_KIND_INJUSTICE = 26,
    DAL_HIND_FACTOR_CON_NOT_BLANK_DISC = 27,
    DAL_HIND_FACTOR_CON_NON_STANDARD_INK = 28,
    DAL_HIND_FACTOR_CON_BATCH_REMAIN_DISC = 29,
    DAL_HIND_FACTOR_CON_TAKEOUT_PROCESSING = 30
};

// The column names of DAL_HIND_FACTOR_CON, one 32-byte slot each.
QDAL_API extern char const szHindFactorColName[31][32];

// One hindrance_factor row: the operation state, then thirty flags (a flag is
// set when its column holds anything but 0).
struct ST_HIND_FACTOR {
    std::uint32_t dev_operation_state;
    bool stk1_empty;
    bool stk2_empty;
    bool stk2_full;
    bool stk3_full;
    bool stk4_full;
    bool stk1_overflow;
    bool stk2_overflow;
    bool stk3_overflow;
    bool stk3_exist;
    bool stk1_removed;
    bool stk2_removed;
    bool stk3_removed;
    bool batch_start;
    bool batch_condition_failure;
    bool stacker_disc_pick;
    bool disc_cover_open;
    bool drv_failure;
    bool disc_invalid;
    bool multifeed_drv;
    bool ink_cover_open;
    bool ink_empty;
    bool ink_cartridge_removed;
    bool ink_cartridge_invalid;
    bool multifeed_prn;
    bool offline_error;
    bool disc_kind_injustice;
    bool not_blank_disc;
    bool non_standard_ink;
    bool batch_remain_disc;
    bool takeout_processing;
};

// ---------------------------------------------------------------------------
// Status dumps (text columns of device_status)
// ---------------------------------------------------------------------------

// The two dump columns, as slots of szStatusColName.
enum DAL_DEV_STATUS_DUMP_CON : int { DAL_DEV_STATUS_DUMP_CON_ASB = 17, DAL_DEV_STATUS_DUMP_CON_PRN = 18 };

// The stored text form of a dump: three decimal digits a byte ("%03d"), a
// zero byte written as "254"; no separator, prefix or length. Other programs
// write and read this form, so it is kept as it is: a byte 254 of the data
// reads back as 0 (the form cannot tell the two apart).
//
// Appends the text form of the `size` bytes at `data` to `text`.
// DAL_OK, or DAL_ERR_MEMORY (text unchanged) when no working copy could be
// allocated.
QDAL_API int DALChangeNulStrCode(unsigned char const* data, unsigned long size, std::string& text);

// Decodes `text`: each group of up to three characters, read as atoi reads,
// gives one byte (its low eight bits; 254 gives 0). `buffer` is zeroed and
// receives the first min(decoded, buffer_size) bytes; `*length` is the number
// of bytes decoded, also when it exceeds buffer_size. DAL_OK; DAL_ERR_PARAM,
// nothing written, for a null `length` or a null `buffer` with a size.
QDAL_API int DALRestoreNulStrCode(std::string text, unsigned char* buffer, unsigned long buffer_size,
    unsigned long* length);

// ---------------------------------------------------------------------------
// The operations
// ---------------------------------------------------------------------------

// unsigned long is 64 bits wide on the library's targets (64-bit Linux), but
// the values it carries here are 32-bit: a value written through it keeps
// only its low 32 bits (stored as their signed pattern), and a value read
// through it is below 2^32.
namespace DB_Status {

// The reads write their record only on DAL_OK; a null record pointer (for the
// dump read: a null length, or a null buffer with a size) is DAL_ERR_PARAM,
// nothing opened.
//
// Values 0 to 16 of the row; `status` is written only on DAL_OK.
QDAL_API int GetAllStatus(int device_status_id, ST_DEV_STATUS* status);
QDAL_API int GetInkStatus(int device_status_id, ST_INK_STATUS* ink);
QDAL_API int GetDrvStatus(int device_status_id, ST_DRV_STATUS* drv);
// One of values 0 to 16 (the low 32 bits for ALD and PRN). The row is read
// first: DAL_NO_DATA for a missing row, then DAL_ERR_PARAM for any other
// selector.
QDAL_API int GetStatus(int device_status_id, DAL_DEV_STATUS_CON selector, unsigned long& value);
// status_of_maintenance of row 1.
QDAL_API int GetMaintenanceStatus(int& value);

// Store one value into the column `selector` names (DAL_ERR_PARAM, nothing
// opened, for a selector without a column). The unsigned long form writes the
// signed value of its 32 bits, the long long form the whole 64-bit value.
QDAL_API int SetStatus(int device_status_id, DAL_DEV_STATUS_CON selector, unsigned long value);
QDAL_API int SetStatus(int device_status_id, DAL_DEV_STATUS_CON selector, long long value);

// The hindrance_factor row; `factor` is written only on DAL_OK.
QDAL_API int GetHindFactor(int hindrance_factor_id, ST_HIND_FACTOR* factor);
// Sets (1) or clears (0) one column; DAL_ERR_PARAM, nothing opened, for a
// selector without a column.
QDAL_API int SetHindFactor(int hindrance_factor_id, DAL_HIND_FACTOR_CON selector, bool value);
QDAL_API int SetOperationState(int hindrance_factor_id, unsigned long state);
// Clears the operation state and every flag but stk3_full and
// stacker_disc_pick, in one statement.
QDAL_API int ResetHindFactor(int hindrance_factor_id);

// Store or read a dump of any length. DAL_ERR_PARAM, nothing opened, for a
// null `data` or a selector other than the two dump columns.
QDAL_API int SetStatusDump(int device_status_id, DAL_DEV_STATUS_DUMP_CON selector, unsigned char const* data,
    unsigned long size);
// On DAL_OK as DALRestoreNulStrCode; otherwise `buffer` and `*length` are
// untouched.
QDAL_API int GetStatusDump(int device_status_id, DAL_DEV_STATUS_DUMP_CON selector, unsigned char* buffer,
    unsigned long buffer_size, unsigned long* length);

} // namespace DB_Status

#endif
