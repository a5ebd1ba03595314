/*
 * Owns a list of disc records without texts, so they need no free function of their own.
 */
#include "quellor_dal/QlrListDisk.h"

#include "internal/Record.h"

CQlrListDisk::CQlrListDisk() { }

// Records must be freed at this level: once the base destructor runs, its RemoveAll only drops the
// pointers.
CQlrListDisk::~CQlrListDisk() { CQlrListDisk::RemoveAll(); }

void CQlrListDisk::RemoveAll() { qdal::ReleaseAll<ST_DISK_INFO>(*this); }

bool CQlrListDisk::Add(int publish_job_id, int seq_no, DAL_DISK_STATUS disk_status, DAL_DISK_POS1 pos_1, int pos_2)
{
    // Plain new: a failed allocation leaves as std::bad_alloc, not as false.
    qdal::Owned<ST_DISK_INFO> info(new ST_DISK_INFO{publish_job_id, seq_no, disk_status, pos_1, pos_2});
    return qdal::Append(*this, info);
}

void CQlrListDisk::InitDiskInfo(ST_DISK_INFO* info)
{
    if (info == nullptr)
        return;
    info->publish_job_id = 0;
    info->seq_no = 0;
    info->disk_status = DAL_DISK_STATUS_NONE;
    info->pos_1 = DAL_DISK_POS1_NONE;
    info->pos_2 = 0;
}
