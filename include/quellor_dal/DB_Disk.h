#ifndef QUELLOR_DAL_DB_DISK_H
#define QUELLOR_DAL_DB_DISK_H

#include "DALExport.h"
#include "DALResult.h"

#endif
