#include "quellor_dal/DB_Disk.h"

#include "internal/Frame.h"

DAL_DISK_STATUS DALConvDiskStatus(int value)
{
    switch (value) {
    case DAL_DISK_STATUS_STATE1:
    case DAL_DISK_STATUS_STATE2:
    case DAL_DISK_STATUS_STATE3:
    case DAL_DISK_STATUS_STATE4:
        return static_cast<DAL_DISK_STATUS>(value);
    default:
        return DAL_DISK_STATUS_NONE;
    }
}

DAL_DISK_POS1 DALConvDiskPos(int value)
{
    switch (value) {
    case DAL_DISK_POS1_STACKER1:
    case DAL_DISK_POS1_STACKER2:
    case DAL_DISK_POS1_PLACE3:
    case DAL_DISK_POS1_PLACE4:
    case DAL_DISK_POS1_PLACE5:
    case DAL_DISK_POS1_PRINTER_TRAY:
        return static_cast<DAL_DISK_POS1>(value);
    default:
        return DAL_DISK_POS1_NONE;
    }
}

namespace {

char const kSelectStackers[] = "SELECT * FROM disk WHERE pos_1=1 OR pos_1=2;";

// Appends one "SELECT * FROM disk" row (columns by position) to the list.
bool AddDiskRow(CDALSession& session, CQlrListDisk& list, int row)
{
    return list.Add(session.GetIntValue(row, 0), session.GetIntValue(row, 1),
                    DALConvDiskStatus(session.GetIntValue(row, 2)), DALConvDiskPos(session.GetIntValue(row, 3)),
                    session.GetIntValue(row, 4));
}

// Runs a "SELECT * FROM disk ..." statement and reads its rows into a list
// that is already empty.
int SelectDisks(CDALSession& session, std::string const& statement, CQlrListDisk& list)
{
    int rows = 0;
    int result = qdal::Select(session, statement, rows);
    if (result != DAL_OK)
        return result;
    return qdal::FillList(session, list, [&](int row) { return AddDiskRow(session, list, row); });
}

// The frame of the list operations: empty the list, open, select, fill.
int GetDiskList(std::string const& statement, CQlrListDisk& list)
{
    list.RemoveAll();
    CDALSession session;
    if (!qdal::OpenMain(session))
        return DAL_ERR_CONNECT;
    int result = SelectDisks(session, statement, list);
    if (result != DAL_OK)
        list.RemoveAll();
    return result;
}

// The frame of the statements that change rows and read nothing.
int RunChange(int (*run)(CDALSession&, std::string const&), std::string const& statement)
{
    CDALSession session;
    if (!qdal::OpenMain(session))
        return DAL_ERR_CONNECT;
    return run(session, statement);
}

} // namespace

int DB_Disk::Create(int publish_job_id, ST_DISK_INFO& info)
{
    CDALSession session;
    if (!qdal::OpenMain(session))
        return DAL_ERR_CONNECT;
    int result = qdal::Insert(session,
        qdal::Format("INSERT INTO disk(publish_job_id, seq_no) VALUES(%d, (SELECT COALESCE(max(seq_no)+1, 1) "
                     "FROM disk WHERE publish_job_id=%d)) RETURNING seq_no;",
                     publish_job_id, publish_job_id));
    if (result != DAL_OK)
        return result;
    if (session.GetRowCount() < 1)
        return DAL_ERR_SQL;
    info.publish_job_id = publish_job_id;
    info.seq_no = session.GetIntValue(0, 0);
    info.disk_status = DAL_DISK_STATUS_NONE;
    info.pos_1 = DAL_DISK_POS1_NONE;
    info.pos_2 = 0;
    return DAL_OK;
}

int DB_Disk::Get(ST_DISK_INFO& info)
{
    CDALSession session;
    if (!qdal::OpenMain(session))
        return DAL_ERR_CONNECT;
    int rows = 0;
    int result = qdal::Select(session,
        qdal::Format("SELECT disk_status, pos_1, pos_2 FROM disk WHERE publish_job_id=%d AND seq_no=%d;",
                     info.publish_job_id, info.seq_no),
        rows);
    if (result == DAL_OK) {
        info.disk_status = DALConvDiskStatus(session.GetIntValue(0, 0));
        info.pos_1 = DALConvDiskPos(session.GetIntValue(0, 1));
        info.pos_2 = session.GetIntValue(0, 2);
    }
    return result;
}

int DB_Disk::Set(ST_DISK_INFO& info)
{
    // Formatted to its full length: five eleven-character integers fit.
    return RunChange(qdal::Update,
        qdal::Format("UPDATE disk SET disk_status=%d, pos_1=%d, pos_2=%d WHERE publish_job_id=%d AND seq_no=%d;",
                     static_cast<int>(info.disk_status), static_cast<int>(info.pos_1), info.pos_2,
                     info.publish_job_id, info.seq_no));
}

