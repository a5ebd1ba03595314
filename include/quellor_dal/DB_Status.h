/**
 * @file
 * Device status values, hindrance factors and status dumps.
 */
#ifndef QUELLOR_DAL_DB_STATUS_H
#define QUELLOR_DAL_DB_STATUS_H

#include <cstdint>
#include <string>

#include "DALExport.h"
#include "DALResult.h"

// ---------------------------------------------------------------------------
// Device status values (table device_status)
// ---------------------------------------------------------------------------

/**
 * A column of device_status; the value is the slot of its name in
 * szStatusColName. Values 0 to 16 are also positions 1 to 17 of the row.
 * The selectors are 32-bit ints; the operations check the values they take.
 */
enum DAL_DEV_STATUS_CON : int {
    DAL_DEV_STATUS_CON_ALD = 0,               ///< column status_of_ald
    DAL_DEV_STATUS_CON_STK1 = 1,              ///< column status_of_stk1
    DAL_DEV_STATUS_CON_STK2 = 2,              ///< column status_of_stk2
    DAL_DEV_STATUS_CON_STK3 = 3,              ///< column status_of_stk3
    DAL_DEV_STATUS_CON_STK4 = 4,              ///< column status_of_stk4
    DAL_DEV_STATUS_CON_DRV1 = 5,              ///< column status_of_drv1
    DAL_DEV_STATUS_CON_DRV2 = 6,              ///< column status_of_drv2
    DAL_DEV_STATUS_CON_PRN = 7,               ///< column status_of_prn
    DAL_DEV_STATUS_CON_INK_BK = 8,            ///< column status_of_ink_bk
    DAL_DEV_STATUS_CON_INK_C = 9,             ///< column status_of_ink_c
    DAL_DEV_STATUS_CON_INK_LC = 10,           ///< column status_of_ink_lc
    DAL_DEV_STATUS_CON_INK_M = 11,            ///< column status_of_ink_m
    DAL_DEV_STATUS_CON_INK_LM = 12,           ///< column status_of_ink_lm
    DAL_DEV_STATUS_CON_INK_Y = 13,            ///< column status_of_ink_y
    DAL_DEV_STATUS_CON_FATAL_ERROR_CODE = 14, ///< column fatal_error_code
    DAL_DEV_STATUS_CON_DEVICE = 15,           ///< column status_of_device
    DAL_DEV_STATUS_CON_PRN_CIRCULATION = 16,  ///< column status_of_prn_circulation
    DAL_DEV_STATUS_CON_ASB_DUMP = 17,         ///< column status_of_asb_dump
    DAL_DEV_STATUS_CON_PRN_DUMP = 18,         ///< column status_of_prn_dump
    DAL_DEV_STATUS_CON_MAINTENANCE = 19,      ///< column status_of_maintenance
    DAL_DEV_STATUS_CON_MENU_OPERATION = 20,   ///< column status_of_menu_operation
    DAL_DEV_STATUS_CON_WEBAPP_REF = 21        ///< column status_of_webapp_ref
};

/** The column names of DAL_DEV_STATUS_CON, one 32-byte slot each (read only). */
QDAL_API extern char const szStatusColName[22][32];

/**
 * Values 0 to 16 of one device_status row. Unsigned 32-bit values are stored
 * as their signed 32-bit pattern: a stored -1 reads as 4294967295.
 */
struct ST_DEV_STATUS {
    long long status_of_ald;                 ///< column status_of_ald
    std::uint32_t status_of_stk1;            ///< column status_of_stk1
    std::uint32_t status_of_stk2;            ///< column status_of_stk2
    std::uint32_t status_of_stk3;            ///< column status_of_stk3
    std::uint32_t status_of_stk4;            ///< column status_of_stk4
    std::uint32_t status_of_drv1;            ///< column status_of_drv1
    std::uint32_t status_of_drv2;            ///< column status_of_drv2
    long long status_of_prn;                 ///< column status_of_prn
    std::uint32_t status_of_ink_bk;          ///< column status_of_ink_bk
    std::uint32_t status_of_ink_c;           ///< column status_of_ink_c
    std::uint32_t status_of_ink_lc;          ///< column status_of_ink_lc
    std::uint32_t status_of_ink_m;           ///< column status_of_ink_m
    std::uint32_t status_of_ink_lm;          ///< column status_of_ink_lm
    std::uint32_t status_of_ink_y;           ///< column status_of_ink_y
    std::uint32_t fatal_error_code;          ///< column fatal_error_code
    std::uint32_t status_of_device;          ///< column status_of_device
    std::uint32_t status_of_prn_circulation; ///< column status_of_prn_circulation
};

