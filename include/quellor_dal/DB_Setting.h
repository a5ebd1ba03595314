#ifndef QUELLOR_DAL_DB_SETTING_H
#define QUELLOR_DAL_DB_SETTING_H

#include "DALExport.h"
#include "DALResult.h"

#endif
