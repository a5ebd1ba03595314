/*
 * Reads and changes the rows of the disk table, each found by its publish_job_id and seq_no. The
 * list reads share one path: DiskStatement puts the select list before a FROM clause, SelectDisks
 * runs it, and AddDiskRow turns each row into an entry of the caller's list through ReadDisk.
 * Single discs travel in an ST_DISK_INFO, whose two key fields pick the row. The take-out count
 * and the distribution count also use publish_job, the first to raise its counters and the second
 * to pick a publisher's jobs.
 */
#include "quellor_dal/DB_Disk.h"
#include "quellor_dal/DB_Pages.h"

#include <string>

#include "internal/ArgumentError.h"
#include "internal/Frame.h"
#include "internal/Record.h"

// A stored number that matches none of the four states becomes DAL_DISK_STATUS_NONE, so a reader
// need not handle unnamed values.
DAL_DISK_STATUS DALConvDiskStatus(int value)
{
    switch (value) {
        case DAL_DISK_STATUS_STATE1:
        case DAL_DISK_STATUS_STATE2:
        case DAL_DISK_STATUS_STATE3:
        case DAL_DISK_STATUS_STATE4: return static_cast<DAL_DISK_STATUS>(value);
        default: return DAL_DISK_STATUS_NONE;
    }
}

// The same rule for places. The statements below write places as bare numbers (1 and 2 for the
// stacker conditions, 6 in GetPrinterTrayDisk), so a change to the enumeration's values would not
// reach them.
DAL_DISK_POS1 DALConvDiskPos(int value)
{
    switch (value) {
        case DAL_DISK_POS1_STACKER1:
        case DAL_DISK_POS1_STACKER2:
        case DAL_DISK_POS1_PLACE3:
        case DAL_DISK_POS1_PLACE4:
        case DAL_DISK_POS1_PLACE5:
        case DAL_DISK_POS1_PRINTER_TRAY: return static_cast<DAL_DISK_POS1>(value);
        default: return DAL_DISK_POS1_NONE;
    }
}

namespace {

// A selector the disc lists do not take: the report names those they take.
int RefuseDiskListCondition(int value)
{
    // The text is written by hand: a selector added to the switches of GetList and GetListPage has
    // to be added here too.
    return qdal::FailNotOneOf("con", value, "the disc list's selectors",
        "DAL_DISK_CON_ALL (0), DAL_DISK_CON_STACKER (1)");
}

// "SELECT <disk's columns> <rest>", ReadDisk's select list.
std::string DiskStatement(char const* rest) { return qdal::SelectStatement(qdal::columns::kDisk, rest); }

std::string const& SelectStackers()
{
    // Built on the first call and kept until the program ends, so GetList may hold the address of
    // the returned reference.
    static std::string const statement = DiskStatement("FROM disk WHERE pos_1=1 OR pos_1=2;");
    return statement;
}

// One row of a DiskStatement, its columns in kDisk's order.
ST_DISK_INFO ReadDisk(CDALSession& session, int row)
{
    // The record is filled by position, so kDisk, these column numbers and the member order of
    // ST_DISK_INFO must change together.
    return ST_DISK_INFO{session.GetIntValue(row, 0), session.GetIntValue(row, 1),
        DALConvDiskStatus(session.GetIntValue(row, 2)), DALConvDiskPos(session.GetIntValue(row, 3)),
        session.GetIntValue(row, 4)};
}

// Appends one such row to the list.
bool AddDiskRow(CDALSession& session, CQlrListDisk& list, int row)
{
    ST_DISK_INFO const disc = ReadDisk(session, row);
    return list.Add(disc.publish_job_id, disc.seq_no, disc.disk_status, disc.pos_1, disc.pos_2);
}

// Runs a DiskStatement and reads its rows into a list
// that is already empty; on any failure the list is left empty (FillList
// empties it when an append fails).
int SelectDisks(CDALSession& session, std::string const& statement, qdal::Args values, CQlrListDisk& list)
{
    int const result = qdal::Select(session, statement, values);
    // Returning here does not touch the list, which is why it has to arrive empty.
    if (result != DAL_OK)
        return result;
    return qdal::FillList(session, list, [&](int row) { return AddDiskRow(session, list, row); });
}

// A disc list operation: the caller's list emptied, then filled from
// `statement` on a session of its own.
int ListDisks(std::string const& statement, qdal::Args values, CQlrListDisk& list)
{
    // Emptied before the session is asked for, so a failure to get one also leaves no old entries
    // with the caller.
    list.RemoveAll();
    return qdal::OnMain([&](CDALSession& s) -> int { return SelectDisks(s, statement, values, list); });
}

} // namespace