/** The six inks: black, cyan, light cyan, magenta, light magenta, yellow (values 8 to 13). */
struct ST_INK_STATUS {
    std::uint32_t status_of_ink_bk; ///< column status_of_ink_bk
    std::uint32_t status_of_ink_c;  ///< column status_of_ink_c
    std::uint32_t status_of_ink_lc; ///< column status_of_ink_lc
    std::uint32_t status_of_ink_m;  ///< column status_of_ink_m
    std::uint32_t status_of_ink_lm; ///< column status_of_ink_lm
    std::uint32_t status_of_ink_y;  ///< column status_of_ink_y
};

/** The two drives (values 5 and 6). */
struct ST_DRV_STATUS {
    std::uint32_t status_of_drv1; ///< column status_of_drv1
    std::uint32_t status_of_drv2; ///< column status_of_drv2
};

// ---------------------------------------------------------------------------
// Hindrance factors (table hindrance_factor)
// ---------------------------------------------------------------------------

/**
 * A column of hindrance_factor; the value is the slot of its name in
 * szHindFactorColName and its position in the row minus one.
 */
enum DAL_HIND_FACTOR_CON : int {
    DAL_HIND_FACTOR_CON_DEV_OPERATION_STATE = 0,      ///< column dev_operation_state
    DAL_HIND_FACTOR_CON_STK1_EMPTY = 1,               ///< column stk1_empty
    DAL_HIND_FACTOR_CON_STK2_EMPTY = 2,               ///< column stk2_empty
    DAL_HIND_FACTOR_CON_STK2_FULL = 3,                ///< column stk2_full
    DAL_HIND_FACTOR_CON_STK3_FULL = 4,                ///< column stk3_full
    DAL_HIND_FACTOR_CON_STK4_FULL = 5,                ///< column stk4_full
    DAL_HIND_FACTOR_CON_STK1_OVERFLOW = 6,            ///< column stk1_overflow
    DAL_HIND_FACTOR_CON_STK2_OVERFLOW = 7,            ///< column stk2_overflow
    DAL_HIND_FACTOR_CON_STK3_OVERFLOW = 8,            ///< column stk3_overflow
    DAL_HIND_FACTOR_CON_STK3_EXIST = 9,               ///< column stk3_exist
    DAL_HIND_FACTOR_CON_STK1_REMOVED = 10,            ///< column stk1_removed
    DAL_HIND_FACTOR_CON_STK2_REMOVED = 11,            ///< column stk2_removed
    DAL_HIND_FACTOR_CON_STK3_REMOVED = 12,            ///< column stk3_removed
    DAL_HIND_FACTOR_CON_BATCH_START = 13,             ///< column batch_start
    DAL_HIND_FACTOR_CON_BATCH_CONDITION_FAILURE = 14, ///< column batch_condition_failure
    DAL_HIND_FACTOR_CON_STACKER_DISC_PICK = 15,       ///< column stacker_disc_pick
    DAL_HIND_FACTOR_CON_DISC_COVER_OPEN = 16,         ///< column disc_cover_open
    DAL_HIND_FACTOR_CON_DRV_FAILURE = 17,             ///< column drv_failure
    DAL_HIND_FACTOR_CON_DISC_INVALID = 18,            ///< column disc_invalid
    DAL_HIND_FACTOR_CON_MULTIFEED_DRV = 19,           ///< column multifeed_drv
    DAL_HIND_FACTOR_CON_INK_COVER_OPEN = 20,          ///< column ink_cover_open
    DAL_HIND_FACTOR_CON_INK_EMPTY = 21,               ///< column ink_empty
    DAL_HIND_FACTOR_CON_INK_CARTRIDGE_REMOVED = 22,   ///< column ink_cartridge_removed
    DAL_HIND_FACTOR_CON_INK_CARTRIDGE_INVALID = 23,   ///< column ink_cartridge_invalid
    DAL_HIND_FACTOR_CON_MULTIFEED_PRN = 24,           ///< column multifeed_prn
    DAL_HIND_FACTOR_CON_OFFLINE_ERROR = 25,           ///< column offline_error
    DAL_HIND_FACTOR_CON_DISC_KIND_INJUSTICE = 26,     ///< column disc_kind_injustice
    DAL_HIND_FACTOR_CON_NOT_BLANK_DISC = 27,          ///< column not_blank_disc
    DAL_HIND_FACTOR_CON_NON_STANDARD_INK = 28,        ///< column non_standard_ink
    DAL_HIND_FACTOR_CON_BATCH_REMAIN_DISC = 29,       ///< column batch_remain_disc
    DAL_HIND_FACTOR_CON_TAKEOUT_PROCESSING = 30       ///< column takeout_processing
};

