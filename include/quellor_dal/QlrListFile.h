#ifndef QUELLOR_DAL_QLRLISTFILE_H
#define QUELLOR_DAL_QLRLISTFILE_H

#include "DALExport.h"
#include "DALResult.h"
#include "TmpList.h"

// One file of a job: a disc image or a label data file.
struct ST_FILE_INFO {
    int seq_no;      // sequence number within its list (the seq_no column)
    char* file_path; // the file's path; null when absent
};

// A list of a job's files. It owns its elements: each is a heap ST_FILE_INFO
// whose file_path is a heap copy (new[]), freed when the element is dropped.
class QDAL_API CQlrListFile : public CTmpList<ST_FILE_INFO*> {
public:
    CQlrListFile();
    ~CQlrListFile() override;

    // Null pointer: nothing; else seq_no 0 and file_path null.
    static void InitFileInfo(ST_FILE_INFO* info);
    // Null pointer: nothing; else releases file_path and clears the element.
    static void FreeFileInfo(ST_FILE_INFO* info);

    // Releases every element and empties the list.
    void RemoveAll() override;

    // Appends an element holding a copy of `path` (null stays null) and
    // `seq_no`. False, with the list unchanged, when a copy cannot be made.
    bool Add(char const* path, int seq_no);
};

#endif
