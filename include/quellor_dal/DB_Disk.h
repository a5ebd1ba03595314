#ifndef QUELLOR_DAL_DB_DISK_H
#define QUELLOR_DAL_DB_DISK_H

#include "DALExport.h"
#include "DALResult.h"
#include "QlrListDisk.h"

// Which discs DB_Disk::GetList(CQlrListDisk&, DAL_DISK_CON) lists. Any other
// number (the underlying type is int) is refused with DAL_ERR_PARAM.
enum DAL_DISK_CON : int {
    DAL_DISK_CON_ALL = 0,    // every disc
    DAL_DISK_CON_STACKER = 1 // the discs in stacker 1 or 2
};

// The discs inside the robot. Every operation runs on its own connection to
// the main database and returns a DAL_RESULT.
namespace DB_Disk {

// Records a new disc of the job: seq_no is one more than the job's highest,
// or 1, computed by the insert itself. On DAL_OK `info` holds the job id, the
// new seq_no and zeros; otherwise it is untouched.
// The table's unique key on (publish_job_id, seq_no) keeps numbers distinct:
// when two calls for one job run at once and compute the same number, one of
// them fails with DAL_ERR_SQL and records nothing; the caller may retry it.
QDAL_API int Create(int publish_job_id, ST_DISK_INFO& info);

// Reads disk_status, pos_1 and pos_2 of the disc (publish_job_id, seq_no);
// they are written only on DAL_OK. DAL_NO_DATA when there is no such disc.
QDAL_API int Get(ST_DISK_INFO& info);
// Stores disk_status, pos_1 and pos_2 as the integers the record holds.
QDAL_API int Set(ST_DISK_INFO& info);
// Removes the disc.
QDAL_API int Delete(ST_DISK_INFO& info);

// Reads the disc on the printer tray (the first the database gives). The
// record is zeroed first, so it is all zeros after any result but DAL_OK.
QDAL_API int GetPrinterTrayDisk(ST_DISK_INFO& info);

// Removes the records of the discs in the two stackers.
QDAL_API int DeleteStackerDisk();
// Removes every disc record.
QDAL_API int DeleteAll();

// The list operations empty the list first. DAL_NO_DATA with an empty list
// when nothing matches; the list is also empty after every failure.
//
// All discs or the discs in the stackers; DAL_ERR_PARAM for another selector.
QDAL_API int GetList(CQlrListDisk& list, DAL_DISK_CON con);
// The discs in stacker 2, highest slot first.
QDAL_API int GetStacker2DiskInfo(CQlrListDisk& list);
// The discs in stacker 2 of the publisher's jobs that wait for take-out,
// highest slot first.
QDAL_API int GetList(int publisher_id, CQlrListDisk& list);
// The discs of every job that waits for take-out, in any place, highest slot
// first.
QDAL_API int GetListWaitForTakeOut(CQlrListDisk& list);

// Raises publish_out_count of its job once for every disc in the stackers.
// Stops at the first update that fails or finds no job (DAL_NO_DATA); the
// increments made before it stay. The disc rows are kept.
QDAL_API int TakeOutStackerDisk();

// top = the highest slot in stacker 2 (0 when empty), written whenever the
// first query succeeds. count = top - the lowest slot of the publisher's
// waiting discs in stacker 2 + 1, written only on DAL_OK; DAL_NO_DATA when
// that lowest slot is 0 (no such disc).
QDAL_API int GetDistributeCount(int publisher_id, int& top, unsigned long& count);

} // namespace DB_Disk

#endif
