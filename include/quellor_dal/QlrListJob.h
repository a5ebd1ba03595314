/**
 * @file
 * A list of jobs, as the detail lists deliver them.
 */
#ifndef QUELLOR_DAL_QLRLISTJOB_H
#define QUELLOR_DAL_QLRLISTJOB_H

#include "DALExport.h"
#include "DALResult.h"
#include "QlrJob.h"
#include "TmpList.h"

/**
 * A list of jobs as the detail lists deliver them. It owns its elements: each
 * is a heap CQlrJob that the list made itself, destroyed when it is dropped.
 * An element taken off with RemoveHead belongs to whoever took it (delete it).
 * @objectthreads
 */
class QDAL_API CQlrListJob : public CTmpList<CQlrJob*> {
public:
    /** An empty list. */
    CQlrListJob();
    /** Destroys every element. */
    ~CQlrListJob() override;

    /** Destroys every element and empties the list. */
    void RemoveAll() override;

    /**
     * Appends a new element holding deep copies of the basic and publish
     * records of `job` (its file lists are not copied).
     * @param job read only; stays the caller's.
     * @return false, with the list unchanged, when a copy cannot be made.
     */
    bool Add(CQlrJob& job);
};

#endif
