/*
 * Keeps the device's state in two tables: device_status, with its values and two encoded dumps,
 * and hindrance_factor, with an operation state and flags. Whole rows are read through the field
 * tables, while a single column is written by using the selector as an index into a name list, so
 * selector values, name slots and table entries have to stay in the same order. GetInkStatus,
 * GetDrvStatus and GetStatus go through GetAllStatus and copy out what they need. Dumps are stored
 * as text of three decimal digits per byte: SetStatusDump encodes before its transaction, and
 * GetStatusDump decodes the text it has read.
 */
#include "quellor_dal/DB_Status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "internal/ArgumentError.h"
#include "internal/Frame.h"
#include "internal/Record.h"
#include "internal/Text.h"

namespace columns = qdal::columns;

// Each slot k of szStatusColName names the column at position k+1 of
// device_status (for k up to 16), and likewise for szHindFactorColName and
// hindrance_factor: the whole-row reads name the columns of the tables of
// Columns.h, the writes name the column of the slot. The static_asserts below hold the two
// lists to those tables.
constexpr char szStatusColName[22][32] = {
    "status_of_ald",
    "status_of_stk1",
    "status_of_stk2",
    "status_of_stk3",
    "status_of_stk4",
    "status_of_drv1",
    "status_of_drv2",
    "status_of_prn",
    "status_of_ink_bk",
    "status_of_ink_c",
    "status_of_ink_lc",
    "status_of_ink_m",
    "status_of_ink_lm",
    "status_of_ink_y",
    "fatal_error_code",
    "status_of_device",
    "status_of_prn_circulation",
    "status_of_asb_dump",
    "status_of_prn_dump",
    "status_of_maintenance",
    "status_of_menu_operation",
    "status_of_webapp_ref",
};

constexpr char szHindFactorColName[31][32] = {
    "dev_operation_state",
    "stk1_empty",
    "stk2_empty",
    "stk2_full",
    "stk3_full",
    "stk4_full",
    "stk1_overflow",
    "stk2_overflow",
    "stk3_overflow",
    "stk3_exist",
    "stk1_removed",
    "stk2_removed",
    "stk3_removed",
    "batch_start",
    "batch_condition_failure",
    "stacker_disc_pick",
    "disc_cover_open",
    "drv_failure",
    "disc_invalid",
    "multifeed_drv",
    "ink_cover_open",
    "ink_empty",
    "ink_cartridge_removed",
    "ink_cartridge_invalid",
    "multifeed_prn",
    "offline_error",
    "disc_kind_injustice",
    "not_blank_disc",
    "non_standard_ink",
    "batch_remain_disc",
    "takeout_processing",
};

