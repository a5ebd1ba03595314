/**
 * @file
 * The files of a job.
 */
#ifndef QUELLOR_DAL_QLRLISTFILE_H
#define QUELLOR_DAL_QLRLISTFILE_H

#include "DALExport.h"
#include "DALResult.h"
#include "TmpList.h"

/** One file of a job: a disc image or a label data file. */
struct ST_FILE_INFO {
    int seq_no;      ///< sequence number within its list (the seq_no column)
    char* file_path; ///< the file's path; null when absent
};

/**
 * A list of a job's files. It owns its elements: each is a heap ST_FILE_INFO
 * whose file_path is a heap copy (new[]), freed when the element is dropped.
 * @objectthreads
 */
class QDAL_API CQlrListFile : public CTmpList<ST_FILE_INFO*> {
public:
    /** An empty list. */
    CQlrListFile();
    /** Releases every element. */
    ~CQlrListFile() override;

    /**
     * Sets seq_no to 0 and file_path to null; nothing is released.
     * @param info the element; null is ignored.
     */
    static void InitFileInfo(ST_FILE_INFO* info);
    /**
     * Releases file_path (delete[]) and clears the element (not the element itself).
     * @param info the element; null is ignored.
     */
    static void FreeFileInfo(ST_FILE_INFO* info);

    /** Releases every element and empties the list. */
    void RemoveAll() override;

    /**
     * Appends an element.
     * @param path copied; null stays null.
     * @param seq_no the file's number in its list.
     * @return false, with the list unchanged, when a copy cannot be made.
     */
    bool Add(char const* path, int seq_no);
};

#endif
