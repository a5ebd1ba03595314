#include "internal/TimestampExpr.h"

#include <climits>
#include <cstring>
#include <utility>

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
bool IsLiteralChar(char c) { return IsLetter(c) || IsDigit(c) || c == ' ' || std::strchr("-:.+/_,", c) != nullptr; }

class Parser {
public:
    explicit Parser(char const* text)
        : p_(text)
    {
    }

    void SkipBlanks()
    {
        while (IsBlank(*p_))
            ++p_;
    }

    bool AtEnd() const { return *p_ == '\0'; }

    bool TakeDigit(char& digit)
    {
        if (!IsDigit(*p_))
            return false;
        digit = *p_++;
        return true;
    }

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
                return false; // unterminated, or a character not allowed
            }
        }
        p_ = q + 1;
        content.swap(text);
        return true;
    }

private:
    char const* p_;
};

// The literal as a typed parameter: its text joins the values to bind and
// the expression gets "$n::type" in its place.
std::string TypedParameter(std::string& content, char const* type, std::vector<std::string>& literals)
{
    literals.push_back(std::move(content));
    return "$" + std::to_string(literals.size()) + "::" + type;
}

// A timestamp type name: timestamptz, or timestamp optionally followed by
// "with time zone" or "without time zone". `type` receives the name to
// write: "timestamptz" or "timestamp".
bool TakeTimestampType(Parser& in, char const*& type)
{
    if (in.TakeKeyword("timestamptz")) {
        type = "timestamptz";
        return true;
    }
    if (!in.TakeKeyword("timestamp"))
        return false;
    type = "timestamp";
    Parser saved = in;
    in.SkipBlanks();
    bool with_zone = false;
    if (in.TakeKeyword("with")) {
        with_zone = true;
    } else if (!in.TakeKeyword("without")) {
        in = saved;
        return true;
    }
    in.SkipBlanks();
    if (!in.TakeKeyword("time"))
        return false;
    in.SkipBlanks();
    if (!in.TakeKeyword("zone"))
        return false;
    if (with_zone)
        type = "timestamptz";
    return true;
}

// An optional precision "(0)" to "(6)" after current_timestamp or
// localtimestamp, appended to `out` as written. False for anything else in
// parentheses.
bool TakePrecision(Parser& in, std::string& out)
{
    Parser saved = in;
    in.SkipBlanks();
    if (!in.Take('(')) {
        in = saved;
        return true;
    }
    in.SkipBlanks();
    char digit = 0;
    if (!in.TakeDigit(digit) || digit > '6')
        return false;
    in.SkipBlanks();
    if (!in.Take(')'))
        return false;
    out += '(';
    out += digit;
    out += ')';
    return true;
}

// "::" and a type name after a literal; false when there is no "::".
bool TakeCast(Parser& in)
{
    Parser saved = in;
    in.SkipBlanks();
    if (in.Take(':') && in.Take(':')) {
        in.SkipBlanks();
        return true;
    }
    in = saved;
    return false;
}

// The timestamp the expression starts with.
bool TakeBase(Parser& in, std::string& out, std::vector<std::string>& literals)
{
    std::string literal;
    char const* type = nullptr;
    if (in.TakeKeyword("now")) {
        in.SkipBlanks();
        if (!in.Take('('))
            return false;
        in.SkipBlanks();
        if (!in.Take(')'))
            return false;
        out = "now()";
        return true;
    }
    if (in.TakeKeyword("current_timestamp")) {
        out = "current_timestamp";
        return TakePrecision(in, out);
    }
    if (in.TakeKeyword("localtimestamp")) {
        out = "localtimestamp";
        return TakePrecision(in, out);
    }
    Parser const start = in;
    if (TakeTimestampType(in, type)) {
        in.SkipBlanks();
        if (!in.TakeLiteral(literal))
            return false;
        out = TypedParameter(literal, type, literals);
        return true;
    }
    in = start;
    if (!in.TakeLiteral(literal))
        return false;
    // A literal of its own is what the column holds: a timestamp without
    // time zone, read the same whatever the session's time zone.
    type = "timestamp";
    if (TakeCast(in) && !TakeTimestampType(in, type))
        return false;
    out = TypedParameter(literal, type, literals);
    return true;
}

// The interval after + or -: interval '...', '...'::interval or '...'.
bool TakeInterval(Parser& in, std::string& out, std::vector<std::string>& literals)
{
    std::string literal;
    if (in.TakeKeyword("interval")) {
        in.SkipBlanks();
        if (!in.TakeLiteral(literal))
            return false;
    } else {
        if (!in.TakeLiteral(literal))
            return false;
        if (TakeCast(in) && !in.TakeKeyword("interval"))
            return false;
    }
    out = TypedParameter(literal, "interval", literals);
    return true;
}

} // namespace

bool CheckTimestampExpression(char const* text, CheckedTimestamp& checked)
{
    if (text == nullptr)
        return false;
    Parser in(text);
    std::string out;
    std::vector<std::string> literals;

    in.SkipBlanks();
    if (!TakeBase(in, out, literals))
        return false;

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
        std::string interval;
        if (!TakeInterval(in, interval, literals))
            return false;
        out += ' ';
        out += op;
        out += ' ';
        out += interval;
        in.SkipBlanks();
        if (!in.AtEnd())
            return false;
    }
    checked.sql.swap(out);
    checked.literals.swap(literals);
    return true;
}

bool CheckTimestampExpression(wchar_t const* text, CheckedTimestamp& checked)
{
    std::string converted;
    if (!WideToMultibyte(text, converted))
        return false;
    // A converted text with an embedded zero cannot happen (the wide text
    // ends at its first zero), so the byte parser sees all of it.
    return CheckTimestampExpression(converted.c_str(), checked);
}

} // namespace qdal
