#ifndef QUELLOR_DAL_INTERNAL_IDENTIFIER_H
#define QUELLOR_DAL_INTERNAL_IDENTIFIER_H

namespace qdal {

// True for a plain SQL identifier that may stand in a statement unquoted: an
// ASCII letter or underscore, then ASCII letters, digits or underscores, 63
// bytes at most (the server's limit for a name). False for a null text.
bool IsPlainIdentifier(char const* text);

} // namespace qdal

#endif
