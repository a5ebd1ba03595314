#include "quellor_dal/QlrListJob.h"

#include <new>

#include "internal/Record.h"

CQlrListJob::CQlrListJob() { }

CQlrListJob::~CQlrListJob() { RemoveAll(); }

void CQlrListJob::RemoveAll() { qdal::ReleaseAll<CQlrJob>(*this); }

bool CQlrListJob::Add(CQlrJob& job)
{
    qdal::Owned<CQlrJob> element(new (std::nothrow) CQlrJob);
    if (!element)
        return false;
    // Only the two records are copied; the new element's file lists stay empty.
    if (!element->SetBasicJob(job.GetBasicJob()) || !element->SetPublishJob(job.GetPublishJob()))
        return false;
    return qdal::Append(*this, element);
}
