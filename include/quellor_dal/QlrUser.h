#ifndef QUELLOR_DAL_QLRUSER_H
#define QUELLOR_DAL_QLRUSER_H

#include "DALExport.h"
#include "DALResult.h"

#endif
