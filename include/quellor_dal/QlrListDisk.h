#ifndef QUELLOR_DAL_QLRLISTDISK_H
#define QUELLOR_DAL_QLRLISTDISK_H

#include "DALExport.h"
#include "DALResult.h"
#include "TmpList.h"

// State of a disc, stored in disk.disk_status. The underlying type is int so
// that a record may carry any stored number (Set writes it unchanged).
enum DAL_DISK_STATUS : int {
    DAL_DISK_STATUS_NONE = 0, // a newly recorded disc; any other number reads as this
    DAL_DISK_STATUS_STATE1 = 1,
    DAL_DISK_STATUS_STATE2 = 2,
    DAL_DISK_STATUS_STATE3 = 3,
    DAL_DISK_STATUS_STATE4 = 4
};

// Place of a disc, stored in disk.pos_1.
enum DAL_DISK_POS1 : int {
    DAL_DISK_POS1_NONE = 0, // a newly recorded disc; any other number reads as this
    DAL_DISK_POS1_STACKER1 = 1,
    DAL_DISK_POS1_STACKER2 = 2,
    DAL_DISK_POS1_PLACE3 = 3,
    DAL_DISK_POS1_PLACE4 = 4,
    DAL_DISK_POS1_PLACE5 = 5,
    DAL_DISK_POS1_PRINTER_TRAY = 6
};

// One disc of a publish job, identified by (publish_job_id, seq_no).
struct ST_DISK_INFO {
    int publish_job_id;
    int seq_no; // 1, 2, ... within the job
    DAL_DISK_STATUS disk_status;
    DAL_DISK_POS1 pos_1;
    int pos_2; // slot within the place
};

// Stored numbers to enumerators: numbers outside the defined values give NONE.
QDAL_API DAL_DISK_STATUS DALConvDiskStatus(int value);
QDAL_API DAL_DISK_POS1 DALConvDiskPos(int value);

// A list of discs that owns its records.
class QDAL_API CQlrListDisk : public CTmpList<ST_DISK_INFO*> {
public:
    CQlrListDisk();
    ~CQlrListDisk() override;

    // Frees every record and empties the list.
    void RemoveAll() override;

    // Appends a new record holding the five values; false (record freed)
    // when the append fails.
    bool Add(int publish_job_id, int seq_no, DAL_DISK_STATUS disk_status, DAL_DISK_POS1 pos_1, int pos_2);

    // Sets all five fields to 0; a null pointer is ignored.
    static void InitDiskInfo(ST_DISK_INFO* info);
};

#endif
