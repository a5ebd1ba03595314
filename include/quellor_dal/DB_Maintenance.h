#ifndef QUELLOR_DAL_DB_MAINTENANCE_H
#define QUELLOR_DAL_DB_MAINTENANCE_H

#include "DALExport.h"
#include "DALResult.h"

#endif