int DB_Disk::Create(int publish_job_id, ST_DISK_INFO& info)
{
    return qdal::OperationOnMain("DB_Disk::Create", [&](CDALSession& s) -> int {
        // The number is one above the job's highest, and COALESCE gives 1 for a job without discs.
        // With discs 1, 2 and 5 the next is 6; once 5 is deleted, the next is 3.
        int result = qdal::Run(s,
            "INSERT INTO disk(publish_job_id, seq_no) VALUES($1, (SELECT COALESCE(max(seq_no)+1, 1) "
            "FROM disk WHERE publish_job_id=$1)) RETURNING seq_no;",
            {publish_job_id});
        if (result != DAL_OK)
            return result;
        if (s.GetRowCount() < 1)
            return qdal::Fail(DAL_ERR_SQL, "the new disc's number was not returned");
        // Reached only when the row exists, so on a failure the caller's record keeps its old
        // content. The status and places are set here and not read back, since the insert names
        // only the key columns.
        info.publish_job_id = publish_job_id;
        info.seq_no = s.GetIntValue(0, 0);
        info.disk_status = DAL_DISK_STATUS_NONE;
        info.pos_1 = DAL_DISK_POS1_NONE;
        info.pos_2 = 0;
        return DAL_OK;
    });
}

int DB_Disk::Get(ST_DISK_INFO& info)
{
    return qdal::OperationOnMain("DB_Disk::Get", [&](CDALSession& s) -> int {
        // The key fields of info select the row and are left alone; the other three are written
        // only on DAL_OK.
        int const result =
            qdal::Select(s, "SELECT disk_status, pos_1, pos_2 FROM disk WHERE publish_job_id=$1 AND seq_no=$2;",
                {info.publish_job_id, info.seq_no});
        if (result == DAL_OK) {
            info.disk_status = DALConvDiskStatus(s.GetIntValue(0, 0));
            info.pos_1 = DALConvDiskPos(s.GetIntValue(0, 1));
            info.pos_2 = s.GetIntValue(0, 2);
        }
        return result;
    });
}

int DB_Disk::Set(ST_DISK_INFO& info)
{
    // The status and place are stored as plain numbers without a check. One that DALConvDiskStatus
    // or DALConvDiskPos does not know comes back as NONE when the row is read.
    return qdal::Operation("DB_Disk::Set", [&]() -> int {
        return qdal::ChangeOnMain(
            "UPDATE disk SET disk_status=$1, pos_1=$2, pos_2=$3 WHERE publish_job_id=$4 AND seq_no=$5;",
            {static_cast<int>(info.disk_status), static_cast<int>(info.pos_1), info.pos_2, info.publish_job_id,
                info.seq_no});
    });
}

int DB_Disk::Delete(ST_DISK_INFO& info)
{
    // Only the two key fields of info matter here.
    return qdal::Operation("DB_Disk::Delete", [&]() -> int {
        return qdal::ChangeOnMain("DELETE FROM disk WHERE publish_job_id=$1 AND seq_no=$2;",
            {info.publish_job_id, info.seq_no});
    });
}

