#ifndef QUELLOR_DAL_INTERNAL_TIMESTAMPEXPR_H
#define QUELLOR_DAL_INTERNAL_TIMESTAMPEXPR_H

#include <cwchar>
#include <string>

namespace qdal {

// Converts a wide-character text to the multibyte encoding of the current
// locale, one character at a time into storage sized to the result. False
// for a null text or a character the locale cannot represent.
bool WideToMultibyte(wchar_t const* text, std::string& out);

// Checks a caller's timestamp expression and, when it is one of the accepted
// forms, writes the expression to place into a statement:
//
//     base [ (+|-) interval ]
//     base:     now() | current_timestamp [(p)] | localtimestamp [(p)]
//               | type 'literal' | 'literal' [ :: type ]
//     type:     timestamp | timestamptz
//               | timestamp with time zone | timestamp without time zone
//     interval: interval 'literal' | 'literal' [ :: interval ]
//
// p is a digit 0 to 6. Keywords in any case, blanks around the parts. A
// literal is single-quoted with quotes inside doubled, and holds only
// letters, digits, blanks and - : . + / _ , characters. In the output every
// literal carries its type ('...'::timestamp, '...'::timestamptz,
// '...'::interval); a literal without a type is a timestamp without time
// zone, the type of the column, so it is stored as written whatever the
// session's time zone. False, with `sql` untouched, for anything else (also
// for a null text).
bool CheckTimestampExpression(char const* text, std::string& sql);

// WideToMultibyte followed by CheckTimestampExpression.
bool CheckTimestampExpression(wchar_t const* text, std::string& sql);

} // namespace qdal

#endif
