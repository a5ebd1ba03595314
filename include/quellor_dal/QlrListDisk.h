/**
 * @file
 * Discs: their states, places, records and lists.
 */
#ifndef QUELLOR_DAL_QLRLISTDISK_H
#define QUELLOR_DAL_QLRLISTDISK_H

#include "DALExport.h"
#include "DALResult.h"
#include "TmpList.h"

/**
 * State of a disc, stored in disk.disk_status. The underlying type is int so
 * that a record may carry any stored number (Set writes it unchanged).
 */
enum DAL_DISK_STATUS : int {
    DAL_DISK_STATUS_NONE = 0,   ///< a newly recorded disc; any other number reads as this
    DAL_DISK_STATUS_STATE1 = 1, ///< as stored
    DAL_DISK_STATUS_STATE2 = 2, ///< as stored
    DAL_DISK_STATUS_STATE3 = 3, ///< as stored
    DAL_DISK_STATUS_STATE4 = 4  ///< as stored
};

/** Place of a disc, stored in disk.pos_1. */
enum DAL_DISK_POS1 : int {
    DAL_DISK_POS1_NONE = 0,        ///< a newly recorded disc; any other number reads as this
    DAL_DISK_POS1_STACKER1 = 1,    ///< stacker 1
    DAL_DISK_POS1_STACKER2 = 2,    ///< stacker 2
    DAL_DISK_POS1_PLACE3 = 3,      ///< as stored
    DAL_DISK_POS1_PLACE4 = 4,      ///< as stored
    DAL_DISK_POS1_PLACE5 = 5,      ///< as stored
    DAL_DISK_POS1_PRINTER_TRAY = 6 ///< the printer tray
};

/** One disc of a publish job, identified by (publish_job_id, seq_no). */
struct ST_DISK_INFO {
    int publish_job_id;          ///< the disc's job
    int seq_no;                  ///< 1, 2, ... within the job
    DAL_DISK_STATUS disk_status; ///< its state
    DAL_DISK_POS1 pos_1;         ///< its place
    int pos_2;                   ///< slot within the place
};

/**
 * A stored number as a disc state.
 * @param value the stored number.
 * @return the state; DAL_DISK_STATUS_NONE for a number outside the defined values.
 * @par Thread safety
 * Any thread; no database is used.
 */
QDAL_API DAL_DISK_STATUS DALConvDiskStatus(int value);
/**
 * A stored number as a disc place.
 * @param value the stored number.
 * @return the place; DAL_DISK_POS1_NONE for a number outside the defined values.
 * @par Thread safety
 * Any thread; no database is used.
 */
QDAL_API DAL_DISK_POS1 DALConvDiskPos(int value);

/**
 * A list of discs that owns its records (heap ST_DISK_INFO, freed when dropped).
 * @objectthreads
 */
class QDAL_API CQlrListDisk : public CTmpList<ST_DISK_INFO*> {
public:
    /** An empty list. */
    CQlrListDisk();
    /** Frees every record. */
    ~CQlrListDisk() override;

    /** Frees every record and empties the list. */
    void RemoveAll() override;

    /**
     * Appends a new record holding the five values.
     * @param publish_job_id the disc's job.
     * @param seq_no its number within the job.
     * @param disk_status its state.
     * @param pos_1 its place.
     * @param pos_2 its slot.
     * @return false (nothing appended) when the record cannot be allocated.
     */
    bool Add(int publish_job_id, int seq_no, DAL_DISK_STATUS disk_status, DAL_DISK_POS1 pos_1, int pos_2);

    /**
     * Sets all five fields to 0.
     * @param info the record; null is ignored.
     */
    static void InitDiskInfo(ST_DISK_INFO* info);
};

#endif
