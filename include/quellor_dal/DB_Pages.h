#ifndef QUELLOR_DAL_DB_PAGES_H
#define QUELLOR_DAL_DB_PAGES_H

/**
 * @file
 * Lists in pages: the lists that can hold every job, disc or user, read a
 * part at a time.
 *
 * Each paged form reads at most `max_rows` rows of its list that follow a
 * given row, in the list's own order, so that a caller walks a list of any
 * length in pages of the same cost: pass 0 for the first page, then the id
 * of the last row of each page, until a page returns DAL_NO_DATA (or fewer
 * rows than asked for). Every statement reads through an index and stops
 * after the page's rows; the values reach the server as bound parameters.
 *
 * A walk is no snapshot. A row inserted during the walk is seen when it
 * sorts after the page being read (a new job comes last in an id order, and
 * first, so not in this walk, in a newest-first order); a row removed before
 * its page is read is not seen; no row that stays in the list unchanged is
 * seen twice or missed. A row whose ordering column changes during the walk
 * (a job's status or times) may be seen twice or not at all.
 *
 * The event log's page is DB_Log::GetList (DB_Log.h): the rows after a
 * log_id, at most max_rows.
 *
 * Thread safety: any number of threads may call these at once, each with a
 * list of its own; each call runs on a session of its own.
 *
 *     CIdList page;
 *     int after = 0;
 *     while (DB_Job::GetListPage(page, DAL_JOB_CON_HISTORY, after, 500) == DAL_OK) {
 *         for (int i = 0; i < page.GetCount(); ++i)
 *             Show(page.Get(i));
 *         after = page.Get(page.GetCount() - 1);
 *     }
 */

#include "DALExport.h"
#include "DALResult.h"
#include "DB_Disk.h"
#include "DB_JobLists.h"
#include "DB_User.h"
#include "IdList.h"
#include "QlrListDisk.h"
#include "QlrListJob.h"

namespace DB_Job {

/**
 * A page of DB_Job::GetList: the ids of at most `max_rows` jobs that
 * `condition` selects and that follow the job `after_publish_job_id` in the
 * list's order.
 *
 * The order is the list's own (DB_JobLists.h), ties broken by
 * publish_job_id in the same direction; the lists that have no order of
 * their own (RECEIVING_STALE, OPERATION1 to 4, ACTIVE8_NO_DISC,
 * REPUBLISH_PENDING) come by publish_job_id. In a list ordered by a time, the
 * jobs without that time come last in an ascending order (QUEUED,
 * QUEUED_UNREGISTERED, REPUBLISHABLE) and first in a descending one
 * (HISTORY, WAIT_FOR_TAKEOUT_LATEST), as in the whole list.
 *
 * Cost: a page reads its rows through an index, whatever the length of the
 * history. REPUBLISHABLE reads the set of republishable jobs that the schema
 * keeps (job_republishable, schema version 4), whose index is in the list's
 * order; on a database of an older version that table is missing and the
 * list fails with DAL_ERR_SQL until `quellorctl migrate` has run.
 *
 * @param list                  out: emptied first, then the page's ids in order.
 * @param condition             in: any selector GetList takes (every value but
 *                              DAL_JOB_CON_BUSY).
 * @param after_publish_job_id  in: 0 (or less) for the first page; else the
 *                              last id of the previous page. For a list ordered
 *                              by id the job need not exist any more (nor be in
 *                              the list); for a list ordered by a time the page
 *                              starts at that job's time as the table holds it
 *                              now, so the job must still exist.
 * @param max_rows              in: the most ids to read, 1 or more.
 * @return DAL_OK with one id or more in `list`;
 *         DAL_NO_DATA when no job follows (`list` empty: the walk is done);
 *         DAL_ERR_PARAM when `max_rows` is below 1, `condition` is not a
 *         selector of GetList, or (lists ordered by a time) no job has the id
 *         `after_publish_job_id` (`list` empty);
 *         DAL_ERR_CONNECT when no connection could be had;
 *         DAL_ERR_SQL when a statement failed;
 *         DAL_ERR_MEMORY when an id could not be appended (`list` empty).
 *         Every result but DAL_OK and DAL_NO_DATA leaves a failure report.
 */
QDAL_API int GetListPage(CIdList& list, DAL_JOB_CON condition, int after_publish_job_id, int max_rows);

/**
 * A page of DB_Job::GetDetailList: one element for each of at most
 * `max_rows` jobs that `condition` selects and that follow the job
 * `after_publish_job_id`, in the list's order (ties by publish_job_id), read
 * from view_job_detail as GetDetailList reads them.
 *
 * Like GetDetailList it appends to `list` without emptying it first; call
 * RemoveAll() before each page to hold only that page.
 *
 * @param list                  in/out: the page's elements are appended; the
 *                              list owns them.
 * @param condition             in: DAL_JOB_CON_ALL, WAIT_FOR_TAKEOUT, HISTORY,
 *                              WAIT_FOR_TAKEOUT_LATEST or BUSY.
 * @param after_publish_job_id  in: 0 (or less) for the first page; else the
 *                              publish_job_id of the last element of the previous
 *                              page (as for GetListPage).
 * @param max_rows              in: the most elements to read, 1 or more.
 * @return DAL_OK with one element or more appended;
 *         DAL_NO_DATA when no job follows;
 *         DAL_ERR_PARAM when `max_rows` is below 1, `condition` is not one of
 *         the five, or (lists ordered by a time) no job has the id
 *         `after_publish_job_id`;
 *         DAL_ERR_CONNECT, DAL_ERR_SQL as GetDetailList;
 *         DAL_ERR_MEMORY when an element could not be made.
 *         On every result but DAL_OK nothing is appended.
 */
QDAL_API int GetDetailListPage(CQlrListJob& list, DAL_JOB_CON condition, int after_publish_job_id, int max_rows);

} // namespace DB_Job

