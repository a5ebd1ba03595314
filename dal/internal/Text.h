#ifndef QUELLOR_DAL_INTERNAL_TEXT_H
#define QUELLOR_DAL_INTERNAL_TEXT_H

#include <memory>

namespace qdal {

// Stores in `target` a heap copy (new[], released with delete[]) of a
// zero-terminated text; a null text gives null. False when the copy cannot
// be allocated, with `target` null. Never throws: the record setters report
// a failed copy through their result.
bool CopyText(char const* source, char*& target);
// The same into an owner of the copy.
bool CopyText(char const* source, std::unique_ptr<char[]>& target);

// atoi's conversion (leading blanks and a sign, the leading digits, 0 without
// any; null gives 0), written with strtol so that out-of-range text is
// defined behaviour (it wraps as atoi does here). GetIntValue reads so.
int IntOfText(char const* text);

} // namespace qdal

#endif
