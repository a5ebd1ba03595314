#ifndef QUELLOR_DAL_DB_LCD_H
#define QUELLOR_DAL_DB_LCD_H

#include "DALExport.h"
#include "DALResult.h"

#endif
