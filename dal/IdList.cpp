/*
 * Defines the list's constructor and destructor out of line, both empty.
 */
#include "quellor_dal/IdList.h"

CIdList::CIdList() { }

CIdList::~CIdList() { }
