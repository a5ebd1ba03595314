/*
 * Owns a list of file records, each with its own copy of the path. Add keeps a new record in an
 * Element until Append, so an early return releases it through FreeFileInfo, the function
 * RemoveAll uses for stored records.
 */
#include "quellor_dal/QlrListFile.h"

#include <new>

#include "internal/Record.h"

CQlrListFile::CQlrListFile() { }

CQlrListFile::~CQlrListFile() { RemoveAll(); }

void CQlrListFile::InitFileInfo(ST_FILE_INFO* info)
{
    if (info == nullptr)
        return;
    info->seq_no = 0;
    info->file_path = nullptr;
}

void CQlrListFile::FreeFileInfo(ST_FILE_INFO* info)
{
    if (info == nullptr)
        return;
    delete[] info->file_path;
    InitFileInfo(info);
}

namespace {

using Element = qdal::Owned<ST_FILE_INFO, &CQlrListFile::FreeFileInfo>;

} // namespace

void CQlrListFile::RemoveAll() { qdal::ReleaseAll<ST_FILE_INFO, &CQlrListFile::FreeFileInfo>(*this); }

bool CQlrListFile::Add(char const* path, int seq_no)
{
    Element element(new (std::nothrow) ST_FILE_INFO);
    if (!element)
        return false;
    // Must come before CopyText: if that fails, FreeFileInfo deletes file_path, which has to be
    // null by then.
    InitFileInfo(element.get());
    if (!qdal::CopyText(path, element->file_path))
        return false;
    element->seq_no = seq_no;
    return qdal::Append(*this, element);
}
