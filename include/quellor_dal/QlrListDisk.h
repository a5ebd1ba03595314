#ifndef QUELLOR_DAL_QLRLISTDISK_H
#define QUELLOR_DAL_QLRLISTDISK_H

#include "DALExport.h"
#include "DALResult.h"

#endif
