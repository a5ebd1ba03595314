#include "quellor_dal/QlrJob.h"

#include <cstring>
#include <new>

#include "internal/Text.h"

namespace {

using qdal::CopyText;

// The text fields of each record, as member pointers, so that copying and
// releasing walk the same list.
char* ST_BASIC_JOB_INFO::* const kBasicTexts[] = {
    &ST_BASIC_JOB_INFO::job_name,
    &ST_BASIC_JOB_INFO::job_id,
    &ST_BASIC_JOB_INFO::title,
    &ST_BASIC_JOB_INFO::write_data_size,
    &ST_BASIC_JOB_INFO::file_list_file_path,
    &ST_BASIC_JOB_INFO::publication_id,
    &ST_BASIC_JOB_INFO::publisher_name,
};

char* ST_PUBLISH_JOB_INFO::* const kPublishTexts[] = {
    &ST_PUBLISH_JOB_INFO::create_time,
    &ST_PUBLISH_JOB_INFO::published_time,
    &ST_PUBLISH_JOB_INFO::update_time,
    &ST_PUBLISH_JOB_INFO::column_16,
    &ST_PUBLISH_JOB_INFO::column_17,
    &ST_PUBLISH_JOB_INFO::column_18,
    &ST_PUBLISH_JOB_INFO::column_19,
    &ST_PUBLISH_JOB_INFO::column_20,
    &ST_PUBLISH_JOB_INFO::column_27,
    &ST_PUBLISH_JOB_INFO::publisher_login_name,
};

// Deep copy of `source` into `target`, which holds no copies of its own.
// The plain assignment copies every non-text field; the text fields are then
// replaced by copies. On failure `target` holds the copies made so far, for
// the caller to release.
template <class Record, size_t N>
bool CopyRecord(Record const& source, Record& target, char* Record::* const (&texts)[N])
{
    target = source;
    for (auto field : texts)
        target.*field = nullptr;
    for (auto field : texts) {
        if (!CopyText(source.*field, target.*field))
            return false;
    }
    return true;
}

} // namespace

CQlrJob::CQlrJob()
{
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
    *info = ST_BASIC_JOB_INFO();  // value-initialised: integers 0, pointers null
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
    for (auto field : kBasicTexts)
        delete[] (info->*field);
    InitBasicJobInfo(info);
}

void CQlrJob::FreePublishJobInfo(ST_PUBLISH_JOB_INFO* info)
{
    if (info == nullptr)
        return;
    for (auto field : kPublishTexts)
        delete[] (info->*field);
    InitPublishJobInfo(info);
}

// The copy is built before the old record is released, so that a record of
// this object handed back to its own setter copies correctly.
bool CQlrJob::SetBasicJob(ST_BASIC_JOB_INFO& info)
{
    ST_BASIC_JOB_INFO copy;
    bool const copied = CopyRecord(info, copy, kBasicTexts);
    FreeBasicJobInfo(&basic_job);
    if (!copied) {
        FreeBasicJobInfo(&copy);
        return false;
    }
    basic_job = copy;
    return true;
}

bool CQlrJob::SetPublishJob(ST_PUBLISH_JOB_INFO& info)
{
    ST_PUBLISH_JOB_INFO copy;
    bool const copied = CopyRecord(info, copy, kPublishTexts);
    FreePublishJobInfo(&publish_job);
    if (!copied) {
        FreePublishJobInfo(&copy);
        return false;
    }
    publish_job = copy;
    return true;
}

bool CQlrJob::AddDiskImageFile(char const* path, int seq_no) { return disk_image_files.Add(path, seq_no); }

bool CQlrJob::AddLabelDataFile(char const* path, int seq_no) { return label_data_files.Add(path, seq_no); }
