#ifndef QUELLOR_DAL_QLRLISTJOB_H
#define QUELLOR_DAL_QLRLISTJOB_H

#include "DALExport.h"
#include "DALResult.h"

#endif
