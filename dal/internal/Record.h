#ifndef QUELLOR_DAL_INTERNAL_RECORD_H
#define QUELLOR_DAL_INTERNAL_RECORD_H

// Records as the library reads, copies, owns and releases them: made from
// the field tables of Columns.h, so that a column added there is read,
// copied and released with no other change.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "quellor_dal/DALSession.h"

#include "Columns.h"
#include "Statement.h"
#include "Text.h"

namespace qdal {

// ---------------------------------------------------------------------------
// Reading a row
// ---------------------------------------------------------------------------

// "SELECT <the columns of `fields`, by name, in their order> <rest>": the
// select list of a read through a field table, so that entry i of the table
// is column i of the result whatever the table's own order. Built once per
// call site:
//
//     static std::string const statement = SelectStatement(kUsersFields, "From users WHERE user_id=$1;");
template <class F, std::size_t N> std::string SelectStatement(F const (&fields)[N], char const* rest)
{
    std::string statement = "SELECT ";
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0)
            statement += ", ";
        statement += ColumnOf(fields[i]).name;
    }
    return statement + " " + rest;
}

// Stores the value at (row, column) of the session's last result in the
// record's member. Texts point into the result: copy them before it goes.
template <class Record>
void ReadMember(CDALSession& session, int row, int column, columns::Member<Record> const& member, Record& record)
{
    if (member.int_member)
        record.*member.int_member = session.GetIntValue(row, column);
    else if (member.int64_member)
        record.*member.int64_member = session.GetInt64Value(row, column);
    else if (member.text_member)
        record.*member.text_member = session.GetCharValue(row, column);
    else if (member.uint32_member)
        record.*member.uint32_member = static_cast<std::uint32_t>(session.GetIntValue(row, column));
    else if (member.flag_member)
        record.*member.flag_member = session.GetIntValue(row, column) != 0;
}

// Reads one row of a SelectStatement of `fields` into `record`, field i
// from column i.
template <class Record, std::size_t N>
void ReadRow(CDALSession& session, int row, columns::Field<Record> const (&fields)[N], Record& record)
{
    for (std::size_t i = 0; i < N; ++i)
        ReadMember(session, row, static_cast<int>(i), fields[i].member, record);
}

// Runs `statement` with `values` bound and reads its first row into `record` through its field
// table. `record` changes only with DAL_OK; DAL_NO_DATA (no row) and
// DAL_ERR_SQL leave it as it was.
template <class Record, std::size_t N>
int SelectRecord(CDALSession& session, std::string const& statement, Args values,
    columns::Field<Record> const (&fields)[N], Record& record)
{
    int const result = Select(session, statement, values);
    if (result != DAL_OK)
        return result;
    Record row{};
    ReadRow(session, 0, fields, row);
    record = row;
    return DAL_OK;
}

// Reads one row of a SelectStatement of a job view's fields into the job's
// two records, field i from column i.
template <std::size_t N>
void ReadJobRow(CDALSession& session, int row, columns::JobField const (&fields)[N], ST_BASIC_JOB_INFO& basic,
    ST_PUBLISH_JOB_INFO& publish)
{
    for (std::size_t i = 0; i < N; ++i) {
        ReadMember(session, row, static_cast<int>(i), fields[i].basic, basic);
        ReadMember(session, row, static_cast<int>(i), fields[i].publish, publish);
    }
}

// ---------------------------------------------------------------------------
// Copying and releasing a record's texts
// ---------------------------------------------------------------------------

// Releases (delete[]) every text of `record` listed in `texts`; each is then null.
template <class Record, std::size_t N> void ReleaseTexts(Record& record, std::array<char * Record::*, N> const& texts)
{
    for (auto member : texts) {
        delete[](record.*member);
        record.*member = nullptr;
    }
}

// Replaces `held` by a deep copy of `source`: every field is copied, each
// text of `texts` into a copy of its own. The copy is made before the old
// texts are released, so `source` may be (or point into) `held`. False when
// a text cannot be allocated; `held` is then value-initialised (all 0, null).
template <class Record, std::size_t N>
bool ReplaceRecord(Record& held, Record const& source, std::array<char * Record::*, N> const& texts)
{
    Record copy = source;
    for (auto member : texts)
        copy.*member = nullptr;
    bool copied = true;
    for (auto member : texts) {
        if (!CopyText(source.*member, copy.*member)) {
            copied = false;
            break;
        }
    }
    ReleaseTexts(held, texts);
    if (!copied) {
        ReleaseTexts(copy, texts);
        held = Record();
        return false;
    }
    held = copy;
    return true;
}

// ---------------------------------------------------------------------------
// Owning an element before (and after) its list holds it
// ---------------------------------------------------------------------------

// A record without texts of its own.
template <class T> void NoTexts(T*) { }

// Releases a record: `Free` releases its texts, then the record is deleted.
template <class T, void (*Free)(T*)> struct FreeRecord {
    void operator()(T* record) const
    {
        Free(record);
        delete record;
    }
};

// An element that no list holds yet: released with its texts on every path
// until it is handed over.
template <class T, void (*Free)(T*) = &NoTexts<T>> using Owned = std::unique_ptr<T, FreeRecord<T, Free>>;

// Appends an owned element to `list`, which then owns it. AddTail either
// appends or throws std::bad_alloc; `element` frees it when it was not
// appended (refused or thrown).
template <class List, class T, class Deleter> bool Append(List& list, std::unique_ptr<T, Deleter>& element)
{
    if (!list.AddTail(element.get()))
        return false;
    static_cast<void>(element.release()); // the list holds it now
    return true;
}

// Empties `list` and releases each element as Owned<T, Free> would.
template <class T, void (*Free)(T*) = &NoTexts<T>, class List> void ReleaseAll(List& list)
{
    while (!list.IsEmpty())
        Owned<T, Free>(list.RemoveHead());
}

} // namespace qdal

#endif
