#ifndef QUELLOR_DAL_DB_STATUS_H
#define QUELLOR_DAL_DB_STATUS_H

#include "DALExport.h"
#include "DALResult.h"

#endif
