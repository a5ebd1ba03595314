/**
 * @file
 * The list template that carries values between a caller and an operation.
 */
#ifndef QUELLOR_DAL_TMPLIST_H
#define QUELLOR_DAL_TMPLIST_H

#include <cstddef>
#include <vector>

#include "DALExport.h"

/**
 * The list that carries several values between a caller and an operation:
 * built by appending, read by position, emptied as a whole.
 *
 * Entries are held by value. When T is a pointer, this template does not own
 * what it points to; the record lists derived from it override RemoveAll to
 * free their records.
 *
 * The entries sit in one array with the position of the head: Get reaches a
 * position in constant time, so reading a list from position 0 to the end is
 * linear in its length; RemoveHead only moves the head; an empty list holds
 * no storage (the detail lists make two empty file lists per job).
 *
 * @tparam T the entry type (int, or a pointer to a record).
 * @objectthreads
 */
template <class T> class QDAL_API CTmpList {
public:
    /** An empty list. */
    CTmpList() { }
    /** Removes every entry (this template's RemoveAll; a derived list frees its records first). */
    virtual ~CTmpList() { CTmpList<T>::RemoveAll(); }

    CTmpList(CTmpList const&) = delete;
    CTmpList& operator=(CTmpList const&) = delete;

    /** Removes every entry; pointed-to records are not freed here. */
    virtual void RemoveAll()
    {
        entries.clear();
        head = 0;
    }

    /** @return true when the list holds no entry. */
    bool IsEmpty() const { return head == entries.size(); }

    /**
     * Takes the head entry off the list.
     * @return the entry (a record it points to now belongs to the caller);
     *         a value-initialised T (0, null) on an empty list.
     */
    T RemoveHead()
    {
        if (IsEmpty())
            return T();
        T const taken = entries[head++];
        if (head == entries.size()) {
            // Drained: start again at the front of the storage.
            entries.clear();
            head = 0;
        } else if (head >= 64 && head * 2 >= entries.size()) {
            // A list used as a queue: drop the taken entries once they are
            // the larger part, so the storage stays within twice the count.
            entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
        return taken;
    }

    /**
     * Appends a copy at the tail. A failed allocation throws std::bad_alloc
     * and leaves the list as it was.
     * @param value the entry; for a record list, the list takes ownership of
     *        the record it points to.
     * @return true whenever it returns.
     */
    bool AddTail(T const& value)
    {
        entries.push_back(value);
        return true;
    }

    /**
     * The entry at a position.
     * @param position counted from 0 (the head).
     * @return the entry, still owned by the list; a value-initialised T
     *         outside the entries.
     */
    T Get(int position) const
    {
        if (position < 0 || static_cast<std::size_t>(position) >= entries.size() - head)
            return T();
        return entries[head + static_cast<std::size_t>(position)];
    }

    /** @return the number of entries. */
    int GetCount() const { return static_cast<int>(entries.size() - head); }

private:
    std::vector<T> entries; // entries before `head` were taken off already
    std::size_t head = 0;
};

#endif
