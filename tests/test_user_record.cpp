// The user record holder: deep copies, replacement, self-copy, and the
// all-or-nothing copy when an allocation fails.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "AllocationHook.h"
#include "DbFixture.h"
#include "quellor_dal/DB_User.h"
#include "quellor_dal/QlrUser.h"

namespace {

// An index into this table is also the number in the sample text: index 0 is column_1 with
// "text-0", and index 12 is column_19 with "text-12". SecondSetReplacesEveryField relies on
// column_1 standing first.
char* ST_USER_VALUES::*const kTexts[] = {
    &ST_USER_VALUES::column_1,
    &ST_USER_VALUES::column_2,
    &ST_USER_VALUES::column_5,
    &ST_USER_VALUES::column_6,
    &ST_USER_VALUES::column_7,
    &ST_USER_VALUES::column_8,
    &ST_USER_VALUES::column_11,
    &ST_USER_VALUES::column_12,
    &ST_USER_VALUES::column_13,
    &ST_USER_VALUES::column_16,
    &ST_USER_VALUES::column_17,
    &ST_USER_VALUES::column_18,
    &ST_USER_VALUES::column_19,
};
// Here too the order gives the expected values: column_0 gets 100, column_3 gets 101 and
// column_20, the eighth entry, gets 107.
int ST_USER_VALUES::*const kInts[] = {
    &ST_USER_VALUES::column_0,
    &ST_USER_VALUES::column_3,
    &ST_USER_VALUES::column_4,
    &ST_USER_VALUES::column_9,
    &ST_USER_VALUES::column_10,
    &ST_USER_VALUES::column_14,
    &ST_USER_VALUES::column_15,
    &ST_USER_VALUES::column_20,
};
constexpr int kTextCount = sizeof kTexts / sizeof kTexts[0];

void ExpectEmpty(ST_USER_VALUES const& v)
{
    for (auto f : kTexts)
        EXPECT_EQ(v.*f, nullptr);
    for (auto f : kInts)
        EXPECT_EQ(v.*f, 0);
}

// A caller-filled record: texts in local buffers, integers 100 + position.
struct Source {
    // The pointers in values refer to these buffers, so a copied Source would still point at the
    // texts of the original.
    char texts[kTextCount][16];
    ST_USER_VALUES values;
    Source()
    {
        CQlrUser::InitUserInfo(&values);
        for (int i = 0; i < kTextCount; ++i) {
            std::snprintf(texts[i], sizeof texts[i], "text-%d", i);
            values.*kTexts[i] = texts[i];
        }
        int n = 0;
        for (auto f : kInts)
            values.*f = 100 + n++;
    }
};

// Text i must read "text-" followed by text_base + i. A null text ends this helper at once,
// because building a std::string from null is undefined, but the calling test carries on.
void ExpectHolds(ST_USER_VALUES const& held, int text_base)
{
    for (int i = 0; i < kTextCount; ++i) {
        ASSERT_NE(held.*kTexts[i], nullptr) << "text " << i;
        EXPECT_EQ(std::string(held.*kTexts[i]), "text-" + std::to_string(text_base + i)) << "text " << i;
    }
}

TEST(UserRecord, NewHolderAndNullArguments)
{
    CQlrUser user;
    ExpectEmpty(*user.GetUserInfo());
    // Both static functions must accept null; returning without a crash is the whole check.
    CQlrUser::InitUserInfo(nullptr);
    CQlrUser::FreeUserInfo(nullptr);
    user.Reset();
    ExpectEmpty(*user.GetUserInfo());
}

TEST(UserRecord, CopiesAreDeepAndIndependentOfTheSource)
{
    Source source;
    CQlrUser user;
    ASSERT_TRUE(user.SetUserInfo(source.values));
    ST_USER_VALUES const& held = *user.GetUserInfo();
    // This compares addresses, not characters: an equal pointer would mean that the holder had
    // kept the caller's buffer.
    for (int i = 0; i < kTextCount; ++i)
        EXPECT_NE(held.*kTexts[i], source.texts[i]);
    int n = 0;
    for (auto f : kInts)
        EXPECT_EQ(held.*f, 100 + n++);
    // The caller's strings change afterwards: the holder keeps its own.
    for (auto& t : source.texts)
        std::memset(t, 'x', sizeof t - 1);
    ExpectHolds(held, 0);
}

TEST(UserRecord, NullTextsStayNullAndEmptyTextsStayEmpty)
{
    Source source;
    char empty[] = "";
    source.values.column_1 = nullptr;
    source.values.column_19 = nullptr;
    source.values.column_5 = empty;
    CQlrUser user;
    ASSERT_TRUE(user.SetUserInfo(source.values));
    EXPECT_EQ(user.GetUserInfo()->column_1, nullptr);
    EXPECT_EQ(user.GetUserInfo()->column_19, nullptr);
    ASSERT_NE(user.GetUserInfo()->column_5, nullptr);
    // Even an empty text must be a separate copy, so its address differs from the local array.
    EXPECT_NE(user.GetUserInfo()->column_5, empty);
    EXPECT_STREQ(user.GetUserInfo()->column_5, "");
    EXPECT_EQ(user.GetUserInfo()->column_3, 101);
}

TEST(UserRecord, SecondSetReplacesEveryField)
{
    Source first;
    CQlrUser user;
    ASSERT_TRUE(user.SetUserInfo(first.values));
    ST_USER_VALUES second;
    // After this call every text is null and every integer 0, so the second record differs from
    // that in just the two fields set below.
    CQlrUser::InitUserInfo(&second);
    char login[] = "second";
    second.column_1 = login;
    second.column_20 = 7;
    ASSERT_TRUE(user.SetUserInfo(second));
    ST_USER_VALUES const& held = *user.GetUserInfo();
    EXPECT_STREQ(held.column_1, "second");
    EXPECT_EQ(held.column_20, 7);
    // The first record left 100 here. A merge of the two records would keep it, a replacement
    // gives 0.
    EXPECT_EQ(held.column_0, 0);
    for (int i = 1; i < kTextCount; ++i)
        EXPECT_EQ(held.*kTexts[i], nullptr) << "text " << i;
}

TEST(UserRecord, SourceMayBeTheHoldersOwnRecord)
{
    Source source;
    CQlrUser user;
    ASSERT_TRUE(user.SetUserInfo(source.values));
    // The argument is the very record being replaced, so freeing the old texts before copying them
    // would read freed memory.
    ASSERT_TRUE(user.SetUserInfo(*user.GetUserInfo()));
    ExpectHolds(*user.GetUserInfo(), 0);
    EXPECT_EQ(user.GetUserInfo()->column_20, 107);

    // A caller's record whose texts point into the holder.
    ST_USER_VALUES borrowed = *user.GetUserInfo();
    // The struct copy duplicates pointers, not texts. Its address differs from the holder's
    // record, so a mere test for the same address would not protect the shared texts.
    borrowed.column_0 = 42;
    ASSERT_TRUE(user.SetUserInfo(borrowed));
    ExpectHolds(*user.GetUserInfo(), 0);
    EXPECT_EQ(user.GetUserInfo()->column_0, 42);
}

TEST(UserRecord, FailedCopyLeavesTheHolderEmpty)
{
    if (!qdal_test::AllocationHooksWork())
        GTEST_SKIP() << "allocation failures cannot be injected here";
    Source source;
    // With 13 texts to copy, the allowances 0 to 12 each fall short, so the copy breaks off at
    // different depths.
    for (int allowed = 0; allowed < kTextCount; ++allowed) {
        SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
        CQlrUser user;
        // The holder is filled first, so that finding it empty later proves the old texts went as
        // well as the partly copied new ones.
        ASSERT_TRUE(user.SetUserInfo(source.values));
        {
            qdal_test::FailingAllocations fail(allowed);
            EXPECT_FALSE(user.SetUserInfo(source.values));
        }
        ExpectEmpty(*user.GetUserInfo());
    }
}

class UserDetailMemoryTest : public qdal_test::DbTest { };

TEST_F(UserDetailMemoryTest, GetDetailReportsAFailedCopyAndLeavesTheRecordEmpty)
{
    if (!qdal_test::AllocationHooksWork())
        GTEST_SKIP() << "allocation failures cannot be injected here";
    Reset({"users"});
    int const id = static_cast<int>(
        main().Int("INSERT INTO users (login_name, user_name) VALUES ('dora', 'Dora') RETURNING user_id"));
    CQlrUser user;
    ASSERT_EQ(DB_User::GetDetail(id, user), DAL_OK);
    int result;
    {
        // The result is kept and compared after this block, when allocations work again for the
        // test's own checks.
        qdal_test::FailingAllocations fail(3);
        result = DB_User::GetDetail(id, user);
    }
    EXPECT_EQ(result, DAL_ERR_MEMORY);
    ExpectEmpty(*user.GetUserInfo());
}

} // namespace