int DB_Disk::GetPrinterTrayDisk(ST_DISK_INFO& info)
{
    return qdal::Operation("DB_Disk::GetPrinterTrayDisk", [&]() -> int {
        // Initialised first, so any result other than DAL_OK leaves a blank record and not the
        // caller's earlier disc.
        CQlrListDisk::InitDiskInfo(&info);
        return qdal::OnMain([&](CDALSession& s) -> int {
            static std::string const statement = DiskStatement("FROM disk WHERE pos_1=6;");
            int const result = qdal::Select(s, statement);
            // Only the first row is taken. The statement has no ORDER BY, so with several discs in
            // that place the database decides which one is reported.
            if (result == DAL_OK)
                info = ReadDisk(s, 0);
            return result;
        });
    });
}

int DB_Disk::DeleteStackerDisk()
{
    return qdal::Operation("DB_Disk::DeleteStackerDisk",
        [&]() -> int { return qdal::ChangeOnMain("DELETE FROM disk WHERE pos_1=1 OR pos_1=2;", {}); });
}

int DB_Disk::DeleteAll()
{
    return qdal::Operation("DB_Disk::DeleteAll", [&]() -> int { return qdal::ChangeOnMain("DELETE FROM disk;", {}); });
}

int DB_Disk::GetList(CQlrListDisk& list, DAL_DISK_CON con)
{
    return qdal::Operation("DB_Disk::GetList", [&]() -> int {
        list.RemoveAll();
        return qdal::OnMain([&](CDALSession& s) -> int {
            // Checked on the open session.
            static std::string const all = DiskStatement("FROM disk;");
            // Both candidates are static strings, so the pointer stays valid after the switch. A
            // refused selector returns from inside it, with the list already emptied.
            std::string const* statement = nullptr;
            switch (con) {
                case DAL_DISK_CON_ALL: statement = &all; break;
                case DAL_DISK_CON_STACKER: statement = &SelectStackers(); break;
                default: return RefuseDiskListCondition(con);
            }
            return SelectDisks(s, *statement, {}, list);
        });
    });
}

int DB_Disk::GetListPage(CQlrListDisk& list, DAL_DISK_CON con, int after_publish_job_id, int after_seq_no, int max_rows)
{
    return qdal::Operation("DB_Disk::GetListPage", [&]() -> int {
        list.RemoveAll();
        // A LIMIT of 0 would give no rows and look like the end of the list.
        if (max_rows < 1)
            return qdal::FailParam("max_rows", "is below 1");
        return qdal::OnMain([&](CDALSession& s) -> int {
            // The lists' conditions, the page in the key's order (the primary
            // key's index, or the places' index for the stackers).
            char const* where = nullptr;
            switch (con) {
                case DAL_DISK_CON_ALL: where = ""; break;
                case DAL_DISK_CON_STACKER: where = "(pos_1=1 OR pos_1=2) AND "; break;
                default: return RefuseDiskListCondition(con);
            }
            // The pair is compared as a whole: after (7, 2) come (7, 3) and (8, 1), but not (7, 2)
            // itself. A caller passes the key of the last entry it received, or for the first page
            // a pair below every stored key. As no offset is counted, rows deleted between calls
            // do not shift the next page.
            std::string const statement = DiskStatement((std::string("FROM disk WHERE ") + where +
                "(publish_job_id, seq_no) > ($1::integer, $2::integer) ORDER BY publish_job_id, seq_no "
                "LIMIT $3::integer;")
                                                            .c_str());
            int const result = qdal::Select(s, statement, {after_publish_job_id, after_seq_no, max_rows});
            if (result != DAL_OK)
                return result;
            return qdal::FillList(s, list, [&](int row) { return AddDiskRow(s, list, row); });
        });
    });
}

