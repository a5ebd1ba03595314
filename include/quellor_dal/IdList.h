#ifndef QUELLOR_DAL_IDLIST_H
#define QUELLOR_DAL_IDLIST_H

#include "DALExport.h"
#include "TmpList.h"

// A list of integer ids (duplicates are kept).
class QDAL_API CIdList : public CTmpList<int> {
public:
    CIdList();
    ~CIdList() override;
};

#endif