namespace {

// A selector that names no status column: the report names those there are.
int RefuseStatusColumn(int value)
{
    return qdal::FailNotOneOf("selector", value, "the status columns",
        "DAL_DEV_STATUS_CON_ALD (0) to DAL_DEV_STATUS_CON_WEBAPP_REF (21)");
}

// A selector that names no dump column, likewise.
int RefuseDumpColumn(int value)
{
    return qdal::FailNotOneOf("selector", value, "the dump columns",
        "DAL_DEV_STATUS_DUMP_CON_ASB (17), DAL_DEV_STATUS_DUMP_CON_PRN (18)");
}

// Slot k of `names` is the name of entry k of `fields`.
template <std::size_t S, class F, std::size_t N>
constexpr bool NamesMatch(char const (&names)[S][32], F const (&fields)[N])
{
    // Only the slots that both lists have are compared, each name up to its terminating zero. The
    // loop bound keeps a longer table from reading past the names; the return below then rejects
    // that table.
    for (std::size_t i = 0; i < N && i < S; ++i) {
        if (std::string_view(names[i]) != fields[i].column.name)
            return false;
    }
    // Names may outnumber the fields but not the reverse: 22 names for 17 fields pass, 17 names
    // for 22 fields would not.
    return N <= S;
}

// Holds slots 0 to 16 only; slots 17 to 21 have no entry in kDeviceStatusFields, so a wrong name
// or order there still compiles.
static_assert(NamesMatch(szStatusColName, columns::kDeviceStatusFields), "status names and device_status disagree");
// The sizes are compared as well, because NamesMatch alone would accept extra names at the end,
// and ResetHindFactor clears just the columns the table lists.
static_assert(NamesMatch(szHindFactorColName, columns::kHindranceFactorFields) &&
        std::size(szHindFactorColName) == std::size(columns::kHindranceFactorFields),
    "hindrance factor names and hindrance_factor disagree");

// Counts the names, not the table's entries, so SetStatus takes selectors 0 to 21 while
// kStatusValues limits GetStatus to 0 to 16.
int const kStatusColumns = sizeof szStatusColName / sizeof szStatusColName[0];
int const kHindFactorColumns = sizeof szHindFactorColName / sizeof szHindFactorColName[0];
// Selectors 0 to 16 are the values of ST_DEV_STATUS.
int const kStatusValues = static_cast<int>(std::size(columns::kDeviceStatusFields));

// count itself is out of range: with 22 names, 21 passes but 22 and -1 do not. Every use of a
// selector as an index depends on this test or on IsDumpColumn running first.
bool InRange(int selector, int count) { return selector >= 0 && selector < count; }

bool IsDumpColumn(int selector)
{
    return selector == DAL_DEV_STATUS_DUMP_CON_ASB || selector == DAL_DEV_STATUS_DUMP_CON_PRN;
}

// A status value as GetStatus gives it: a 64-bit value's low 32 bits.
std::uint32_t StatusValue(ST_DEV_STATUS const& status, columns::Member<ST_DEV_STATUS> const& member)
{
    // A null int64_member means that the entry describes a 32-bit field. The cast keeps the value
    // modulo 2^32: 4294967301 gives 5, and -1 gives 4294967295.
    if (member.int64_member)
        return static_cast<std::uint32_t>(status.*member.int64_member);
    return status.*member.uint32_member;
}

} // namespace

// ---------------------------------------------------------------------------
// Device status values
// ---------------------------------------------------------------------------

int DB_Status::GetAllStatus(int device_status_id, ST_DEV_STATUS* status)
{
    return qdal::Operation("DB_Status::GetAllStatus", [&]() -> int {
        if (status == nullptr)
            return qdal::FailParam("status", "is null");
        return qdal::OnMain([&](CDALSession& session) -> int {
            // The two 64-bit columns are read whole, so a value written with the
            // long long form of SetStatus comes back as written.
            static std::string const statement =
                qdal::SelectStatement(columns::kDeviceStatusFields, "FROM device_status WHERE device_status_id=$1;");
            return qdal::SelectRecord(session, statement, {device_status_id}, columns::kDeviceStatusFields, *status);
        });
    });
}

int DB_Status::GetInkStatus(int device_status_id, ST_INK_STATUS* ink)
{
    return qdal::Operation("DB_Status::GetInkStatus", [&]() -> int {
        if (ink == nullptr)
            return qdal::FailParam("ink", "is null");
        // Read into a local record, so that *ink keeps its old contents when the row is missing or
        // the read fails.
        ST_DEV_STATUS all;
        int const result = GetAllStatus(device_status_id, &all);
        if (result != DAL_OK)
            return result;
        ink->status_of_ink_bk = all.status_of_ink_bk;
        ink->status_of_ink_c = all.status_of_ink_c;
        ink->status_of_ink_lc = all.status_of_ink_lc;
        ink->status_of_ink_m = all.status_of_ink_m;
        ink->status_of_ink_lm = all.status_of_ink_lm;
        ink->status_of_ink_y = all.status_of_ink_y;
        return DAL_OK;
    });
}

