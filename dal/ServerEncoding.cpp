#include "internal/ServerEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <libpq-fe.h>
#include <openssl/crypto.h>

namespace qdal {

namespace {

// The server's encodings (as the server names them) with the converter of
// the C library that gives the same bytes for every character that both
// know. Encodings for which the two differ (BIG5, GB18030, the JIS X 0213
// pair) or that were not compared (EUC_TW, MULE_INTERNAL) are left out.
struct EncodingName {
    char const* server;
    char const* iconv;
};
EncodingName const kEncodings[] = {
    {"UTF8", "UTF-8"},
    {"LATIN1", "ISO-8859-1"},
    {"LATIN2", "ISO-8859-2"},
    {"LATIN3", "ISO-8859-3"},
    {"LATIN4", "ISO-8859-4"},
    {"LATIN5", "ISO-8859-9"},
    {"LATIN6", "ISO-8859-10"},
    {"LATIN7", "ISO-8859-13"},
    {"LATIN8", "ISO-8859-14"},
    {"LATIN9", "ISO-8859-15"},
    {"LATIN10", "ISO-8859-16"},
    {"ISO_8859_5", "ISO-8859-5"},
    {"ISO_8859_6", "ISO-8859-6"},
    {"ISO_8859_7", "ISO-8859-7"},
    {"ISO_8859_8", "ISO-8859-8"},
    {"WIN866", "CP866"},
    {"WIN874", "CP874"},
    {"WIN1250", "CP1250"},
    {"WIN1251", "CP1251"},
    {"WIN1252", "CP1252"},
    {"WIN1253", "CP1253"},
    {"WIN1254", "CP1254"},
    {"WIN1255", "CP1255"},
    {"WIN1256", "CP1256"},
    {"WIN1257", "CP1257"},
    {"WIN1258", "CP1258"},
    {"KOI8R", "KOI8-R"},
    {"KOI8U", "KOI8-U"},
    // The server's SJIS is the Windows code page (backslash, not yen, at 0x5c).
    {"SJIS", "CP932"},
    {"EUC_JP", "EUC-JP-MS"},
    {"EUC_CN", "EUC-CN"},
    {"EUC_KR", "EUC-KR"},
    {"GBK", "CP936"},
    {"UHC", "CP949"},
    {"JOHAB", "JOHAB"},
};

char const* IconvName(char const* server_name)
{
    for (EncodingName const& e : kEncodings) {
        if (std::strcmp(e.server, server_name) == 0)
            return e.iconv;
    }
    return nullptr;
}

bool IsAscii(char const* text)
{
    for (char const* c = text; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) >= 0x80)
            return false;
    }
    return true;
}

// Bytes wiped before they are released.
struct WipedBytes {
    explicit WipedBytes(size_t size)
        : bytes(size)
    {
    }
    ~WipedBytes()
    {
        if (!bytes.empty())
            OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    WipedBytes(WipedBytes const&) = delete;
    WipedBytes& operator=(WipedBytes const&) = delete;
    std::vector<char> bytes;
};

struct Converter {
    explicit Converter(char const* to, char const* from)
        : cd(iconv_open(to, from))
    {
    }
    ~Converter()
    {
        if (ok())
            iconv_close(cd);
    }
    Converter(Converter const&) = delete;
    Converter& operator=(Converter const&) = delete;
    // (iconv_t)-1 is iconv_open's failure value.
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); } // NOLINT(performance-no-int-to-ptr)
    iconv_t cd;
};

// The whole text converted, or false on any character that does not convert.
bool Convert(char const* to, char const* from, char const* text, std::string& out)
{
    Converter converter(to, from);
    if (!converter.ok())
        return false;
    size_t const length = std::strlen(text);
    // Four bytes a byte hold any of these conversions; grown if not.
    for (size_t capacity = 4 * length + 16;; capacity *= 2) {
        WipedBytes output(capacity);
        // iconv's input pointer is not const, but the input is only read.
        char* in = const_cast<char*>(text);
        size_t in_left = length;
        char* to_ptr = output.bytes.data();
        size_t out_left = capacity;
        iconv(converter.cd, nullptr, nullptr, nullptr, nullptr);
        size_t done = iconv(converter.cd, &in, &in_left, &to_ptr, &out_left);
        if (done != static_cast<size_t>(-1))
            done = iconv(converter.cd, nullptr, nullptr, &to_ptr, &out_left); // close any shift state
        if (done == static_cast<size_t>(-1) && errno == E2BIG)
            continue;
        // A failure (no such character in the target, invalid input) or a
        // character replaced by a stand-in: not the server's bytes.
        if (done != 0 || in_left != 0)
            return false;
        out.assign(output.bytes.data(), capacity - out_left);
        return true;
    }
}

} // namespace

bool ToServerEncoding(PGconn* conn, char const* text, std::string& out)
{
    if (text == nullptr)
        return false;
    char const* client = conn ? PQparameterStatus(conn, "client_encoding") : nullptr;
    char const* server = conn ? PQparameterStatus(conn, "server_encoding") : nullptr;
    if (IsAscii(text) ||
        (client != nullptr && server != nullptr &&
            (std::strcmp(client, server) == 0 || std::strcmp(client, "SQL_ASCII") == 0 ||
                std::strcmp(server, "SQL_ASCII") == 0))) {
        out = text;
        return true;
    }
    if (client == nullptr || server == nullptr)
        return false;
    char const* from = IconvName(client);
    char const* to = IconvName(server);
    if (from == nullptr || to == nullptr)
        return false;
    return Convert(to, from, text, out);
}

} // namespace qdal