/** The column names of DAL_HIND_FACTOR_CON, one 32-byte slot each (read only). */
QDAL_API extern char const szHindFactorColName[31][32];

/**
 * One hindrance_factor row: the operation state, then thirty flags (a flag is
 * set when its column holds anything but 0).
 */
struct ST_HIND_FACTOR {
    std::uint32_t dev_operation_state; ///< column dev_operation_state
    bool stk1_empty;                   ///< column stk1_empty is not 0
    bool stk2_empty;                   ///< column stk2_empty is not 0
    bool stk2_full;                    ///< column stk2_full is not 0
    bool stk3_full;                    ///< column stk3_full is not 0
    bool stk4_full;                    ///< column stk4_full is not 0
    bool stk1_overflow;                ///< column stk1_overflow is not 0
    bool stk2_overflow;                ///< column stk2_overflow is not 0
    bool stk3_overflow;                ///< column stk3_overflow is not 0
    bool stk3_exist;                   ///< column stk3_exist is not 0
    bool stk1_removed;                 ///< column stk1_removed is not 0
    bool stk2_removed;                 ///< column stk2_removed is not 0
    bool stk3_removed;                 ///< column stk3_removed is not 0
    bool batch_start;                  ///< column batch_start is not 0
    bool batch_condition_failure;      ///< column batch_condition_failure is not 0
    bool stacker_disc_pick;            ///< column stacker_disc_pick is not 0
    bool disc_cover_open;              ///< column disc_cover_open is not 0
    bool drv_failure;                  ///< column drv_failure is not 0
    bool disc_invalid;                 ///< column disc_invalid is not 0
    bool multifeed_drv;                ///< column multifeed_drv is not 0
    bool ink_cover_open;               ///< column ink_cover_open is not 0
    bool ink_empty;                    ///< column ink_empty is not 0
    bool ink_cartridge_removed;        ///< column ink_cartridge_removed is not 0
    bool ink_cartridge_invalid;        ///< column ink_cartridge_invalid is not 0
    bool multifeed_prn;                ///< column multifeed_prn is not 0
    bool offline_error;                ///< column offline_error is not 0
    bool disc_kind_injustice;          ///< column disc_kind_injustice is not 0
    bool not_blank_disc;               ///< column not_blank_disc is not 0
    bool non_standard_ink;             ///< column non_standard_ink is not 0
    bool batch_remain_disc;            ///< column batch_remain_disc is not 0
    bool takeout_processing;           ///< column takeout_processing is not 0
};

// ---------------------------------------------------------------------------
// Status dumps (text columns of device_status)
// ---------------------------------------------------------------------------

/** The two dump columns, as slots of szStatusColName. */
enum DAL_DEV_STATUS_DUMP_CON : int {
    DAL_DEV_STATUS_DUMP_CON_ASB = 17, ///< column status_of_asb_dump
    DAL_DEV_STATUS_DUMP_CON_PRN = 18  ///< column status_of_prn_dump
};

