#include "quellor_dal/QlrListJob.h"

#include <memory>
#include <new>

CQlrListJob::CQlrListJob() {}

CQlrListJob::~CQlrListJob() { RemoveAll(); }

void CQlrListJob::RemoveAll()
{
    while (!IsEmpty())
        delete RemoveHead();
}

bool CQlrListJob::Add(CQlrJob& job)
{
    std::unique_ptr<CQlrJob> element(new (std::nothrow) CQlrJob);
    if (!element)
        return false;
    // Only the two records are copied; the new element's file lists stay empty.
    if (!element->SetBasicJob(job.GetBasicJob()) || !element->SetPublishJob(job.GetPublishJob()))
        return false;
    // AddTail either appends or throws std::bad_alloc; the owner frees the
    // element in both the refused and the thrown case.
    if (!AddTail(element.get()))
        return false;
    element.release();
    return true;
}
