#ifndef QUELLOR_DAL_QLRJOB_H
#define QUELLOR_DAL_QLRJOB_H

#include "DALExport.h"
#include "DALResult.h"

#endif
