#ifndef QUELLOR_DAL_INTERNAL_STATEMENT_H
#define QUELLOR_DAL_INTERNAL_STATEMENT_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "quellor_dal/DALSession.h"

namespace qdal {

// The one way an operation runs a statement: its text is the library's own,
// every value a caller gave goes as a bound parameter ($1, $2, ...):
//
//     Run(s, "UPDATE publish_job SET ext_result=$1 WHERE publish_job_id=$2;", {ext_result, publish_job_id});
//     Select(s, "SELECT value FROM settings WHERE section_name=$1 AND key_name=$2;",
//         {Text(section_name, "section_name"), Text(key_name, "key_name")});
//
// Both run through SessionAccess::ExecParams, so that a call's deadline and
// failure report apply to every statement of an operation.

// One bound value: a 32-bit integer, a 64-bit integer or a text (null gives
// SQL NULL). A 32-bit unsigned field goes as Signed32 of it, the way the
// integer columns hold it; the other integer types are refused at compile
// time so that none goes out as a wider number than its column holds.
class Arg {
public:
    Arg(int value);
    Arg(long long value);
    Arg(char const* text, char const* argument = nullptr)
        : text_(text)
        , argument_(argument)
    {
    }
    Arg(std::string const& text, char const* argument = nullptr)
        : Arg(text.c_str(), argument)
    {
    }
    Arg(long) = delete;
    Arg(unsigned) = delete;
    Arg(unsigned long) = delete;
    Arg(unsigned long long) = delete;
    Arg(bool) = delete;

    // The value's text as the server takes it; null for SQL NULL.
    char const* value() const { return number_ ? digits_ : text_; }
    // The caller's argument the value comes from (a static text), or null.
    char const* argument() const { return argument_; }

private:
    bool number_ = false;
    char digits_[21] = {}; // "-9223372036854775808" and its end
    char const* text_ = nullptr;
    char const* argument_ = nullptr;
};

// A caller's text, named by its argument: a server that refuses the value
// (not valid in the connection's encoding, a date it cannot read) is
// reported as "argument '<argument>' was refused by the server: ...".
inline Arg Text(char const* text, char const* argument) { return Arg(text, argument); }
inline Arg Text(std::string const& text, char const* argument) { return Arg(text, argument); }

// An unsigned 32-bit value as the signed value of its 32 bits (4294967295
// is -1), as the integer columns hold it.
int Signed32(unsigned long value);

// The values of one statement, in the order of their numbers: a braced
// list (which lives until the end of the statement that calls) or a vector.
class Args {
public:
    Args() = default;
    Args(std::initializer_list<Arg> values)
        : list_(values)
    {
    }
    Args(std::vector<Arg> const& values)
        : vector_(&values)
    {
    }
    Arg const* begin() const { return vector_ ? vector_->data() : list_.begin(); }
    Arg const* end() const { return begin() + size(); }
    std::size_t size() const { return vector_ ? vector_->size() : list_.size(); }

private:
    std::initializer_list<Arg> list_;
    std::vector<Arg> const* vector_ = nullptr;
};

// A SELECT (or any statement that returns rows and changes nothing):
// DAL_OK with rows, DAL_NO_DATA without, DAL_ERR_SQL on failure. `rows`
// gets the number of rows (0 on failure).
int Select(CDALSession& session, char const* statement, Args values, int& rows);
int Select(CDALSession& session, char const* statement, Args values = {});
inline int Select(CDALSession& session, std::string const& statement, Args values = {})
{
    return Select(session, statement.c_str(), values);
}

// An INSERT, UPDATE or DELETE (or a SELECT that changes the database, such
// as nextval): DAL_OK when it changed or returned a row, DAL_NO_DATA when
// none, DAL_ERR_SQL on failure. A deadline report of it says whether the
// change can have been applied.
int Run(CDALSession& session, char const* statement, Args values = {});
inline int Run(CDALSession& session, std::string const& statement, Args values = {})
{
    return Run(session, statement.c_str(), values);
}

// printf-style formatting into a string sized to the text: nothing is ever
// truncated and nothing can overflow. For statements, only for identifiers
// the library checked and its own constants, never for a caller's value.
std::string Format(char const* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace qdal

#endif