int DB_Status::GetDrvStatus(int device_status_id, ST_DRV_STATUS* drv)
{
    return qdal::Operation("DB_Status::GetDrvStatus", [&]() -> int {
        if (drv == nullptr)
            return qdal::FailParam("drv", "is null");
        ST_DEV_STATUS all;
        int const result = GetAllStatus(device_status_id, &all);
        if (result != DAL_OK)
            return result;
        drv->status_of_drv1 = all.status_of_drv1;
        drv->status_of_drv2 = all.status_of_drv2;
        return DAL_OK;
    });
}

int DB_Status::GetStatus(int device_status_id, DAL_DEV_STATUS_CON selector, unsigned long& value)
{
    return qdal::Operation("DB_Status::GetStatus", [&]() -> int {
        // The row is read whatever the selector: a missing row is DAL_NO_DATA
        // even for a selector that has no value.
        ST_DEV_STATUS all;
        int const result = GetAllStatus(device_status_id, &all);
        if (result != DAL_OK)
            return result;
        // The check has to stand before the indexing below. Selectors 17 to 21 name columns that
        // SetStatus can write, but they have no entry in kDeviceStatusFields and are refused here,
        // with value unchanged.
        if (!InRange(selector, kStatusValues))
            return qdal::FailNotOneOf("selector", selector, "the status values",
                "DAL_DEV_STATUS_CON_ALD (0) to DAL_DEV_STATUS_CON_PRN_CIRCULATION (16)");
        value = StatusValue(all, columns::kDeviceStatusFields[selector].member);
        return DAL_OK;
    });
}

int DB_Status::GetMaintenanceStatus(int& value)
{
    return qdal::Operation("DB_Status::GetMaintenanceStatus", [&]() -> int {
        // This column is slot 19, beyond what GetStatus can return, and it is read from the fixed
        // row 1 instead of a row the caller names.
        return qdal::SelectIntOnMain("SELECT status_of_maintenance FROM device_status WHERE device_status_id=1;", {},
            value);
    });
}

int DB_Status::SetStatus(int device_status_id, DAL_DEV_STATUS_CON selector, unsigned long value)
{
    return qdal::Operation("DB_Status::SetStatus", [&]() -> int {
        if (!InRange(selector, kStatusColumns))
            return RefuseStatusColumn(selector);
        // The selector picks a fixed name from the list and only that name is formatted into the
        // statement, since SQL takes no parameter for a column; the value and the id are bound as
        // $1 and $2. For example, selector 5 gives SET status_of_drv1=$1.
        return qdal::UpdateInTransactionOnMain(qdal::FailedBegin::ThenRollback,
            qdal::Format("UPDATE device_status SET %s=$1 WHERE device_status_id=$2;", szStatusColName[selector]),
            {qdal::Signed32(value), device_status_id});
    });
}

int DB_Status::SetStatus(int device_status_id, DAL_DEV_STATUS_CON selector, long long value)
{
    return qdal::Operation("DB_Status::SetStatus", [&]() -> int {
        if (!InRange(selector, kStatusColumns))
            return RefuseStatusColumn(selector);
        // The value is bound as it is here, without the Signed32 step of the unsigned long form.
        // What exceeds 32 bits comes back through GetAllStatus, while GetStatus returns its low 32
        // bits.
        return qdal::UpdateInTransactionOnMain(qdal::FailedBegin::ThenRollback,
            qdal::Format("Update device_status SET %s=$1 WHERE device_status_id=$2;", szStatusColName[selector]),
            {value, device_status_id});
    });
}

// ---------------------------------------------------------------------------
// Hindrance factors
// ---------------------------------------------------------------------------

int DB_Status::GetHindFactor(int hindrance_factor_id, ST_HIND_FACTOR* factor)
{
    return qdal::Operation("DB_Status::GetHindFactor", [&]() -> int {
        if (factor == nullptr)
            return qdal::FailParam("factor", "is null");
        return qdal::OnMain([&](CDALSession& session) -> int {
            // The operation state, then the flags: anything but 0 is set.
            static std::string const statement = qdal::SelectStatement(columns::kHindranceFactorFields,
                "FROM hindrance_factor WHERE hindrance_factor_id=$1;");
            return qdal::SelectRecord(session, statement, {hindrance_factor_id}, columns::kHindranceFactorFields,
                *factor);
        });
    });
}

