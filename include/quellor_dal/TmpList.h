#ifndef QUELLOR_DAL_TMPLIST_H
#define QUELLOR_DAL_TMPLIST_H

#include <cstddef>
#include <deque>

#include "DALExport.h"

// The list that carries several values between a caller and an operation:
// built by appending, read by position, emptied as a whole.
//
// Entries are held by value. When T is a pointer, this template does not own
// what it points to; the record lists derived from it override RemoveAll to
// free their records. A deque keeps positions in constant time, so reading a
// list from position 0 to the end with Get is linear in its length.
template <class T>
class QDAL_API CTmpList {
public:
    CTmpList() {}
    virtual ~CTmpList() { CTmpList<T>::RemoveAll(); }

    CTmpList(CTmpList const&) = delete;
    CTmpList& operator=(CTmpList const&) = delete;

    // Removes every entry; pointed-to records are not freed here.
    virtual void RemoveAll() { entries.clear(); }

    bool IsEmpty() const { return entries.empty(); }

    // Takes the head entry off the list. On an empty list: a value-initialised T.
    T RemoveHead()
    {
        if (entries.empty())
            return T();
        T head = entries.front();
        entries.pop_front();
        return head;
    }

    // Appends a copy at the tail. A failed allocation throws std::bad_alloc
    // and leaves the list as it was; true whenever it returns.
    bool AddTail(T const& value)
    {
        entries.push_back(value);
        return true;
    }

    // The entry at a position counted from 0; a value-initialised T outside
    // the entries.
    T Get(int position) const
    {
        if (position < 0 || static_cast<std::size_t>(position) >= entries.size())
            return T();
        return entries[static_cast<std::size_t>(position)];
    }

    int GetCount() const { return static_cast<int>(entries.size()); }

private:
    std::deque<T> entries;
};

#endif
