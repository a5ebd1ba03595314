// quellorctl: the words the tool shows for the library's numbers, one table
// per enumeration. Header-only, so that a test can hold each table against
// the enumeration in its header and fail when the header gains a value that
// the table lacks.
#ifndef QUELLORCTL_NAMES_H
#define QUELLORCTL_NAMES_H

#include <cstddef>

#include "quellor_dal.h"

namespace qctl::names {

// One value of an enumeration and the word for it.
struct Name {
    int value;
    char const* word;
};

// DAL_JOB_STATUS. Status 1 and 4 read "receiving" instead while the job is
// not ready (JobStatusName).
inline constexpr Name kJobStatus[] = {
    {DAL_JOB_STATUS_STATE0, "state 0"},
    {DAL_JOB_STATUS_MODE8_NEW, "new (mode 8)"},
    {DAL_JOB_STATUS_STATE2, "state 2"},
    {DAL_JOB_STATUS_STATE3, "state 3"},
    {DAL_JOB_STATUS_WAITING, "queued"},
    {DAL_JOB_STATUS_PUBLISHING, "publishing"},
    {DAL_JOB_STATUS_WAIT_FOR_TAKEOUT, "take-out"},
    {DAL_JOB_STATUS_FINISHED, "finished"},
    {DAL_JOB_STATUS_ACTIVE8, "active 8"},
    {DAL_JOB_STATUS_ACTIVE9, "active 9"},
    {DAL_JOB_STATUS_ACTIVE10, "active 10"},
    {DAL_JOB_STATUS_ACTIVE11, "active 11"},
    {DAL_JOB_STATUS_ACTIVE12, "active 12"},
};

// DAL_DISK_STATUS: 1 to 4 are the callers' states.
inline constexpr Name kDiscStatus[] = {
    {DAL_DISK_STATUS_NONE, "new"},
    {DAL_DISK_STATUS_STATE1, "state 1"},
    {DAL_DISK_STATUS_STATE2, "state 2"},
    {DAL_DISK_STATUS_STATE3, "state 3"},
    {DAL_DISK_STATUS_STATE4, "state 4"},
};

// DAL_DISK_POS1: where a disc lies.
inline constexpr Name kDiscPlace[] = {
    {DAL_DISK_POS1_NONE, "none"},
    {DAL_DISK_POS1_STACKER1, "stacker 1"},
    {DAL_DISK_POS1_STACKER2, "stacker 2"},
    {DAL_DISK_POS1_PLACE3, "place 3"},
    {DAL_DISK_POS1_PLACE4, "place 4"},
    {DAL_DISK_POS1_PLACE5, "place 5"},
    {DAL_DISK_POS1_PRINTER_TRAY, "printer tray"},
};

// DAL_LOGIN_RESULT.
inline constexpr Name kLoginResult[] = {
    {DAL_LOGIN_RESULT_OK, "accepted"},
    {DAL_LOGIN_RESULT_DENIED1, "refused: no such user"},
    {DAL_LOGIN_RESULT_DENIED2, "refused: wrong password"},
    {DAL_LOGIN_RESULT_DENIED3, "refused: the user has been deleted"},
    {DAL_LOGIN_RESULT_DENIED4, "refused: the password has expired"},
    {DAL_LOGIN_RESULT_DENIED5, "refused: the account is locked"},
    {DAL_LOGIN_RESULT_NO_AUTHORITY, "refused: the user lacks the required rights"},
    {DAL_LOGIN_RESULT_OK_OTHER, "accepted with a notice (password expires soon or must be changed)"},
    {DAL_LOGIN_RESULT_NO_AUTHORITY_OTHER, "refused: the user lacks the required rights (with a notice)"},
};

// DAL_JOB_CON: the queues of `quellorctl jobs --queue`, by name.
struct Queue {
    int value;
    char const* word;
    char const* meaning;
};
inline constexpr Queue kQueue[] = {
    {DAL_JOB_CON_ALL, "all", "every job, by id"},
    {DAL_JOB_CON_RECEIVING, "receiving", "still being received"},
    {DAL_JOB_CON_QUEUED, "queued", "the publish queue, in the order the jobs became ready"},
    {DAL_JOB_CON_QUEUED_UNREGISTERED, "queued-unregistered", "queued and not yet registered"},
    {DAL_JOB_CON_IN_PROGRESS, "in-progress", "being published (status 5, 8 to 12)"},
    {DAL_JOB_CON_PUBLISHING, "publishing", "status 5"},
    {DAL_JOB_CON_WAIT_FOR_TAKEOUT, "takeout", "discs wait to be taken out, by id"},
    {DAL_JOB_CON_FINISHED, "finished", "status 7, discarded or not"},
    {DAL_JOB_CON_RECEIVING_STALE, "receiving-stale", "receiving and unchanged for a day"},
    {DAL_JOB_CON_OPERATION1, "operation1", "job operation 1 requested"},
    {DAL_JOB_CON_OPERATION2, "operation2", "job operation 2 requested"},
    {DAL_JOB_CON_OPERATION3, "operation3", "job operation 3 requested"},
    {DAL_JOB_CON_OPERATION4, "operation4", "job operation 4 requested"},
    {DAL_JOB_CON_ACTIVE8_11, "active8-11", "status 8 to 11"},
    {DAL_JOB_CON_HISTORY, "history", "the job history, newest first"},
    {DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST, "takeout-latest", "discs wait to be taken out, newest first"},
    {DAL_JOB_CON_BUSY, "busy", "queued or in progress, in the order they became ready"},
    {DAL_JOB_CON_UNFINISHED, "unfinished", "receiving, queued or in progress"},
    {DAL_JOB_CON_ACTIVE8_NO_DISC, "active8-no-disc", "status 8 with no disc counted yet"},
    {DAL_JOB_CON_REPUBLISHABLE, "republishable", "history jobs that may be republished, oldest first"},
    {DAL_JOB_CON_REPUBLISH_PENDING, "republish-pending", "republishing asked for, not yet done"},
};

// DAL_JOB_HISTORY_CON: the groups of `quellorctl jobs --counts` (key, words).
struct Group {
    int value;
    char const* key;
    char const* words;
};
inline constexpr Group kHistoryGroup[] = {
    {DAL_JOB_HISTORY_CON_RECEIVING, "receiving", "still being received"},
    {DAL_JOB_HISTORY_CON_BUSY, "busy", "queued or in progress"},
    {DAL_JOB_HISTORY_CON_FINISHED, "history", "in the history"},
    {DAL_JOB_HISTORY_CON_NOT_REPUBLISHABLE, "not_republishable", "descriptions not republishable"},
};

// The word of `value` in a table, or null when the table has none.
template <class Entry, std::size_t N> constexpr char const* WordOf(Entry const (&table)[N], int value)
{
    for (auto const& entry : table) {
        if (entry.value == value)
            return entry.word;
    }
    return nullptr;
}

} // namespace qctl::names

#endif
