// The check of the timestamp expressions that DB_Job::SetPublishReadyTime
// places into its statement.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "internal/TimestampExpr.h"

namespace {

TEST(TimestampExpression, AcceptedFormsComeOutTyped)
{
    struct Case {
        char const* input;
        char const* sql;
    } const cases[] = {
        {"now()", "now()"},
        {" \tNoW ( )\n", "now()"},
        {"CURRENT_TIMESTAMP", "current_timestamp"},
        {"'2024-05-06 07:08:09+09'", "'2024-05-06 07:08:09+09'::timestamptz"},
        {"now() - interval '10 minutes'", "now() - '10 minutes'::interval"},
        {"now()+INTERVAL'1 day'", "now() + '1 day'::interval"},
        {"current_timestamp + '1:30'", "current_timestamp + '1:30'::interval"},
        {"'2024-01-01' - '1 day'", "'2024-01-01'::timestamptz - '1 day'::interval"},
        {"'Europe/Paris 2024/01/02, 3.5'", "'Europe/Paris 2024/01/02, 3.5'::timestamptz"},
        // Quotes inside a literal stay doubled: the text stays one literal.
        {"'a''b'' + ''1 day'", "'a''b'' + ''1 day'::timestamptz"},
        {"''", "''::timestamptz"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.input);
        std::string sql = "untouched";
        ASSERT_TRUE(qdal::CheckTimestampExpression(c.input, sql));
        EXPECT_EQ(c.sql, sql);
    }
}

TEST(TimestampExpression, AnythingElseIsRefusedAndLeavesTheOutputAlone)
{
    char const* const refused[] = {
        "", " ", "now", "now(", "now(1)", "now())", "nowx()", "now_()", "current_timestamp()",
        "current_date", "localtimestamp", "'x", "'x''", "'a\\'", "'a;b'", "'a=b'", "'a\x01'",
        "'caf\xc3\xa9'", "now() +", "now() + interval", "now() + now()", "now() + 1",
        "now() + '1 day' - '1 day'", "now() * '2'", "now() || 'x'", "now() + interval interval '1 day'",
        "interval '1 day'", "+ '1 day'", "'1' '2'", "now() '1 day'", "now() -- comment",
        "now()/*c*/", "now();", "(now())",
    };
    for (char const* text : refused) {
        SCOPED_TRACE(text);
        std::string sql = "untouched";
        EXPECT_FALSE(qdal::CheckTimestampExpression(text, sql));
        EXPECT_EQ("untouched", sql);
    }
    std::string sql;
    EXPECT_FALSE(qdal::CheckTimestampExpression(static_cast<char const*>(nullptr), sql));
    EXPECT_FALSE(qdal::CheckTimestampExpression(static_cast<wchar_t const*>(nullptr), sql));
}

TEST(TimestampExpression, WideTextIsConvertedWithTheLocale)
{
    std::string out;
    ASSERT_TRUE(qdal::WideToMultibyte(L"now() - '1 day'", out));
    EXPECT_EQ("now() - '1 day'", out);
    ASSERT_TRUE(qdal::WideToMultibyte(L"", out));
    EXPECT_EQ("", out);

    // A long text is converted whole.
    std::wstring const long_text(5000, L'x');
    ASSERT_TRUE(qdal::WideToMultibyte(long_text.c_str(), out));
    EXPECT_EQ(std::string(5000, 'x'), out);

    // In the C locale a character beyond ASCII cannot be converted.
    std::string const saved = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(nullptr, std::setlocale(LC_CTYPE, "C"));
    out = "kept";
    EXPECT_FALSE(qdal::WideToMultibyte(L"now() \u00e9", out));
    EXPECT_EQ("kept", out);
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
        ASSERT_TRUE(qdal::WideToMultibyte(L"\u00e9", out));
        EXPECT_EQ("\xc3\xa9", out);
        // Converted, but not a character a literal may hold.
        EXPECT_FALSE(qdal::CheckTimestampExpression(L"'2024-01-01 \u00e9'", out));
    }
    std::setlocale(LC_CTYPE, saved.c_str());

    std::string sql;
    ASSERT_TRUE(qdal::CheckTimestampExpression(L"Now() + Interval '2 hours'", sql));
    EXPECT_EQ("now() + '2 hours'::interval", sql);
}

} // namespace
