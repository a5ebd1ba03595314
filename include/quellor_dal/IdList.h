/**
 * @file
 * A list of integer ids.
 */
#ifndef QUELLOR_DAL_IDLIST_H
#define QUELLOR_DAL_IDLIST_H

#include "DALExport.h"
#include "TmpList.h"

/**
 * A list of integer ids (duplicates are kept), filled by the id lists
 * (DB_Job::GetList, DB_User::GetList, ...).
 * @objectthreads
 */
class QDAL_API CIdList : public CTmpList<int> {
public:
    /** An empty list. */
    CIdList();
    /** Frees the entries. */
    ~CIdList() override;
};

#endif