int DB_Disk::Delete(ST_DISK_INFO& info)
{
    return RunChange(qdal::Delete,
        qdal::Format("DELETE FROM disk WHERE publish_job_id=%d AND seq_no=%d;", info.publish_job_id, info.seq_no));
}

int DB_Disk::GetPrinterTrayDisk(ST_DISK_INFO& info)
{
    CQlrListDisk::InitDiskInfo(&info);
    CDALSession session;
    if (!qdal::OpenMain(session))
        return DAL_ERR_CONNECT;
    int rows = 0;
    int result = qdal::Select(session, "SELECT * FROM disk WHERE pos_1=6;", rows);
    if (result == DAL_OK) {
        info.publish_job_id = session.GetIntValue(0, 0);
        info.seq_no = session.GetIntValue(0, 1);
        info.disk_status = DALConvDiskStatus(session.GetIntValue(0, 2));
        info.pos_1 = DALConvDiskPos(session.GetIntValue(0, 3));
        info.pos_2 = session.GetIntValue(0, 4);
    }
    return result;
}

int DB_Disk::DeleteStackerDisk() { return RunChange(qdal::Delete, "DELETE FROM disk WHERE pos_1=1 OR pos_1=2;"); }

int DB_Disk::DeleteAll() { return RunChange(qdal::Delete, "DELETE FROM disk;"); }

int DB_Disk::GetList(CQlrListDisk& list, DAL_DISK_CON con)
{
    list.RemoveAll();
    CDALSession session;
    if (!qdal::OpenMain(session))
        return DAL_ERR_CONNECT;
    char const* statement = nullptr;
    switch (con) {
    case DAL_DISK_CON_ALL:
        statement = "SELECT * FROM disk;";
        break;
    case DAL_DISK_CON_STACKER:
        statement = kSelectStackers;
        break;
    default:
        return DAL_ERR_PARAM;
    }
    int result = SelectDisks(session, statement, list);
    if (result != DAL_OK)
        list.RemoveAll();
    return result;
}

int DB_Disk::GetStacker2DiskInfo(CQlrListDisk& list)
{
    return GetDiskList("SELECT * FROM disk WHERE pos_1=2 ORDER BY pos_2 DESC;", list);
}

int DB_Disk::GetList(int publisher_id, CQlrListDisk& list)
{
    return GetDiskList(
        qdal::Format("SELECT * FROM disk WHERE pos_1=2 AND publish_job_id IN(SELECT publish_job_id FROM publish_job "
                     "WHERE publisher_id=%d AND publish_status=6) ORDER BY pos_2 DESC;",
                     publisher_id),
        list);
}

int DB_Disk::GetListWaitForTakeOut(CQlrListDisk& list)
{
    return GetDiskList("SELECT * FROM disk WHERE publish_job_id IN(SELECT publish_job_id FROM publish_job "
                       "WHERE publish_status=6) ORDER BY pos_2 DESC;",
                       list);
}

int DB_Disk::TakeOutStackerDisk()
{
    CQlrListDisk discs;
    CDALSession session;
    if (!qdal::OpenMain(session))
        return DAL_ERR_CONNECT;
    int result = SelectDisks(session, kSelectStackers, discs);
    // One increment per disc, each its own statement; no transaction, so the
    // increments before a failing one stay.
    for (int i = 0; result == DAL_OK && i < discs.GetCount(); ++i) {
        result = qdal::Update(session,
            qdal::Format("UPDATE publish_job SET update_time=now(), %s=%s+1 WHERE publish_job_id=%d",
                         "publish_out_count", "publish_out_count", discs.Get(i)->publish_job_id));
    }
    return result;   // the working list frees its records
}

int DB_Disk::GetDistributeCount(int publisher_id, int& top, unsigned long& count)
{
    CDALSession session;
    if (!qdal::OpenMain(session))
        return DAL_ERR_CONNECT;
    int rows = 0;
    int result = qdal::Select(session, "SELECT MAX(pos_2) FROM disk WHERE pos_1=2;", rows);
    if (result != DAL_OK)
        return result;
    top = session.GetIntValue(0, 0);   // NULL (stacker 2 empty) reads as 0

    result = qdal::Select(session,
        qdal::Format("SELECT MIN(pos_2) FROM disk WHERE pos_1=2 AND publish_job_id IN(SELECT publish_job_id FROM "
                     "publish_job WHERE publisher_id=%d AND publish_status=6);",
                     publisher_id),
        rows);
    if (result != DAL_OK)
        return result;
    int const lowest = session.GetIntValue(0, 0);
    if (lowest == 0)
        return DAL_NO_DATA;
    // In 64 bits: the difference of two int slots may not fit an int.
    count = static_cast<unsigned long>(static_cast<long long>(top) - lowest + 1);
    return DAL_OK;
}