/**
 * Appends the stored text form of a dump to `text`: three decimal digits a
 * byte ("%03d"), a zero byte written as "254"; no separator, prefix or
 * length. Other programs write and read this form, so it is kept as it is: a
 * byte 254 of the data reads back as 0 (the form cannot tell the two apart).
 * @param data the caller's bytes, read only; may be null only when `size` is 0.
 * @param size the number of bytes.
 * @param[in,out] text the encoded bytes are appended; unchanged on failure.
 * @retval DAL_OK appended.
 * @retval DAL_ERR_MEMORY no working copy could be allocated (text unchanged).
 * @par Thread safety
 * Any thread; no database is used.
 */
QDAL_API int DALChangeNulStrCode(unsigned char const* data, unsigned long size, std::string& text);

/**
 * Decodes a dump's text form: each group of up to three characters, read as
 * atoi reads, gives one byte (its low eight bits; 254 gives 0).
 * @param text the text form.
 * @param[out] buffer zeroed (buffer_size bytes), then receives the first
 *        min(decoded, buffer_size) bytes; may be null when buffer_size is 0.
 * @param buffer_size the buffer's size in bytes.
 * @param[out] length the number of bytes decoded, also when it exceeds buffer_size.
 * @retval DAL_OK decoded.
 * @retval DAL_ERR_PARAM a null `length`, or a null `buffer` with a size (nothing written).
 * @par Thread safety
 * Any thread; no database is used.
 */
QDAL_API int DALRestoreNulStrCode(std::string text, unsigned char* buffer, unsigned long buffer_size,
    unsigned long* length);

/**
 * Device status values, hindrance factors and status dumps of the main
 * database.
 *
 * unsigned long is 64 bits wide on the library's targets (64-bit Linux), but
 * the values it carries here are 32-bit: a value written through it keeps
 * only its low 32 bits (stored as their signed pattern), and a value read
 * through it is below 2^32.
 *
 * The reads write their record only on DAL_OK; a null record pointer is
 * DAL_ERR_PARAM, nothing opened.
 */