int DB_Disk::GetStacker2DiskInfo(CQlrListDisk& list)
{
    return qdal::Operation("DB_Disk::GetStacker2DiskInfo", [&]() -> int {
        // Highest slot first, so the entry at the top of stacker 2 leads the list.
        static std::string const statement = DiskStatement("FROM disk WHERE pos_1=2 ORDER BY pos_2 DESC;");
        return ListDisks(statement, {}, list);
    });
}

int DB_Disk::GetList(int publisher_id, CQlrListDisk& list)
{
    return qdal::Operation("DB_Disk::GetList", [&]() -> int {
        // Discs in stacker 2 whose job belongs to the publisher and has status 6, the same
        // condition GetDistributeCount uses for its lowest slot.
        static std::string const statement =
            DiskStatement("FROM disk WHERE pos_1=2 AND publish_job_id IN(SELECT publish_job_id "
                          "FROM publish_job WHERE publisher_id=$1 AND publish_status=6) ORDER BY pos_2 DESC;");
        return ListDisks(statement, {publisher_id}, list);
    });
}

int DB_Disk::GetListWaitForTakeOut(CQlrListDisk& list)
{
    return qdal::Operation("DB_Disk::GetListWaitForTakeOut", [&]() -> int {
        // There is no condition on the place, so discs from different places are mixed in one
        // order of pos_2.
        static std::string const statement =
            DiskStatement("FROM disk WHERE publish_job_id IN(SELECT publish_job_id FROM publish_job "
                          "WHERE publish_status=6) ORDER BY pos_2 DESC;");
        return ListDisks(statement, {}, list);
    });
}

int DB_Disk::TakeOutStackerDisk()
{
    return qdal::Operation("DB_Disk::TakeOutStackerDisk", [&]() -> int {
        CQlrListDisk discs; // the working list frees its records
        return qdal::OnMain([&](CDALSession& s) -> int {
            // The discs are copied into a list first, because the updates run on the same session
            // that holds the rows. A job with three discs in the stackers is raised three times.
            // The disk rows stay as they are, so a second call counts them again.
            int result = SelectDisks(s, SelectStackers(), {}, discs);
            // One increment per disc, each its own statement; no transaction, so
            // the increments before a failing one stay.
            for (int i = 0; result == DAL_OK && i < discs.GetCount(); ++i) {
                result = qdal::Run(s,
                    "UPDATE publish_job SET update_time=now(), publish_out_count=publish_out_count+1 "
                    "WHERE publish_job_id=$1",
                    {discs.Get(i)->publish_job_id});
            }
            return result;
        });
    });
}

int DB_Disk::GetDistributeCount(int publisher_id, int& top, unsigned long& count)
{
    return qdal::OperationOnMain("DB_Disk::GetDistributeCount", [&](CDALSession& s) -> int {
        // The top is taken over all publishers' discs in stacker 2. It is handed to the caller
        // even if the second query then finds nothing for this publisher.
        int result = qdal::Select(s, "SELECT MAX(pos_2) FROM disk WHERE pos_1=2;");
        if (result != DAL_OK)
            return result;
        top = s.GetIntValue(0, 0); // NULL (stacker 2 empty) reads as 0

        result = qdal::Select(s,
            "SELECT MIN(pos_2) FROM disk WHERE pos_1=2 AND publish_job_id IN(SELECT publish_job_id "
            "FROM publish_job WHERE publisher_id=$1 AND publish_status=6);",
            {publisher_id});
        if (result != DAL_OK)
            return result;
        // MIN gives a single NULL row when no disc matches, and that reads as 0. Otherwise the
        // span counts both ends and includes other publishers' discs lying between: a lowest slot
        // of 7 under a top of 10 gives 4.
        int const lowest = s.GetIntValue(0, 0);
        if (lowest == 0)
            return DAL_NO_DATA;
        // In 64 bits: the difference of two int slots may not fit an int.
        count = static_cast<unsigned long>(static_cast<long long>(top) - lowest + 1);
        return DAL_OK;
    });
}
