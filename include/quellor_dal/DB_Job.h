#ifndef QUELLOR_DAL_DB_JOB_H
#define QUELLOR_DAL_DB_JOB_H

#include "DALExport.h"
#include "DALResult.h"

#endif