int DB_Status::SetHindFactor(int hindrance_factor_id, DAL_HIND_FACTOR_CON selector, bool value)
{
    return qdal::Operation("DB_Status::SetHindFactor", [&]() -> int {
        if (!InRange(selector, kHindFactorColumns))
            return qdal::FailNotOneOf("selector", selector, "the hindrance factors",
                "DAL_HIND_FACTOR_CON_DEV_OPERATION_STATE (0) to DAL_HIND_FACTOR_CON_TAKEOUT_PROCESSING (30)");
        // Any column is written as 1 or 0 here, the operation state at selector 0 included;
        // SetOperationState is the way to store another state.
        return qdal::UpdateInTransactionOnMain(qdal::FailedBegin::ThenRollback,
            qdal::Format("Update hindrance_factor SET %s=$1 WHERE hindrance_factor_id=$2;",
                szHindFactorColName[selector]),
            {value ? 1 : 0, hindrance_factor_id});
    });
}

int DB_Status::SetOperationState(int hindrance_factor_id, unsigned long state)
{
    return qdal::Operation("DB_Status::SetOperationState", [&]() -> int {
        return qdal::UpdateInTransactionOnMain(qdal::FailedBegin::ThenRollback,
            "Update hindrance_factor SET dev_operation_state=$1 WHERE hindrance_factor_id=$2;",
            {qdal::Signed32(state), hindrance_factor_id});
    });
}

int DB_Status::ResetHindFactor(int hindrance_factor_id)
{
    return qdal::Operation("DB_Status::ResetHindFactor", [&]() -> int {
        // Every column of the row is cleared but stk3_full and stacker_disc_pick.
        std::string cleared;
        // The assignments come from the table, so a column added to it is cleared too unless it is
        // named here. With 31 columns and two kept, 29 are set, the operation state among them.
        for (auto const& field : columns::kHindranceFactorFields) {
            std::string const name = field.column.name;
            if (name == "stk3_full" || name == "stacker_disc_pick")
                continue;
            cleared += (cleared.empty() ? "" : ",") + name + "=0";
        }
        return qdal::UpdateInTransactionOnMain(qdal::FailedBegin::ThenRollback,
            qdal::Format("Update hindrance_factor SET %s WHERE hindrance_factor_id=$1;", cleared.c_str()),
            {hindrance_factor_id});
    });
}

// ---------------------------------------------------------------------------
// Status dumps
// ---------------------------------------------------------------------------

int DALChangeNulStrCode(unsigned char const* data, unsigned long size, std::string& text)
{
    return qdal::Operation("DALChangeNulStrCode", [&]() -> int {
        // A failed allocation returns null here instead of throwing, and is reported as
        // DAL_ERR_MEMORY. A size of 0 still gives a non-null pointer, so an empty dump passes the
        // test.
        std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[size]);
        if (!copy)
            return qdal::Fail(DAL_ERR_MEMORY, "could not allocate a copy of the data");
        if (size > 0)
            std::memcpy(copy.get(), data, size);
        std::string encoded;
        encoded.reserve(3 * size);
        for (unsigned long i = 0; i < size; ++i) {
            // A zero byte is written as 254, so the text never holds "000".
            int const byte = copy[i] == 0 ? 254 : copy[i];
            char group[4];
            // Always three digits, since the decoder splits the text by position: the bytes 0, 7,
            // 65 become 254007065. The fourth place in group is for the terminating zero.
            std::snprintf(group, sizeof group, "%03d", byte);
            encoded.append(group, 3);
        }
        // Appended, not assigned, and only once the encoding is complete; a caller that wants just
        // this data has to pass an empty text.
        text += encoded;
        return DAL_OK;
    });
}

