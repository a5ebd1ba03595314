#ifndef QUELLOR_DAL_QLRLISTFILE_H
#define QUELLOR_DAL_QLRLISTFILE_H

#include "DALExport.h"
#include "DALResult.h"

#endif
