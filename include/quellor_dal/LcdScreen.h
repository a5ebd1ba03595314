#ifndef QUELLOR_DAL_LCDSCREEN_H
#define QUELLOR_DAL_LCDSCREEN_H

#include "DALExport.h"
#include "DALResult.h"

#endif
