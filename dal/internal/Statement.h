#ifndef QUELLOR_DAL_INTERNAL_STATEMENT_H
#define QUELLOR_DAL_INTERNAL_STATEMENT_H

#include <memory>
#include <string>

#include "quellor_dal/DALSession.h"

namespace qdal {

// printf-style statement formatting into a string sized to the statement:
// nothing is ever truncated and nothing can overflow.
std::string Format(char const* format, ...) __attribute__((format(printf, 1, 2)));

// Owner of the session's escaped copy of a caller's text, released with
// delete[] on every path.
//
//     Escaped name(session, caller_name);
//     if (!name.ok()) return DAL_ERR_SQL;
//     Format("... WHERE name='%s';", name.c_str());
//
//     Escaped name(session, caller_name, "name");   // a refusal is reported
//
//     Escaped path(session, caller_path, "path");
//     if (int const refused = path.Require()) return refused;  // null or refused
//
// ok() is false only when a non-null text was refused by the escape (invalid
// in the client encoding, or no connection). For a null text ok() is true,
// is_null() is true and c_str() gives the empty text.
class Escaped {
public:
    Escaped(CDALSession& session, char const* text)
        : copy_(session.EscapeString(text))
        , null_(text == nullptr)
        , argument_(nullptr)
    {
    }
    // The same, naming the caller's argument (a static text) in the failure
    // report when the escape refuses the text.
    Escaped(CDALSession& session, char const* text, char const* argument);
    bool ok() const { return null_ || copy_ != nullptr; }
    bool is_null() const { return null_; }
    char const* c_str() const { return copy_ ? copy_.get() : ""; }
    // For a text that must be there: DAL_OK when it was escaped, else
    // DAL_ERR_SQL with a report (a null text is named as the argument; a
    // refusal was reported when escaping).
    int Require() const;

private:
    std::unique_ptr<char[]> copy_;
    bool null_;
    char const* argument_;
};

// The report of a caller's text that the escape refused: DAL_ERR_SQL.
int FailRefusedText(char const* argument);

} // namespace qdal

#endif
