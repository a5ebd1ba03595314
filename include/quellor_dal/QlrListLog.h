/**
 * @file
 * Rows of the event log, as DB_Log::GetList reads them.
 */
#ifndef QUELLOR_DAL_QLRLISTLOG_H
#define QUELLOR_DAL_QLRLISTLOG_H

#include "DALExport.h"
#include "DALResult.h"
#include "TmpList.h"

/**
 * One row of the event log (the table logs of the main database), as
 * DB_Log::GetList reads it. Each field holds the column of its name.
 */
struct ST_LOG_INFO {
    long long log_id; ///< the row's number: rises with every row written
    char* log_time;   ///< when it was written, as the database renders it in UTC ("YYYY-MM-DD HH:MM:SS.ffffff");
                      ///< null only in a record that was never filled
    int log_type;     ///< the kind of entry (a DAL_LOG_TYPE number of the calling programs)
    int event_id;     ///< the event number
    int detail_id;    ///< the detail number
    int ext_id1;      ///< the first further number
    int ext_id2;      ///< the second further number
    char* ext_info;   ///< the free text; the empty text for an SQL NULL
};

/**
 * A list of event log rows that owns its elements: each is a heap
 * ST_LOG_INFO whose non-null texts are heap copies (new[]), freed when the
 * element is dropped (RemoveAll, or the list's destruction).
 * @objectthreads
 */
class QDAL_API CQlrListLog : public CTmpList<ST_LOG_INFO*> {
public:
    /** An empty list. */
    CQlrListLog();
    /** Releases every element. */
    ~CQlrListLog() override;

    /**
     * Sets every number to 0 and both texts to null; nothing is released.
     * @param info the element; null is ignored.
     */
    static void InitLogInfo(ST_LOG_INFO* info);
    /**
     * Releases both texts (delete[]) and clears the record as InitLogInfo
     * does; the record itself is not freed.
     * @param info the element; null is ignored.
     */
    static void FreeLogInfo(ST_LOG_INFO* info);

    /** Releases every element and empties the list. */
    void RemoveAll() override;

    /**
     * Appends an element holding a copy of a row: its numbers, and copies of
     * its texts (a null text stays null).
     * @param info the row; it stays the caller's.
     * @return false, with the list unchanged, when a copy cannot be made.
     */
    bool Add(ST_LOG_INFO const& info);
};

#endif