int DALRestoreNulStrCode(std::string text, unsigned char* buffer, unsigned long buffer_size, unsigned long* length)
{
    return qdal::Operation("DALRestoreNulStrCode", [&]() -> int {
        if (length == nullptr)
            return qdal::FailParam("length", "is null");
        if (buffer == nullptr && buffer_size != 0)
            return qdal::FailParam("buffer", "is null while buffer_size is not 0");
        // Bytes after the decoded ones stay 0. A size of 0 skips this because buffer may then be
        // null.
        if (buffer_size > 0)
            std::memset(buffer, 0, buffer_size);
        unsigned long decoded = 0;
        for (size_t pos = 0; pos < text.size(); pos += 3) {
            // A group of up to three characters (fewer only at the end), read as
            // atoi reads: a group without digits gives 0.
            char group[4] = {};
            // copy adds no terminating zero; the zeroed group supplies it. The text 0651 splits
            // into 065 and 1, which gives the bytes 65 and 1.
            text.copy(group, 3, pos);
            int number = qdal::IntOfText(group);
            if (number == 254)
                number = 0;
            // Only the bytes that fit are stored; the count goes on regardless.
            if (decoded < buffer_size)
                buffer[decoded] = static_cast<unsigned char>(number & 0xff);
            ++decoded;
        }
        *length = decoded;
        // A dump that did not fit is still DAL_OK; *length then exceeds buffer_size. Nine digits
        // into a buffer of 2 store two bytes and report 3, and a null buffer with size 0 just asks
        // for the length.
        return DAL_OK;
    });
}

int DB_Status::SetStatusDump(int device_status_id, DAL_DEV_STATUS_DUMP_CON selector, unsigned char const* data,
    unsigned long size)
{
    return qdal::Operation("DB_Status::SetStatusDump", [&]() -> int {
        if (data == nullptr)
            return qdal::FailParam("data", "is null");
        if (!IsDumpColumn(selector))
            return RefuseDumpColumn(selector);
        std::string text;
        // Encoded before a session is used, so a failure here leaves the database untouched. The
        // text is three times as long as the data: 1000 bytes are stored as 3000 characters.
        int const encoded = DALChangeNulStrCode(data, size, text);
        if (encoded != DAL_OK)
            return encoded;
        return qdal::OnMain([&](CDALSession& s) -> int {
            return qdal::Transaction(
                s,
                [&]() -> int {
                    // A refused text ends the call with the ROLLBACK of a
                    // transaction that changed nothing.
                    return qdal::Run(s,
                        qdal::Format("UPDATE device_status SET %s=$1 WHERE device_status_id=$2;",
                            szStatusColName[selector]),
                        {qdal::Text(text, "data"), device_status_id});
                },
                qdal::FailedBegin::ThenRollback);
        });
    });
}

int DB_Status::GetStatusDump(int device_status_id, DAL_DEV_STATUS_DUMP_CON selector, unsigned char* buffer,
    unsigned long buffer_size, unsigned long* length)
{
    return qdal::Operation("DB_Status::GetStatusDump", [&]() -> int {
        // The same checks as in DALRestoreNulStrCode, made here first so that a bad argument is
        // refused before the row is read.
        if (length == nullptr)
            return qdal::FailParam("length", "is null");
        if (buffer == nullptr && buffer_size != 0)
            return qdal::FailParam("buffer", "is null while buffer_size is not 0");
        if (!IsDumpColumn(selector))
            return RefuseDumpColumn(selector);
        return qdal::OnMain([&](CDALSession& s) -> int {
            int const result = qdal::Select(s,
                qdal::Format("SELECT %s FROM device_status WHERE device_status_id=$1;", szStatusColName[selector]),
                {device_status_id});
            // buffer and *length are changed only by the decoder, so a missing row or a failed
            // read leaves both as they were.
            if (result != DAL_OK)
                return result;
            // An SQL NULL reads as the empty text: a dump of no bytes.
            std::string text(s.GetCharValue(0, 0), static_cast<size_t>(s.GetLength(0, 0)));
            return DALRestoreNulStrCode(std::move(text), buffer, buffer_size, length);
        });
    });
}
