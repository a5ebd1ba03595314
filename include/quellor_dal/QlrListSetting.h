#ifndef QUELLOR_DAL_QLRLISTSETTING_H
#define QUELLOR_DAL_QLRLISTSETTING_H

#include "DALExport.h"
#include "DALResult.h"

#endif
