// The check of the timestamp expressions that DB_Job::SetPublishReadyTime
// places into its statement, their literals bound as parameters.
#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/TimestampExpr.h"

namespace {

// Checks how a timestamp text is turned into a fixed piece of SQL plus a list of literals, without
// using a database. In an accepted expression each quoted text is replaced by $1 or $2 with a
// cast, and its content is returned in that order: '2024-01-01' - '1 day' gives $1::timestamp -
// $2::interval. An untyped literal counts as a timestamp in first place and as an interval after
// the sign. A refused text must give false and leave the output as it was. Wide text is first
// converted with the current locale and then held to the same rules.
TEST(TimestampExpression, AcceptedFormsComeOutTyped)
{
    struct Case {
        char const* input;
        // Normalised and not copied from the input: upper case, tabs and extra spaces disappear,
        // so localtimestamp ( 6 ) comes out as localtimestamp(6).
        char const* sql;
        // In placeholder order and without the outer quotes. A doubled quote becomes one, so
        // 'a''b'' + ''1 day' is the single literal a'b' + '1 day and not an addition.
        std::vector<std::string> literals;
    } const cases[] = {
        {"now()", "now()", {}},
        {" \tNoW ( )\n", "now()", {}},
        {"CURRENT_TIMESTAMP", "current_timestamp", {}},
        {"'2024-05-06 07:08:09+09'", "$1::timestamp", {"2024-05-06 07:08:09+09"}},
        {"now() - interval '10 minutes'", "now() - $1::interval", {"10 minutes"}},
        {"now()+INTERVAL'1 day'", "now() + $1::interval", {"1 day"}},
        {"current_timestamp + '1:30'", "current_timestamp + $1::interval", {"1:30"}},
        {"'2024-01-01' - '1 day'", "$1::timestamp - $2::interval", {"2024-01-01", "1 day"}},
        {"'Europe/Paris 2024/01/02, 3.5'", "$1::timestamp", {"Europe/Paris 2024/01/02, 3.5"}},
        // Quotes inside a literal stay doubled: the text stays one literal.
        {"'a''b'' + ''1 day'", "$1::timestamp", {"a'b' + '1 day"}},
        {"''", "$1::timestamp", {""}},
        // Typed literals keep their type.
        {"TIMESTAMP '2024-05-01 12:00:00'", "$1::timestamp", {"2024-05-01 12:00:00"}},
        {"timestamptz'2024-05-01 12:00:00+02'", "$1::timestamptz", {"2024-05-01 12:00:00+02"}},
        {"Timestamp  With\tTime Zone '2024-05-01'", "$1::timestamptz", {"2024-05-01"}},
        {"timestamp without time zone '2024-05-01'", "$1::timestamp", {"2024-05-01"}},
        {"'2024-05-01 12:00:00'::timestamp", "$1::timestamp", {"2024-05-01 12:00:00"}},
        {"'2024-05-01' :: TIMESTAMPTZ", "$1::timestamptz", {"2024-05-01"}},
        {"'2024-05-01'::timestamp with time zone", "$1::timestamptz", {"2024-05-01"}},
        {"'2024-05-01'::timestamp without time zone", "$1::timestamp", {"2024-05-01"}},
        {"LOCALTIMESTAMP", "localtimestamp", {}},
        {"localtimestamp ( 6 )", "localtimestamp(6)", {}},
        {"current_timestamp(0)", "current_timestamp(0)", {}},
        {"now() + '2 hours'::interval", "now() + $1::interval", {"2 hours"}},
        {"TIMESTAMP '2024-05-01' - interval '1 day'", "$1::timestamp - $2::interval", {"2024-05-01", "1 day"}},
        {"'2024-05-01'::timestamptz+'1 day' :: Interval", "$1::timestamptz + $2::interval", {"2024-05-01", "1 day"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.input);
        qdal::CheckedTimestamp checked;
        ASSERT_TRUE(qdal::CheckTimestampExpression(c.input, checked));
        EXPECT_EQ(c.sql, checked.sql);
        EXPECT_EQ(c.literals, checked.literals);
    }
}

TEST(TimestampExpression, AnythingElseIsRefusedAndLeavesTheOutputAlone)
{
    // Many entries sit right next to an accepted form: precision 6 passes but 7 and 06 do not, and
    // one offset passes but two do not. Even inside quotes a semicolon, an equals sign, a
    // backslash, a control byte or a non-ASCII byte is refused.
    char const* const refused[] = {
        "",
        " ",
        "now",
        "now(",
        "now(1)",
        "now())",
        "nowx()",
        "now_()",
        "current_timestamp()",
        "current_date",
        "'x",
        "'x''",
        "'a\\'",
        "'a;b'",
        "'a=b'",
        "'a\x01'",
        "'caf\xc3\xa9'",
        "now() +",
        "now() + interval",
        "now() + now()",
        "now() + 1",
        "now() + '1 day' - '1 day'",
        "now() * '2'",
        "now() || 'x'",
        "now() + interval interval '1 day'",
        "interval '1 day'",
        "+ '1 day'",
        "'1' '2'",
        "now() '1 day'",
        "now() -- comment",
        "now()/*c*/",
        "now();",
        "(now())",
        "current_timestamp(7)",
        "current_timestamp(-1)",
        "current_timestamp(06)",
        "current_timestamp(1,2)",
        "current_timestamp(3",
        "localtimestamp()",
        "now(0)",
        "timestamp",
        "timestamp now()",
        "timestamp(3) '2024-05-01'",
        "timestamp with '2024-05-01'",
        "timestamp with time '2024-05-01'",
        "timestamp with time zone",
        "timestamp zone '2024-05-01'",
        "timestamptz",
        "'2024-05-01'::date",
        "'2024-05-01'::",
        "'2024-05-01':timestamp",
        "'2024-05-01': :timestamp",
        "'1 day'::interval",
        "'2024-05-01'::timestamp::timestamp",
        "timestamp '2024-05-01'::timestamptz::timestamp",
        "'2024-05-01'::timestamp with",
        "'2024-05-01'::timestamp without zone",
        "now()::timestamp",
        "now() + '1 day'::timestamp",
        "now() + interval '1 day'::interval",
        "now() + interval '1' day",
        "current_timestamp(3) + 1",
        "localtimestamp - '1 day'::date",
    };
    for (char const* text : refused) {
        SCOPED_TRACE(text);
        // Filled beforehand, so a check that writes partial results before it finds the error is
        // caught.
        qdal::CheckedTimestamp checked{"untouched", {"kept"}};
        EXPECT_FALSE(qdal::CheckTimestampExpression(text, checked));
        EXPECT_EQ("untouched", checked.sql);
        EXPECT_EQ(std::vector<std::string>{"kept"}, checked.literals);
    }
    qdal::CheckedTimestamp sql;
    // The casts choose between the narrow and the wide overload; a bare nullptr would be
    // ambiguous.
    EXPECT_FALSE(qdal::CheckTimestampExpression(static_cast<char const*>(nullptr), sql));
    EXPECT_FALSE(qdal::CheckTimestampExpression(static_cast<wchar_t const*>(nullptr), sql));
}

TEST(TimestampExpression, WideTextIsConvertedWithTheLocale)
{
    std::string out;
    ASSERT_TRUE(qdal::WideToMultibyte(L"now() - '1 day'", out));
    EXPECT_EQ("now() - '1 day'", out);
    // The output still holds the previous text here, so the empty result shows that it is replaced
    // and not appended to.
    ASSERT_TRUE(qdal::WideToMultibyte(L"", out));
    EXPECT_EQ("", out);

    // A long text is converted whole.
    std::wstring const long_text(5000, L'x');
    ASSERT_TRUE(qdal::WideToMultibyte(long_text.c_str(), out));
    EXPECT_EQ(std::string(5000, 'x'), out);

    // In the C locale a character beyond ASCII cannot be converted.
    std::string const saved = std::setlocale(LC_CTYPE, nullptr);
    // The saved name is a std::string copy, because setlocale returns a pointer whose text a later
    // call may overwrite.
    ASSERT_NE(nullptr, std::setlocale(LC_CTYPE, "C"));
    // A failed conversion must leave the output untouched, although the ASCII part before the
    // accent could be converted.
    out = "kept";
    EXPECT_FALSE(qdal::WideToMultibyte(L"now() \u00e9", out));
    EXPECT_EQ("kept", out);
    // Not every system has this locale; a null result leaves the C locale in force and the block
    // is skipped.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
        ASSERT_TRUE(qdal::WideToMultibyte(L"\u00e9", out));
        EXPECT_EQ("\xc3\xa9", out);
        // Converted, but not a character a literal may hold.
        qdal::CheckedTimestamp refused;
        // The same character converts under this locale, so the refusal comes from the check of
        // the literal and not from the conversion.
        EXPECT_FALSE(qdal::CheckTimestampExpression(L"'2024-01-01 \u00e9'", refused));
    }
    // The locale belongs to the whole process, so later tests would otherwise run under the one
    // set here.
    std::setlocale(LC_CTYPE, saved.c_str());

    qdal::CheckedTimestamp sql;
    // The wide overload yields the same lower-case SQL and unquoted literal as the narrow one.
    ASSERT_TRUE(qdal::CheckTimestampExpression(L"Now() + Interval '2 hours'", sql));
    EXPECT_EQ("now() + $1::interval", sql.sql);
    EXPECT_EQ(std::vector<std::string>{"2 hours"}, sql.literals);
}

} // namespace
