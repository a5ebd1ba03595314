#ifndef QUELLOR_DAL_H
#define QUELLOR_DAL_H

// quellor-dal: the data access layer of the disc-publishing server.
// Include this header and link libquellor_dal.so.

#include "quellor_dal/DALError.h"
#include "quellor_dal/DALExport.h"
#include "quellor_dal/DALResult.h"
#include "quellor_dal/DALSchemaVersion.h"
#include "quellor_dal/DALSession.h"
#include "quellor_dal/DALVersion.h"
#include "quellor_dal/DALWatch.h"
#include "quellor_dal/IdList.h"
#include "quellor_dal/TmpList.h"

// Publishing jobs
#include "quellor_dal/DB_Job.h"
#include "quellor_dal/DB_JobLists.h"
#include "quellor_dal/DB_JobPurge.h"
#include "quellor_dal/DB_Pages.h"
#include "quellor_dal/QlrJob.h"
#include "quellor_dal/QlrListFile.h"
#include "quellor_dal/QlrListJob.h"

// Discs inside the robot
#include "quellor_dal/DB_Disk.h"
#include "quellor_dal/QlrListDisk.h"

// Users and login
#include "quellor_dal/DB_User.h"
#include "quellor_dal/QlrUser.h"

// Settings and the event log
#include "quellor_dal/DB_Log.h"
#include "quellor_dal/DB_Setting.h"
#include "quellor_dal/QlrListLog.h"
#include "quellor_dal/QlrListSetting.h"

// Device status and maintenance
#include "quellor_dal/DB_Maintenance.h"
#include "quellor_dal/DB_Status.h"

// Operator panel screens
#include "quellor_dal/DB_LCD.h"
#include "quellor_dal/LcdEvent.h"
#include "quellor_dal/LcdScreen.h"

#endif
