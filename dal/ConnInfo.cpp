// Connection strings as the library shows them: with their secrets hidden.
#include "internal/ConnInfo.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <libpq-fe.h>

namespace qdal {

namespace {

char const kMask[] = "***";
// A dbname holding a connection string holding another: deeper than this is
// masked whole.
int const kMaxDepth = 3;

// ---- What libpq makes of a string.

struct OptionsFree {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsFree>;

Options Parse(std::string const& conninfo)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (error != nullptr)
        PQfreemem(error);
    return Options(options);
}

bool IsSecretOption(PQconninfoOption const& o) { return o.dispchar != nullptr && std::strchr(o.dispchar, '*'); }

// libpq's keywords, and which hold secrets.
struct Keyword {
    std::string name;
    bool secret;
};

std::vector<Keyword> const& Keywords()
{
    static std::vector<Keyword> const keywords = [] {
        std::vector<Keyword> list;
        Options all = Parse("");
        for (PQconninfoOption* o = all.get(); o != nullptr && o->keyword != nullptr; ++o)
            list.push_back({o->keyword, IsSecretOption(*o)});
        return list;
    }();
    return keywords;
}

enum class KeyKind { Plain, Secret, Unknown };

KeyKind KindOf(std::string const& name)
{
    for (Keyword const& k : Keywords())
        if (k.name == name)
            return k.secret ? KeyKind::Secret : KeyKind::Plain;
    return KeyKind::Unknown;
}

size_t UriPrefixLength(std::string const& s)
{
    for (char const* prefix : {"postgresql://", "postgres://"}) {
        size_t const n = std::strlen(prefix);
        if (s.compare(0, n, prefix) == 0)
            return n;
    }
    return 0;
}

// libpq reads a dbname like this as a connection string of its own.
bool HoldsConnInfo(std::string const& v) { return UriPrefixLength(v) != 0 || v.find('=') != std::string::npos; }

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A value in keyword/value form, quoted when it has to be (or `always`).
std::string Quote(std::string const& v, bool always = false)
{
    bool plain = !v.empty() && !always;
    for (char c : v)
        if (IsSpace(c) || c == '\'' || c == '\\')
            plain = false;
    if (plain)
        return v;
    std::string out = "'";
    for (char c : v) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(std::string const& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string PercentEncode(std::string const& s)
{
    static char const hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : s) {
        unsigned char const u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~' || c == '*') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// ---- Keyword/value text, read as libpq reads it, without failing.

struct Token {
    size_t begin; // of the keyword
    size_t name_end;
    bool has_value;         // false: no '=' after the keyword
    size_t value_begin = 0; // the value as written (quotes included)
    size_t value_end = 0;
    std::string name;
    std::string value; // with quotes and escapes resolved
};

std::vector<Token> Tokenize(std::string const& s)
{
    std::vector<Token> tokens;
    size_t i = 0, n = s.size();
    while (i < n) {
        if (IsSpace(s[i])) {
            ++i;
            continue;
        }
        Token t;
        t.begin = i;
        while (i < n && s[i] != '=' && !IsSpace(s[i]))
            ++i;
        t.name_end = i;
        t.name = s.substr(t.begin, i - t.begin);
        size_t j = i;
        while (j < n && IsSpace(s[j]))
            ++j;
        if (j >= n || s[j] != '=') {
            t.has_value = false;
            tokens.push_back(std::move(t));
            continue;
        }
        t.has_value = true;
        i = j + 1;
        while (i < n && IsSpace(s[i]))
            ++i;
        t.value_begin = i;
        if (i < n && s[i] == '\'') {
            ++i;
            while (i < n && s[i] != '\'') {
                if (s[i] == '\\' && i + 1 < n)
                    ++i;
                t.value += s[i++];
            }
            if (i < n)
                ++i; // the closing quote (an unterminated value runs to the end)
        } else {
            while (i < n && !IsSpace(s[i])) {
                if (s[i] == '\\' && i + 1 < n)
                    ++i;
                t.value += s[i++];
            }
        }
        t.value_end = i;
        tokens.push_back(std::move(t));
    }
    return tokens;
}

std::string RedactDepth(std::string const& conninfo, int depth);
void CollectSecrets(std::string const& conninfo, int depth, std::vector<std::string>& out);

// Keyword/value text with the values of secret and unknown keywords masked,
// a dbname holding a connection string redacted, and bare words (no '=')
// masked. Spacing and order are kept.
std::string RedactKeywordText(std::string const& s, int depth)
{
    std::string out;
    size_t copied = 0;
    for (Token const& t : Tokenize(s)) {
        if (!t.has_value) {
            out.append(s, copied, t.begin - copied);
            out += kMask;
            copied = t.name_end;
            continue;
        }
        KeyKind const kind = KindOf(t.name);
        std::string replacement;
        if (kind != KeyKind::Plain)
            replacement = kMask;
        else if (t.name == "dbname" && HoldsConnInfo(t.value))
            replacement = Quote(RedactDepth(t.value, depth + 1), s[t.value_begin] == '\'');
        else
            continue;
        out.append(s, copied, t.value_begin - copied);
        out += replacement;
        copied = t.value_end;
    }
    out.append(s, copied, std::string::npos);
    return out;
}

// ---- URI text.

struct UriParts {
    size_t prefix = 0;
    size_t at = std::string::npos;    // the '@' ending the user part, if any
    size_t colon = std::string::npos; // the ':' before the password, if any
    size_t path = std::string::npos;  // the '/' before the dbname, if any
    size_t query = std::string::npos; // the '?', if any
};

// As libpq splits a URI: the user part ends at the first '@' before any '/'
// (with `last_at`, at the last '@').
UriParts SplitUri(std::string const& s, bool last_at)
{
    UriParts p;
    p.prefix = UriPrefixLength(s);
    size_t i = p.prefix;
    while (i < s.size() && s[i] != '@' && s[i] != '/')
        ++i;
    if (last_at) {
        // A URI libpq refuses: the user part may run to the last '@'.
        size_t const last = s.rfind('@');
        if (last != std::string::npos && last >= p.prefix)
            i = last;
    }
    size_t host = p.prefix;
    if (i < s.size() && s[i] == '@') {
        p.at = i;
        size_t const c = s.find(':', p.prefix);
        if (c < i)
            p.colon = c;
        host = i + 1;
    }
    p.query = s.find('?', host);
    p.path = s.find('/', host);
    if (p.path != std::string::npos && p.query != std::string::npos && p.path > p.query)
        p.path = std::string::npos;
    return p;
}

struct Param {
    size_t begin, eq, end; // eq == end: no '='
};

std::vector<Param> QueryParams(std::string const& s, size_t query)
{
    std::vector<Param> params;
    if (query == std::string::npos)
        return params;
    size_t i = query + 1;
    while (i <= s.size()) {
        size_t end = s.find('&', i);
        if (end == std::string::npos)
            end = s.size();
        size_t eq = s.find('=', i);
        if (eq == std::string::npos || eq > end)
            eq = end;
        if (end > i)
            params.push_back({i, eq, end});
        i = end + 1;
    }
    return params;
}

// A URI with its password part, the values of secret and unknown query
// keywords and a dbname holding a connection string masked. `strict` (a URI
// libpq refuses): the whole user part and any non-numeric port are masked.
std::string RedactUriText(std::string const& s, int depth, bool strict)
{
    UriParts const p = SplitUri(s, strict);
    struct Piece {
        size_t begin, end;
        std::string text;
    };
    std::vector<Piece> pieces;
    if (p.at != std::string::npos) {
        if (strict)
            pieces.push_back({p.prefix, p.at, kMask});
        else if (p.colon != std::string::npos)
            pieces.push_back({p.colon + 1, p.at, kMask});
    }
    size_t const host = p.at != std::string::npos ? p.at + 1 : p.prefix;
    size_t const host_end = std::min(p.path, std::min(p.query, s.size()));
    if (strict && host_end > host) {
        // host:port,host:port: a port that is not a number may be anything.
        size_t i = host;
        while (i < host_end) {
            size_t comma = s.find(',', i);
            if (comma == std::string::npos || comma > host_end)
                comma = host_end;
            size_t const colon = s.rfind(':', comma - 1);
            if (colon != std::string::npos && colon >= i && colon + 1 < comma && s[i] != '[') {
                bool digits = true;
                for (size_t k = colon + 1; k < comma; ++k)
                    digits = digits && std::isdigit(static_cast<unsigned char>(s[k]));
                if (!digits)
                    pieces.push_back({colon + 1, comma, kMask});
            }
            i = comma + 1;
        }
    }
    if (p.path != std::string::npos) {
        size_t const end = std::min(p.query, s.size());
        std::string const dbname = PercentDecode(s.substr(p.path + 1, end - p.path - 1));
        if (HoldsConnInfo(dbname))
            pieces.push_back({p.path + 1, end, PercentEncode(RedactDepth(dbname, depth + 1))});
    }
    for (Param const& q : QueryParams(s, p.query)) {
        if (q.eq == q.end) {
            if (strict)
                pieces.push_back({q.begin, q.end, kMask});
            continue;
        }
        std::string const name = PercentDecode(s.substr(q.begin, q.eq - q.begin));
        std::string const value = PercentDecode(s.substr(q.eq + 1, q.end - q.eq - 1));
        KeyKind const kind = KindOf(name);
        if (kind != KeyKind::Plain && !(name == "ssl" && !strict)) // ssl=true: libpq's URI-only keyword
            pieces.push_back({q.eq + 1, q.end, kMask});
        else if (name == "dbname" && HoldsConnInfo(value))
            pieces.push_back({q.eq + 1, q.end, PercentEncode(RedactDepth(value, depth + 1))});
    }
    std::sort(pieces.begin(), pieces.end(), [](Piece const& a, Piece const& b) { return a.begin < b.begin; });
    std::string out;
    size_t copied = 0;
    for (Piece const& piece : pieces) {
        if (piece.begin < copied)
            continue;
        out.append(s, copied, piece.begin - copied);
        out += piece.text;
        copied = piece.end;
    }
    out.append(s, copied, std::string::npos);
    return out;
}

// ---- Redaction of a string libpq reads, checked against what libpq reads.

// What each option should read after redaction.
std::vector<std::pair<bool, std::string>> Expected(PQconninfoOption const* options, int depth)
{
    std::vector<std::pair<bool, std::string>> expected;
    for (PQconninfoOption const* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr)
            expected.emplace_back(false, std::string());
        else if (IsSecretOption(*o))
            expected.emplace_back(true, kMask);
        else if (std::strcmp(o->keyword, "dbname") == 0 && HoldsConnInfo(o->val))
            expected.emplace_back(true, RedactDepth(o->val, depth + 1));
        else
            expected.emplace_back(true, o->val);
    }
    return expected;
}

bool Reads(std::string const& candidate, std::vector<std::pair<bool, std::string>> const& expected)
{
    Options parsed = Parse(candidate);
    if (!parsed)
        return false;
    size_t i = 0;
    for (PQconninfoOption const* o = parsed.get(); o->keyword != nullptr; ++o, ++i) {
        if (i >= expected.size() || (o->val != nullptr) != expected[i].first)
            return false;
        if (o->val != nullptr && expected[i].second != o->val)
            return false;
    }
    return i == expected.size();
}

std::string RedactDepth(std::string const& conninfo, int depth)
{
    if (depth > kMaxDepth)
        return kMask;
    // libpq reads up to a NUL byte; nothing after one is shown.
    std::string s = conninfo.substr(0, conninfo.find('\0')); // returned by move
    bool const uri = UriPrefixLength(s) != 0;
    Options options = Parse(s);
    if (!options)
        return uri ? RedactUriText(s, depth, true) : RedactKeywordText(s, depth);

    // A URI whose user part libpq does not see although an '@' follows (a
    // password holding '/' unencoded) is shown as one libpq refuses.
    if (uri) {
        UriParts const p = SplitUri(s, false);
        if (p.at == std::string::npos && s.find('@', p.prefix) < std::min(p.query, s.size()))
            return RedactUriText(s, depth, true);
    }
    std::vector<std::pair<bool, std::string>> const expected = Expected(options.get(), depth);
    if (Reads(s, expected))
        return s; // nothing to hide
    std::string candidate = uri ? RedactUriText(s, depth, false) : RedactKeywordText(s, depth);
    if (Reads(candidate, expected))
        return candidate;
    // The text's own form could not be kept: the options as keyword/value.
    std::string rebuilt;
    size_t i = 0;
    for (PQconninfoOption const* o = options.get(); o->keyword != nullptr; ++o, ++i) {
        if (!expected[i].first)
            continue;
        if (!rebuilt.empty())
            rebuilt += ' ';
        rebuilt += std::string(o->keyword) + "=" + (expected[i].second.empty() ? "''" : Quote(expected[i].second));
    }
    return rebuilt;
}

// ---- Secrets of a string, for scrubbing other text.

void Add(std::vector<std::string>& out, std::string const& secret)
{
    if (!secret.empty())
        out.push_back(secret);
}

// Everything the keyword/value or URI text holds that could be a password,
// as libpq would read it and as written.
void CollectTextSecrets(std::string const& s, int depth, std::vector<std::string>& out)
{
    if (UriPrefixLength(s) != 0) {
        for (bool last_at : {false, true}) {
            UriParts const p = SplitUri(s, last_at);
            if (p.at != std::string::npos && p.colon != std::string::npos) {
                std::string const raw = s.substr(p.colon + 1, p.at - p.colon - 1);
                Add(out, raw);
                Add(out, PercentDecode(raw));
            }
            if (p.path != std::string::npos) {
                size_t const end = std::min(p.query, s.size());
                std::string const dbname = PercentDecode(s.substr(p.path + 1, end - p.path - 1));
                if (HoldsConnInfo(dbname))
                    CollectSecrets(dbname, depth + 1, out);
            }
            for (Param const& q : QueryParams(s, p.query)) {
                std::string const name = PercentDecode(s.substr(q.begin, q.eq - q.begin));
                std::string const raw = q.eq == q.end ? std::string() : s.substr(q.eq + 1, q.end - q.eq - 1);
                KeyKind const kind = KindOf(name);
                if (q.eq == q.end) {
                    Add(out, name);
                } else if (kind != KeyKind::Plain && name != "ssl") {
                    Add(out, raw);
                    Add(out, PercentDecode(raw));
                } else if (name == "dbname" && HoldsConnInfo(PercentDecode(raw))) {
                    CollectSecrets(PercentDecode(raw), depth + 1, out);
                }
            }
        }
        return;
    }
    for (Token const& t : Tokenize(s)) {
        if (!t.has_value) {
            Add(out, t.name);
            continue;
        }
        KeyKind const kind = KindOf(t.name);
        if (kind != KeyKind::Plain) {
            Add(out, t.value);
            std::string raw = s.substr(t.value_begin, t.value_end - t.value_begin);
            if (!raw.empty() && raw.front() == '\'') {
                raw.erase(0, 1);
                if (!raw.empty() && raw.back() == '\'')
                    raw.pop_back();
            }
            Add(out, raw);
        } else if (t.name == "dbname" && HoldsConnInfo(t.value)) {
            CollectSecrets(t.value, depth + 1, out);
        }
    }
}

void CollectSecrets(std::string const& conninfo, int depth, std::vector<std::string>& out)
{
    if (depth > kMaxDepth)
        return;
    size_t const nul = conninfo.find('\0');
    std::string const s = conninfo.substr(0, nul);
    if (nul != std::string::npos)
        CollectTextSecrets(conninfo.substr(nul + 1), depth, out);
    if (Options options = Parse(s)) {
        for (PQconninfoOption const* o = options.get(); o->keyword != nullptr; ++o) {
            if (o->val == nullptr)
                continue;
            if (IsSecretOption(*o))
                Add(out, o->val);
            else if (std::strcmp(o->keyword, "dbname") == 0 && HoldsConnInfo(o->val))
                CollectSecrets(o->val, depth + 1, out);
        }
    }
    CollectTextSecrets(s, depth, out);
}

} // namespace

std::string RedactConnInfo(std::string const& conninfo) { return RedactDepth(conninfo, 0); }

std::string ConnInfoProblem(std::string const& conninfo)
{
    if (conninfo.find('\0') != std::string::npos)
        return "it holds a NUL byte";
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    std::string const said = error != nullptr ? error : "";
    if (error != nullptr)
        PQfreemem(error);
    if (options != nullptr) {
        PQconninfoFree(options);
        return std::string();
    }
    // libpq's message quotes the piece it stopped at, which may be part of a
    // password: only the kind of problem is kept.
    struct Kind {
        char const* found;
        char const* words;
    } const kinds[] = {
        {"missing \"=\" after", "missing '=' after a keyword; trailing '#' comment?"},
        {"unterminated quoted string", "a quoted value is not terminated"},
        {"invalid connection option", "an unknown keyword"},
        {"percent-encoded", "a malformed percent-encoded value in the URI"},
        {"query parameter", "a malformed query parameter in the URI"},
        {"IPv6", "a malformed IPv6 host address in the URI"},
        {"unexpected character",
            "an unexpected character in the URI (a '/', '@' or ':' in a password must be "
            "percent-encoded)"},
        {"URI", "a malformed URI"},
        {"out of memory", "libpq ran out of memory while reading it"},
    };
    for (Kind const& kind : kinds)
        if (said.find(kind.found) != std::string::npos)
            return kind.words;
    return "libpq cannot read it";
}

std::vector<std::string> SecretsOf(std::string const& conninfo)
{
    std::vector<std::string> secrets;
    CollectSecrets(conninfo, 0, secrets);
    // Longest first, so that a secret inside another does not leave part of it.
    std::sort(secrets.begin(), secrets.end(),
        [](std::string const& a, std::string const& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
    secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
    return secrets;
}

std::string ScrubSecrets(std::string text, std::string const& conninfo)
{
    if (text.empty())
        return text;
    return ScrubSecrets(std::move(text), SecretsOf(conninfo));
}

std::string ScrubSecrets(std::string text, std::vector<std::string> const& secrets)
{
    for (std::string const& secret : secrets) {
        if (text.find(secret) == std::string::npos)
            continue;
        std::string out;
        size_t from = 0, at;
        while ((at = text.find(secret, from)) != std::string::npos) {
            out.append(text, from, at - from);
            out += kMask;
            from = at + secret.size();
        }
        out.append(text, from, std::string::npos);
        text.swap(out);
    }
    return text;
}

} // namespace qdal