namespace DB_Status {

/**
 * Values 0 to 16 of a device_status row.
 * @param device_status_id the row.
 * @param[out] status written only on DAL_OK; must not be null.
 * @retval DAL_OK read. @retval DAL_NO_DATA no such row.
 * @retval DAL_ERR_PARAM a null `status` (nothing opened).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetAllStatus(int device_status_id, ST_DEV_STATUS* status);
/**
 * The six inks of a device_status row.
 * @param device_status_id the row.
 * @param[out] ink written only on DAL_OK; must not be null.
 * @retval DAL_OK read. @retval DAL_NO_DATA no such row.
 * @retval DAL_ERR_PARAM a null `ink` (nothing opened).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetInkStatus(int device_status_id, ST_INK_STATUS* ink);
/**
 * The two drives of a device_status row.
 * @param device_status_id the row.
 * @param[out] drv written only on DAL_OK; must not be null.
 * @retval DAL_OK read. @retval DAL_NO_DATA no such row.
 * @retval DAL_ERR_PARAM a null `drv` (nothing opened).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetDrvStatus(int device_status_id, ST_DRV_STATUS* drv);
/**
 * One of values 0 to 16 (the low 32 bits for ALD and PRN). The row is read
 * first, so a missing row is DAL_NO_DATA whatever the selector.
 * @param device_status_id the row.
 * @param selector DAL_DEV_STATUS_CON_ALD to DAL_DEV_STATUS_CON_PRN_CIRCULATION.
 * @param[out] value written only on DAL_OK.
 * @retval DAL_OK read. @retval DAL_NO_DATA no such row.
 * @retval DAL_ERR_PARAM another selector (the report names the range).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetStatus(int device_status_id, DAL_DEV_STATUS_CON selector, unsigned long& value);
/**
 * status_of_maintenance of row 1.
 * @param[out] value written only on DAL_OK.
 * @retval DAL_OK read. @retval DAL_NO_DATA no row 1.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetMaintenanceStatus(int& value);

/**
 * Stores one value into the column `selector` names, as the signed value of
 * its low 32 bits, in a transaction of its own.
 * @param device_status_id the row.
 * @param selector any DAL_DEV_STATUS_CON (0 to 21).
 * @param value the value.
 * @retval DAL_OK stored. @retval DAL_NO_DATA no such row.
 * @retval DAL_ERR_PARAM a selector without a column (nothing opened).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetStatus(int device_status_id, DAL_DEV_STATUS_CON selector, unsigned long value);
/**
 * Stores the whole 64-bit value into the column `selector` names (ALD and
 * PRN are bigint), in a transaction of its own.
 * @param device_status_id the row.
 * @param selector any DAL_DEV_STATUS_CON (0 to 21).
 * @param value the value; a 32-bit column refuses one outside its range (DAL_ERR_SQL).
 * @retval DAL_OK stored. @retval DAL_NO_DATA no such row.
 * @retval DAL_ERR_PARAM a selector without a column (nothing opened).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetStatus(int device_status_id, DAL_DEV_STATUS_CON selector, long long value);

/**
 * The hindrance_factor row.
 * @param hindrance_factor_id the row.
 * @param[out] factor written only on DAL_OK; must not be null.
 * @retval DAL_OK read. @retval DAL_NO_DATA no such row.
 * @retval DAL_ERR_PARAM a null `factor` (nothing opened).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetHindFactor(int hindrance_factor_id, ST_HIND_FACTOR* factor);
/**
 * Sets (1) or clears (0) one column, in a transaction of its own.
 * @param hindrance_factor_id the row.
 * @param selector any DAL_HIND_FACTOR_CON (0 to 30).
 * @param value true stores 1, false 0.
 * @retval DAL_OK stored. @retval DAL_NO_DATA no such row.
 * @retval DAL_ERR_PARAM a selector without a column (nothing opened).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetHindFactor(int hindrance_factor_id, DAL_HIND_FACTOR_CON selector, bool value);
/**
 * Stores dev_operation_state as the signed value of the low 32 bits of `state`.
 * @param hindrance_factor_id the row.
 * @param state the operation state.
 * @retval DAL_OK stored. @retval DAL_NO_DATA no such row.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetOperationState(int hindrance_factor_id, unsigned long state);
/**
 * Clears the operation state and every flag but stk3_full and
 * stacker_disc_pick, in one statement.
 * @param hindrance_factor_id the row.
 * @retval DAL_OK cleared. @retval DAL_NO_DATA no such row.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int ResetHindFactor(int hindrance_factor_id);

/**
 * Stores a dump of any length in its text form (DALChangeNulStrCode).
 * @param device_status_id the row.
 * @param selector one of the two dump columns.
 * @param data the caller's bytes, read only; must not be null.
 * @param size the number of bytes.
 * @retval DAL_OK stored. @retval DAL_NO_DATA no such row.
 * @retval DAL_ERR_PARAM a null `data` or another selector (nothing opened).
 * @retval DAL_ERR_MEMORY the text form could not be built.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SetStatusDump(int device_status_id, DAL_DEV_STATUS_DUMP_CON selector, unsigned char const* data,
    unsigned long size);
/**
 * Reads a dump and decodes it as DALRestoreNulStrCode does.
 * @param device_status_id the row.
 * @param selector one of the two dump columns.
 * @param[out] buffer as DALRestoreNulStrCode, on DAL_OK only.
 * @param buffer_size the buffer's size in bytes.
 * @param[out] length as DALRestoreNulStrCode, on DAL_OK only.
 * @retval DAL_OK read and decoded. @retval DAL_NO_DATA no such row.
 * @retval DAL_ERR_PARAM a null `length`, a null `buffer` with a size, or
 *         another selector (nothing opened).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetStatusDump(int device_status_id, DAL_DEV_STATUS_DUMP_CON selector, unsigned char* buffer,
    unsigned long buffer_size, unsigned long* length);

} // namespace DB_Status

#endif
