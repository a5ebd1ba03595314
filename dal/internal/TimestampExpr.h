#ifndef QUELLOR_DAL_INTERNAL_TIMESTAMPEXPR_H
#define QUELLOR_DAL_INTERNAL_TIMESTAMPEXPR_H

#include <cwchar>
#include <string>
#include <vector>

namespace qdal {

// Converts a wide-character text to the multibyte encoding of the current
// locale, one character at a time into storage sized to the result. False
// for a null text or a character the locale cannot represent.
bool WideToMultibyte(wchar_t const* text, std::string& out);

// A checked timestamp expression: `sql` is the library's text of it, with
// "$1", "$2" (each cast to its type) in place of the caller's literals, and
// `literals` holds their texts in that order, to be bound as those
// parameters:
//
//     "'2024-01-01' - interval '1 day'"  gives  "$1::timestamp - $2::interval"
//                                               with {"2024-01-01", "1 day"}
struct CheckedTimestamp {
    std::string sql;
    std::vector<std::string> literals;
};

// Checks a caller's timestamp expression and, when it is one of the accepted
// forms, gives it as a CheckedTimestamp:
//
//     base [ (+|-) interval ]
//     base:     now() | current_timestamp [(p)] | localtimestamp [(p)]
//               | type 'literal' | 'literal' [ :: type ]
//     type:     timestamp | timestamptz
//               | timestamp with time zone | timestamp without time zone
//     interval: interval 'literal' | 'literal' [ :: interval ]
//
// p is a digit 0 to 6. Keywords in any case, blanks around the parts. A
// literal is single-quoted with quotes inside doubled (folded to one in its
// text), and holds only letters, digits, blanks and - : . + / _ ,
// characters. Every parameter carries its type ($n::timestamp,
// $n::timestamptz, $n::interval); a literal without a type is a timestamp
// without time zone, the type of the column, so it is stored as written
// whatever the session's time zone. False, with `checked` untouched, for
// anything else (also for a null text).
bool CheckTimestampExpression(char const* text, CheckedTimestamp& checked);

// WideToMultibyte followed by CheckTimestampExpression.
bool CheckTimestampExpression(wchar_t const* text, CheckedTimestamp& checked);

} // namespace qdal

#endif
