#include "quellor_dal/QlrListFile.h"

#include "internal/Text.h"

#include <cstring>
#include <new>

CQlrListFile::CQlrListFile() {}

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

void CQlrListFile::RemoveAll()
{
    while (!IsEmpty()) {
        ST_FILE_INFO* info = RemoveHead();
        FreeFileInfo(info);
        delete info;
    }
}

namespace {

// Frees an element that has not reached the list yet.
struct ElementGuard {
    ST_FILE_INFO* info;
    ~ElementGuard()
    {
        CQlrListFile::FreeFileInfo(info);
        delete info;
    }
};

} // namespace

bool CQlrListFile::Add(char const* path, int seq_no)
{
    ElementGuard element{new (std::nothrow) ST_FILE_INFO};
    if (element.info == nullptr)
        return false;
    InitFileInfo(element.info);
    if (!qdal::CopyText(path, element.info->file_path))
        return false;
    element.info->seq_no = seq_no;
    // AddTail either appends or throws std::bad_alloc; the guard frees the
    // element in both the refused and the thrown case.
    if (!AddTail(element.info))
        return false;
    element.info = nullptr;
    return true;
}
