/**
 * @file
 * The maintenance counters (table maintenance).
 */
#ifndef QUELLOR_DAL_DB_MAINTENANCE_H
#define QUELLOR_DAL_DB_MAINTENANCE_H

#include "DALExport.h"
#include "DALResult.h"

/**
 * One counter of the table maintenance; the value is its field in
 * ST_MAINTENANCE_VALUES and its position in the row minus one.
 */
enum DAL_MAINTENANCE_CON : int {
    DAL_MAINTENANCE_CON_COUNT_OF_TRAY_DRV1 = 0,       ///< count_of_tray_drv1
    DAL_MAINTENANCE_CON_COUNT_OF_WRITING_DRV1 = 1,    ///< count_of_writing_drv1
    DAL_MAINTENANCE_CON_TIME_OF_WRITING_CD_DRV1 = 2,  ///< time_of_writing_cd_drv1
    DAL_MAINTENANCE_CON_TIME_OF_WRITING_DVD_DRV1 = 3, ///< time_of_writing_dvd_drv1
    DAL_MAINTENANCE_CON_COUNT_OF_TRAY_DRV2 = 4,       ///< count_of_tray_drv2
    DAL_MAINTENANCE_CON_COUNT_OF_WRITING_DRV2 = 5,    ///< count_of_writing_drv2
    DAL_MAINTENANCE_CON_TIME_OF_WRITING_CD_DRV2 = 6,  ///< time_of_writing_cd_drv2
    DAL_MAINTENANCE_CON_TIME_OF_WRITING_DVD_DRV2 = 7, ///< time_of_writing_dvd_drv2
    DAL_MAINTENANCE_CON_PUBLISHED_CDMINUSR = 8,       ///< published_cdminusr
    DAL_MAINTENANCE_CON_PUBLISHED_DVDMINUSR = 9,      ///< published_dvdminusr
    DAL_MAINTENANCE_CON_PUBLISHED_DVDPLUSR = 10,      ///< published_dvdplusr
    DAL_MAINTENANCE_CON_PUBLISHED_DVDMINUSRDL = 11,   ///< published_dvdminusrdl
    DAL_MAINTENANCE_CON_PUBLISHED_DVDPLUSRDL = 12,    ///< published_dvdplusrdl
    DAL_MAINTENANCE_CON_COUNT_OF_PRINT = 13           ///< count_of_print
};

/** The fourteen counters of one maintenance row, each the column of its name. */
struct ST_MAINTENANCE_VALUES {
    int count_of_tray_drv1;       ///< column count_of_tray_drv1
    int count_of_writing_drv1;    ///< column count_of_writing_drv1
    int time_of_writing_cd_drv1;  ///< column time_of_writing_cd_drv1
    int time_of_writing_dvd_drv1; ///< column time_of_writing_dvd_drv1
    int count_of_tray_drv2;       ///< column count_of_tray_drv2
    int count_of_writing_drv2;    ///< column count_of_writing_drv2
    int time_of_writing_cd_drv2;  ///< column time_of_writing_cd_drv2
    int time_of_writing_dvd_drv2; ///< column time_of_writing_dvd_drv2
    int published_CDMinusR;       ///< column published_CDMinusR
    int published_DVDMinusR;      ///< column published_DVDMinusR
    int published_DVDPlusR;       ///< column published_DVDPlusR
    int published_DVDMinusRDL;    ///< column published_DVDMinusRDL
    int published_DVDPlusRDL;     ///< column published_DVDPlusRDL
    int count_of_print;           ///< column count_of_print
};

/** The maintenance counters of the main database. */
namespace DB_Maintenance {

/**
 * The counters of a row.
 * @param maintenance_id the row.
 * @param[out] values written only on DAL_OK.
 * @retval DAL_OK read.
 * @retval DAL_NO_DATA no such row.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int Get(int maintenance_id, ST_MAINTENANCE_VALUES& values);
/**
 * Stores one counter, in a transaction of its own.
 * @param maintenance_id the row.
 * @param selector the counter.
 * @param value stored as it is; a negative value is stored as 2147483647.
 * @retval DAL_OK stored.
 * @retval DAL_NO_DATA no such row.
 * @retval DAL_ERR_PARAM a selector outside 0 to 13 (nothing opened; the
 *         report names the range).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int Set(int maintenance_id, DAL_MAINTENANCE_CON selector, int value);

} // namespace DB_Maintenance

#endif
