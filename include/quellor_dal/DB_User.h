#ifndef QUELLOR_DAL_DB_USER_H
#define QUELLOR_DAL_DB_USER_H

#include "DALExport.h"
#include "DALResult.h"

#endif
