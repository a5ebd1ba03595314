#ifndef QUELLOR_DAL_DB_MAINTENANCE_H
#define QUELLOR_DAL_DB_MAINTENANCE_H

#include "DALExport.h"
#include "DALResult.h"

// One counter of the table maintenance; the value is its field in
// ST_MAINTENANCE_VALUES and its position in the row minus one.
enum DAL_MAINTENANCE_CON : int {
    DAL_MAINTENANCE_CON_COUNT_OF_TRAY_DRV1 = 0,
    DAL_MAINTENANCE_CON_COUNT_OF_WRITING_DRV1 = 1,
    DAL_MAINTENANCE_CON_TIME_OF_WRITING_CD_DRV1 = 2,
    DAL_MAINTENANCE_CON_TIME_OF_WRITING_DVD_DRV1 = 3,
    DAL_MAINTENANCE_CON_COUNT_OF_TRAY_DRV2 = 4,
    DAL_MAINTENANCE_CON_COUNT_OF_WRITING_DRV2 = 5,
    DAL_MAINTENANCE_CON_TIME_OF_WRITING_CD_DRV2 = 6,
    DAL_MAINTENANCE_CON_TIME_OF_WRITING_DVD_DRV2 = 7,
    DAL_MAINTENANCE_CON_PUBLISHED_CDMINUSR = 8,
    DAL_MAINTENANCE_CON_PUBLISHED_DVDMINUSR = 9,
    DAL_MAINTENANCE_CON_PUBLISHED_DVDPLUSR = 10,
    DAL_MAINTENANCE_CON_PUBLISHED_DVDMINUSRDL = 11,
    DAL_MAINTENANCE_CON_PUBLISHED_DVDPLUSRDL = 12,
    DAL_MAINTENANCE_CON_COUNT_OF_PRINT = 13
};

// The fourteen counters of one maintenance row.
struct ST_MAINTENANCE_VALUES {
    int count_of_tray_drv1;
    int count_of_writing_drv1;
    int time_of_writing_cd_drv1;
    int time_of_writing_dvd_drv1;
    int count_of_tray_drv2;
    int count_of_writing_drv2;
    int time_of_writing_cd_drv2;
    int time_of_writing_dvd_drv2;
    int published_CDMinusR;
    int published_DVDMinusR;
    int published_DVDPlusR;
    int published_DVDMinusRDL;
    int published_DVDPlusRDL;
    int count_of_print;
};

namespace DB_Maintenance {

// The counters of a row; `values` is written only on DAL_OK.
QDAL_API int Get(int maintenance_id, ST_MAINTENANCE_VALUES& values);
// Stores one counter; a negative value is stored as 2147483647. DAL_ERR_PARAM,
// nothing opened, for a selector outside 0 to 13.
QDAL_API int Set(int maintenance_id, DAL_MAINTENANCE_CON selector, int value);

} // namespace DB_Maintenance

#endif
