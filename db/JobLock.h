#ifndef QUELLOR_DAL_DB_JOBLOCK_H
#define QUELLOR_DAL_DB_JOBLOCK_H

#include "internal/Frame.h"

namespace qdal {

// Locks a publish job's row until the transaction ends and reads the id of
// its description (0 when none is linked). DB_Job::Commit and
// DB_Job::SetDeleteFlag both take this lock first, so that of two calls on
// one job, one runs wholly after the other.
inline int LockPublishJob(CDALSession& session, int publish_job_id, int& basic_job_id)
{
    int const result =
        Select(session, "SELECT basic_job_id FROM publish_job WHERE publish_job_id=$1 FOR UPDATE;", {publish_job_id});
    if (result == DAL_OK)
        basic_job_id = session.GetIntValue(0, 0);
    return result;
}

} // namespace qdal

#endif
