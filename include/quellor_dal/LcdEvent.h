#ifndef QUELLOR_DAL_LCDEVENT_H
#define QUELLOR_DAL_LCDEVENT_H

#include "DALExport.h"
#include "DALResult.h"

#endif