namespace DB_Disk {

/**
 * A page of DB_Disk::GetList(CQlrListDisk&, DAL_DISK_CON): at most
 * `max_rows` discs of the list that follow the disc (after_publish_job_id,
 * after_seq_no), by publish_job_id and then seq_no (the whole list has no
 * order of its own).
 *
 * @param list                  out: emptied first, then the page's discs.
 * @param con                   in: DAL_DISK_CON_ALL or DAL_DISK_CON_STACKER.
 * @param after_publish_job_id  in: with after_seq_no, the key of the last disc of
 *                              the previous page; 0 and 0 for the first page. The
 *                              disc need not exist any more.
 * @param after_seq_no          in: see after_publish_job_id.
 * @param max_rows              in: the most discs to read, 1 or more.
 * @return DAL_OK with one disc or more in `list`;
 *         DAL_NO_DATA when no disc follows (`list` empty);
 *         DAL_ERR_PARAM when `max_rows` is below 1 or `con` is not a selector
 *         (`list` empty);
 *         DAL_ERR_CONNECT, DAL_ERR_SQL, DAL_ERR_MEMORY (`list` empty).
 */
QDAL_API int GetListPage(CQlrListDisk& list, DAL_DISK_CON con, int after_publish_job_id, int after_seq_no,
    int max_rows);

} // namespace DB_Disk

namespace DB_User {

/**
 * A page of DB_User::GetList: the ids of at most `max_rows` users of the
 * list whose user_id is larger than `after_user_id`, by user_id.
 *
 * @param list           out: emptied first, then the page's ids in order.
 * @param condition      in: a DAL_USER_CON selector.
 * @param after_user_id  in: 0 for the first page, else the last id of the
 *                       previous page (the user need not exist any more).
 * @param max_rows       in: the most ids to read, 1 or more.
 * @return DAL_OK with one id or more in `list`;
 *         DAL_NO_DATA when no user follows (`list` empty);
 *         DAL_ERR_PARAM when `max_rows` is below 1 or `condition` is not a
 *         selector (`list` empty);
 *         DAL_ERR_CONNECT, DAL_ERR_SQL, DAL_ERR_MEMORY (`list` empty).
 */
QDAL_API int GetListPage(CIdList& list, DAL_USER_CON condition, int after_user_id, int max_rows);

} // namespace DB_User

#endif
