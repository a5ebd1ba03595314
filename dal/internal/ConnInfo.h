#ifndef QUELLOR_DAL_INTERNAL_CONNINFO_H
#define QUELLOR_DAL_INTERNAL_CONNINFO_H

#include <string>
#include <vector>

namespace qdal {

// Connection strings as the library shows them: every secret hidden, on
// libpq's own parse (PQconninfoParse; the options whose dispchar is '*').

// The connection string with every password (and other secret keyword)
// replaced by ***, as libpq parses it: keyword/value strings, URIs
// (postgresql://user:pw@host/db, ?password=...), and a dbname that itself
// holds a connection string. The text keeps its form where it can. A string
// libpq cannot parse keeps only what cannot be a password.
std::string RedactConnInfo(std::string const& conninfo);

// Empty when libpq reads `conninfo`; otherwise the kind of problem in fixed
// words ("missing '=' after a keyword; trailing '#' comment?"), never
// libpq's own message (which quotes pieces of the string).
std::string ConnInfoProblem(std::string const& conninfo);

// `text` with every password value of `conninfo` (as parsed, as written and,
// for a URI, percent-encoded; also inside a dbname that holds a connection
// string) replaced by ***.
std::string ScrubSecrets(std::string text, std::string const& conninfo);
// The same in two steps, for many texts of one connection string: its
// secrets (longest first, each once), then each text scrubbed of them.
std::vector<std::string> SecretsOf(std::string const& conninfo);
std::string ScrubSecrets(std::string text, std::vector<std::string> const& secrets);

} // namespace qdal

#endif
