/*
 * Holds a job's two records and its two file lists, and frees all of them in Reset. Each Free
 * method ends in the matching Init, so a job can be filled again after a Reset and destroyed after
 * that.
 */
#include "quellor_dal/QlrJob.h"

#include "internal/Columns.h"
#include "internal/Record.h"

namespace {

namespace columns = qdal::columns;

// The text fields of each record, from its column table, so that copying
// and releasing walk the same list.
constexpr auto kBasicTexts = columns::TextsOf<columns::CountTexts(columns::kBasicJobFields)>(columns::kBasicJobFields);
// The publish record has texts beyond its column table; they are counted into the array size as
// well as listed.
constexpr auto kPublishTexts =
    columns::TextsOf<columns::CountTexts(columns::kPublishJobFields) + columns::kPublishJobExtraTexts.size()>(
        columns::kPublishJobFields, columns::kPublishJobExtraTexts);

} // namespace

CQlrJob::CQlrJob()
{
    // Reset releases whatever the text pointers hold, so they have to be null before anything else
    // runs.
    InitBasicJobInfo(&basic_job);
    InitPublishJobInfo(&publish_job);
}

CQlrJob::~CQlrJob() { Reset(); }

void CQlrJob::Reset()
{
    FreeBasicJobInfo(&basic_job);
    FreePublishJobInfo(&publish_job);
    label_data_files.RemoveAll();
    disk_image_files.RemoveAll();
}

void CQlrJob::InitBasicJobInfo(ST_BASIC_JOB_INFO* info)
{
    if (info == nullptr)
        return;
    *info = ST_BASIC_JOB_INFO(); // value-initialised: integers 0, pointers null
}

void CQlrJob::InitPublishJobInfo(ST_PUBLISH_JOB_INFO* info)
{
    if (info == nullptr)
        return;
    *info = ST_PUBLISH_JOB_INFO();
}

void CQlrJob::FreeBasicJobInfo(ST_BASIC_JOB_INFO* info)
{
    if (info == nullptr)
        return;
    // The texts go first: the assignment in InitBasicJobInfo overwrites the pointers, and the
    // storage behind them could no longer be reached.
    qdal::ReleaseTexts(*info, kBasicTexts);
    InitBasicJobInfo(info);
}

void CQlrJob::FreePublishJobInfo(ST_PUBLISH_JOB_INFO* info)
{
    if (info == nullptr)
        return;
    qdal::ReleaseTexts(*info, kPublishTexts);
    InitPublishJobInfo(info);
}

bool CQlrJob::SetBasicJob(ST_BASIC_JOB_INFO& info) { return qdal::ReplaceRecord(basic_job, info, kBasicTexts); }

bool CQlrJob::SetPublishJob(ST_PUBLISH_JOB_INFO& info) { return qdal::ReplaceRecord(publish_job, info, kPublishTexts); }

bool CQlrJob::AddDiskImageFile(char const* path, int seq_no) { return disk_image_files.Add(path, seq_no); }

bool CQlrJob::AddLabelDataFile(char const* path, int seq_no) { return label_data_files.Add(path, seq_no); }
