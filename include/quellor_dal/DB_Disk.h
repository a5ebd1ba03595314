/**
 * @file
 * The discs inside the robot (table disk).
 */
#ifndef QUELLOR_DAL_DB_DISK_H
#define QUELLOR_DAL_DB_DISK_H

#include "DALExport.h"
#include "DALResult.h"
#include "QlrListDisk.h"

/**
 * Which discs DB_Disk::GetList(CQlrListDisk&, DAL_DISK_CON) lists. Any other
 * number (the underlying type is int) is refused with DAL_ERR_PARAM.
 */
enum DAL_DISK_CON : int {
    DAL_DISK_CON_ALL = 0,    ///< every disc
    DAL_DISK_CON_STACKER = 1 ///< the discs in stacker 1 or 2
};

/**
 * The discs inside the robot. Every operation runs on its own connection to
 * the main database and returns a DAL_RESULT.
 */
namespace DB_Disk {

/**
 * Records a new disc of the job: seq_no is one more than the job's highest,
 * or 1, computed by the insert itself.
 *
 * The table's unique key on (publish_job_id, seq_no) keeps numbers distinct:
 * when two calls for one job run at once and compute the same number, one of
 * them fails with DAL_ERR_SQL and records nothing; the caller may retry it.
 * @param publish_job_id the job.
 * @param[out] info on DAL_OK the job id, the new seq_no and zeros; otherwise untouched.
 * @retval DAL_OK recorded.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int Create(int publish_job_id, ST_DISK_INFO& info);

/**
 * Reads the place and state of a disc.
 * @param[in,out] info in: publish_job_id and seq_no name the disc; out:
 *        disk_status, pos_1 and pos_2, written only on DAL_OK (numbers
 *        outside the enumerations read as NONE).
 * @retval DAL_OK read.
 * @retval DAL_NO_DATA no such disc.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int Get(ST_DISK_INFO& info);
/**
 * Stores disk_status, pos_1 and pos_2 of a disc as the integers the record holds.
 * @param info the disc (publish_job_id, seq_no) and its values; read only.
 * @retval DAL_OK stored.
 * @retval DAL_NO_DATA no such disc.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int Set(ST_DISK_INFO& info);
/**
 * Removes a disc's record.
 * @param info the disc (publish_job_id, seq_no); read only.
 * @retval DAL_OK removed.
 * @retval DAL_NO_DATA no such disc.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int Delete(ST_DISK_INFO& info);

/**
 * Reads the disc on the printer tray (the first the database gives).
 * @param[out] info zeroed first, so it is all zeros after any result but DAL_OK.
 * @retval DAL_OK read.
 * @retval DAL_NO_DATA no disc on the tray.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetPrinterTrayDisk(ST_DISK_INFO& info);

/**
 * Removes the records of the discs in the two stackers.
 * @retval DAL_OK removed.
 * @retval DAL_NO_DATA there were none.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int DeleteStackerDisk();
/**
 * Removes every disc record.
 * @retval DAL_OK removed.
 * @retval DAL_NO_DATA there were none.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int DeleteAll();

/** @name Lists
 * The list operations empty the list first. DAL_NO_DATA with an empty list
 * when nothing matches; the list is also empty after every failure.
 * @{ */
/**
 * All discs or the discs in the stackers.
 * @param[out] list emptied, then filled with records it owns.
 * @param con the selector.
 * @retval DAL_OK at least one disc. @retval DAL_NO_DATA none.
 * @retval DAL_ERR_PARAM another selector (the report lists the accepted ones).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetList(CQlrListDisk& list, DAL_DISK_CON con);
/**
 * The discs in stacker 2, highest slot first.
 * @param[out] list emptied, then filled with records it owns.
 * @retval DAL_OK at least one disc. @retval DAL_NO_DATA none.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetStacker2DiskInfo(CQlrListDisk& list);
/**
 * The discs in stacker 2 of the publisher's jobs that wait for take-out,
 * highest slot first.
 * @param publisher_id the user.
 * @param[out] list emptied, then filled with records it owns.
 * @retval DAL_OK at least one disc. @retval DAL_NO_DATA none.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetList(int publisher_id, CQlrListDisk& list);
/**
 * The discs of every job that waits for take-out, in any place, highest slot first.
 * @param[out] list emptied, then filled with records it owns.
 * @retval DAL_OK at least one disc. @retval DAL_NO_DATA none.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetListWaitForTakeOut(CQlrListDisk& list);
/** @} */

/**
 * Raises publish_out_count of its job once for every disc in the stackers.
 * Stops at the first update that fails or finds no job; the increments made
 * before it stay (no transaction). The disc rows are kept.
 * @retval DAL_OK every disc was counted.
 * @retval DAL_NO_DATA no disc in the stackers, or a disc's job is gone.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int TakeOutStackerDisk();

/**
 * How many slots of stacker 2 the publisher's waiting discs span.
 * @param publisher_id the user.
 * @param[out] top the highest slot in stacker 2 (0 when empty), written
 *        whenever the first query succeeds.
 * @param[out] count top - the lowest slot of the publisher's waiting discs
 *        in stacker 2 + 1, written only on DAL_OK.
 * @retval DAL_OK both written.
 * @retval DAL_NO_DATA the publisher has no waiting disc in stacker 2 (only `top` written).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetDistributeCount(int publisher_id, int& top, unsigned long& count);

} // namespace DB_Disk

#endif
