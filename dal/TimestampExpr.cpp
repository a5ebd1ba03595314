#include "internal/TimestampExpr.h"

#include <climits>
#include <cstring>

namespace qdal {

bool WideToMultibyte(wchar_t const* text, std::string& out)
{
    if (text == nullptr)
        return false;
    std::string converted;
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (wchar_t const* c = text; *c != L'\0'; ++c) {
        size_t const n = std::wcrtomb(bytes, *c, &state);
        if (n == static_cast<size_t>(-1))
            return false;
        converted.append(bytes, n);
    }
    // Close any shift state the encoding left open.
    size_t const n = std::wcrtomb(bytes, L'\0', &state);
    if (n == static_cast<size_t>(-1))
        return false;
    if (n > 1)
        converted.append(bytes, n - 1);
    out.swap(converted);
    return true;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters a timestamp or interval literal may hold. No backslash, so the
// literal means the same whatever standard_conforming_strings is.
bool IsLiteralChar(char c)
{
    return IsLetter(c) || IsDigit(c) || c == ' ' || std::strchr("-:.+/_,", c) != nullptr;
}

class Parser {
public:
    explicit Parser(char const* text) : p_(text) {}

    void SkipBlanks()
    {
        while (IsBlank(*p_))
            ++p_;
    }

    bool AtEnd() const { return *p_ == '\0'; }

    bool Take(char c)
    {
        if (*p_ != c)
            return false;
        ++p_;
        return true;
    }

    // A keyword in any case, not followed by a letter, digit or underscore.
    bool TakeKeyword(char const* word)
    {
        size_t const n = std::strlen(word);
        for (size_t i = 0; i < n; ++i) {
            char c = p_[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i])
                return false;
        }
        char const next = p_[n];
        if (IsLetter(next) || IsDigit(next) || next == '_')
            return false;
        p_ += n;
        return true;
    }

    // A single-quoted literal; `content` receives it with doubled quotes
    // folded to one.
    bool TakeLiteral(std::string& content)
    {
        if (*p_ != '\'')
            return false;
        char const* q = p_ + 1;
        std::string text;
        for (;;) {
            if (*q == '\'') {
                if (q[1] != '\'')
                    break;
                text += '\'';
                q += 2;
            } else if (*q != '\0' && IsLiteralChar(*q)) {
                text += *q;
                ++q;
            } else {
                return false;  // unterminated, or a character not allowed
            }
        }
        p_ = q + 1;
        content.swap(text);
        return true;
    }

private:
    char const* p_;
};

// The literal as a typed SQL value, quotes doubled again.
std::string TypedLiteral(std::string const& content, char const* type)
{
    std::string out = "'";
    for (char c : content) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    out += "'::";
    out += type;
    return out;
}

} // namespace

bool CheckTimestampExpression(char const* text, std::string& sql)
{
    if (text == nullptr)
        return false;
    Parser in(text);
    std::string out;
    std::string literal;

    in.SkipBlanks();
    if (in.TakeKeyword("now")) {
        in.SkipBlanks();
        if (!in.Take('('))
            return false;
        in.SkipBlanks();
        if (!in.Take(')'))
            return false;
        out = "now()";
    } else if (in.TakeKeyword("current_timestamp")) {
        out = "current_timestamp";
    } else if (in.TakeLiteral(literal)) {
        out = TypedLiteral(literal, "timestamptz");
    } else {
        return false;
    }

    in.SkipBlanks();
    if (!in.AtEnd()) {
        char op = 0;
        if (in.Take('+'))
            op = '+';
        else if (in.Take('-'))
            op = '-';
        else
            return false;
        in.SkipBlanks();
        if (in.TakeKeyword("interval"))
            in.SkipBlanks();
        if (!in.TakeLiteral(literal))
            return false;
        out += ' ';
        out += op;
        out += ' ';
        out += TypedLiteral(literal, "interval");
        in.SkipBlanks();
        if (!in.AtEnd())
            return false;
    }
    sql.swap(out);
    return true;
}

bool CheckTimestampExpression(wchar_t const* text, std::string& sql)
{
    std::string converted;
    if (!WideToMultibyte(text, converted))
        return false;
    // A converted text with an embedded zero cannot happen (the wide text
    // ends at its first zero), so the byte parser sees all of it.
    return CheckTimestampExpression(converted.c_str(), sql);
}

} // namespace qdal
