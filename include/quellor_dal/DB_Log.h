#ifndef QUELLOR_DAL_DB_LOG_H
#define QUELLOR_DAL_DB_LOG_H

#include "DALExport.h"
#include "DALResult.h"

#endif
