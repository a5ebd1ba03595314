#ifndef QUELLOR_DAL_DB_JOBLISTS_H
#define QUELLOR_DAL_DB_JOBLISTS_H

#include "DALExport.h"
#include "DALResult.h"

#endif
