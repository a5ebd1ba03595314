#ifndef QUELLOR_DAL_INTERNAL_SERVERENCODING_H
#define QUELLOR_DAL_INTERNAL_SERVERENCODING_H

#include <string>

#include "quellor_dal/DALSession.h"

namespace qdal {

// Writes to `out` the bytes that the server holds for `text`, a zero-ended
// text in the connection's client encoding: the text as it is when it is
// ASCII, when the two encodings are the same or when either is SQL_ASCII (the
// server then converts nothing); otherwise the text converted on the client,
// so that it never leaves the process. The conversion is done only between
// encodings whose conversion here gives the same bytes as the server's own.
//
// False, with `out` untouched, where no conversion is possible: an encoding
// without such a conversion, a character that the server encoding lacks, a
// text that is not valid in the client encoding, or a null text. The caller
// wipes `out` when the text is a secret; the working copies here are wiped.
bool ToServerEncoding(PGconn* conn, char const* text, std::string& out);

} // namespace qdal

#endif
