// The user directory: look-ups by name, login name, password age, the whole
// row, the expiry warning flag and the three user lists.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal/DB_User.h"

namespace {

using qdal_test::DeadConnInfo;
using qdal_test::ScopedEnv;

// At 300 characters, the name shows whether a look-up or a read cuts names short; the look-up test
// also uses its first 100 bytes.
std::string const kLongName(300, 'L');

class UsersTest : public qdal_test::DbTest {
protected:
    void SetUp() override { Reset({"users"}); }

    // Inserts a user; `columns` and `values` add further columns.
    int AddUser(std::string const& login_name, std::string const& columns = "", std::string const& values = "")
    {
        // The arguments go into the SQL text unescaped, so callers double their own quotes, as in
        // O''Brien, and quote text values themselves. AddUser("Carol", "flg_delete", "1") sends
        // INSERT INTO users (login_name, flg_delete) VALUES ('Carol', 1) RETURNING user_id.
        std::string sql = "INSERT INTO users (login_name" + (columns.empty() ? "" : ", " + columns) + ") VALUES ('" +
            login_name + "'" + (values.empty() ? "" : ", " + values) + ") RETURNING user_id";
        return static_cast<int>(main().Int(sql));
    }

    // Returns the ids in the order GetList gave them, whatever its status; a caller that wants the
    // status passes `result`.
    std::vector<int> List(DAL_USER_CON condition, int* result = nullptr)
    {
        CIdList list;
        list.AddTail(-1); // an entry left from an earlier call must go
        int const r = DB_User::GetList(list, condition);
        if (result)
            *result = r;
        std::vector<int> ids;
        for (int i = 0; i < list.GetCount(); ++i)
            ids.push_back(list.Get(i));
        return ids;
    }
};

TEST_F(UsersTest, LookUpsByName)
{
    int const alice = AddUser("Alice", "ad_login_name", "'DOM\\Alice'");
    int const obrien = AddUser("O''Brien", "ad_login_name", "'o''brien@dom'");
    AddUser("Carol", "ad_login_name, flg_delete", "'DOM\\Carol', 1");
    int const longer = AddUser(kLongName, "ad_login_name", "'" + kLongName + "'");
    // Shares the first 100 bytes of the long name.
    AddUser(kLongName.substr(0, 100) + "x", "ad_login_name", "'" + kLongName.substr(0, 100) + "x'");

    // The two look-ups differ in case handling: "aLICE" finds Alice by login_name, while
    // "dom\alice" finds nothing by ad_login_name. Both compare the whole name, so neither a prefix
    // such as "Alic" nor a trailing blank matches.
    struct Case {
        bool by_ad_name;
        std::string given;
        int expected; // 0: not found
    } const cases[] = {
        {false, "Alice", alice},
        {false, "aLICE", alice},
        {false, "Alic", 0},
        {false, "Alice ", 0},
        {false, "o'BRIEN", obrien},
        {false, "Carol", 0}, // deleted
        {false, std::string(300, 'l'), longer},
        {false, kLongName.substr(0, 100), 0},
        {true, "DOM\\Alice", alice},
        {true, "dom\\alice", 0},
        {true, "Alice", 0},
        {true, "o'brien@dom", obrien},
        {true, "DOM\\Carol", 0}, // deleted
        {true, kLongName, longer},
        {true, std::string(300, 'l'), 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE((c.by_ad_name ? "ad_login_name " : "login_name ") + c.given.substr(0, 40));
        // The look-ups are given a writable, null-terminated buffer, which a const std::string
        // cannot offer, hence the copy.
        std::vector<char> name(c.given.begin(), c.given.end());
        name.push_back('\0');
        int user_id = -7;
        int const result = c.by_ad_name ? DB_User::GetUserId(name.data(), user_id)
                                        : DB_User::GetUserIdFromLoginName(name.data(), user_id);
        EXPECT_EQ(result, c.expected ? DAL_OK : DAL_NO_DATA);
        // A failed look-up must leave the caller's variable alone, so -7 has to survive.
        EXPECT_EQ(user_id, c.expected ? c.expected : -7);
    }
}

TEST_F(UsersTest, LookUpsRefuseNullAndUnescapableNames)
{
    AddUser("Alice", "ad_login_name", "'Alice'");
    // The byte 0xff never occurs in UTF-8, so this name cannot be escaped as valid text. It must
    // give the same error as a null name.
    char invalid[] = "Al\xff";
    int user_id = -7;
    EXPECT_EQ(DB_User::GetUserIdFromLoginName(nullptr, user_id), DAL_ERR_SQL);
    EXPECT_EQ(DB_User::GetUserId(nullptr, user_id), DAL_ERR_SQL);
    EXPECT_EQ(DB_User::GetUserIdFromLoginName(invalid, user_id), DAL_ERR_SQL);
    EXPECT_EQ(DB_User::GetUserId(invalid, user_id), DAL_ERR_SQL);
    // One variable serves all four calls, so a write by any of them would show here.
    EXPECT_EQ(user_id, -7);
}

TEST_F(UsersTest, GetLoginName)
{
    int const obrien = AddUser("O''Brien");
    int const longer = AddUser(kLongName);
    int const deleted = AddUser("Carol", "flg_delete", "1");
    std::string name = "before";
    ASSERT_EQ(DB_User::GetLoginName(obrien, name), DAL_OK);
    EXPECT_EQ(name, "O'Brien");
    ASSERT_EQ(DB_User::GetLoginName(longer, name), DAL_OK);
    EXPECT_EQ(name, kLongName);
    // The name is set again because the successful read above left the long name in it; the two
    // failing reads must then keep "before".
    name = "before";
    EXPECT_EQ(DB_User::GetLoginName(deleted, name), DAL_NO_DATA);
    EXPECT_EQ(DB_User::GetLoginName(deleted + 100, name), DAL_NO_DATA);
    EXPECT_EQ(name, "before");
}

TEST_F(UsersTest, GetUserExpireCountsDaysLeftOf180)
{
    // The result is 180 minus the whole days passed since the password change. 10 days and 5 hours
    // count as 10 and leave 170, 5 hours count as 0 and leave 180, and 200 days give -20 rather
    // than stopping at 0. A user without a change time gets 0 and still DAL_OK.
    struct Case {
        char const* passwd_update_time;
        int days;
    } const cases[] = {
        {"now() - interval '10 days 5 hours'", 170},
        {"now() - interval '5 hours'", 180},
        {"now() - interval '200 days'", -20},
        {"NULL", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.passwd_update_time);
        // c refers to the array element itself, so the subtraction gives its index and the login
        // names become u0 to u3.
        int const id = AddUser("u" + std::to_string(&c - cases), "passwd_update_time", c.passwd_update_time);
        int days = -999;
        ASSERT_EQ(DB_User::GetUserExpire(id, days), DAL_OK);
        EXPECT_EQ(days, c.days);
    }
    int const deleted = AddUser("gone", "passwd_update_time, flg_delete", "now(), 1");
    int days = -999;
    EXPECT_EQ(DB_User::GetUserExpire(deleted, days), DAL_NO_DATA);
    EXPECT_EQ(days, -999);
}

// Every position of the row arrives in the field of the same number.
TEST_F(UsersTest, GetDetailCopiesTheRowByPosition)
{
    int const id = AddUser("Eve",
        "ad_login_name, authority, group_id, user_name, mail_address, department, note, lang_id, "
        "flg_mail_notice, passwd_update_time, create_time, update_time, flg_send_expire_email, "
        "flg_change_passwd, last_login_time, phone_number, ad_domain, delete_time",
        "'DOM\\eve', 5, 3, 'Eve Example', 'eve@example.org', 'Print', 'it''s a note', 1, 1, "
        "'2026-01-02 03:04:05', '2025-01-01 00:00:00', '2026-02-03 04:05:06', 1, 1, "
        "'2026-03-04 05:06:07.25', '+49 30 1234', 'dom', NULL");
    // SELECT * returns the columns in table order, so row[n] is what column_n must hold.
    auto const row = main().Rows("SELECT * FROM users WHERE user_id=$1", {id})[0];
    CQlrUser user;
    ASSERT_EQ(DB_User::GetDetail(id, user), DAL_OK);
    ST_USER_VALUES const& v = *user.GetUserInfo();
    int const ints[] = {v.column_0, v.column_3, v.column_4, v.column_9, v.column_10, v.column_14, v.column_15,
        v.column_20};
    // These positions run parallel to the array of values above; a field added to one must be
    // added to the other at the same place.
    int const int_positions[] = {0, 3, 4, 9, 10, 14, 15, 20};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::to_string(ints[i]), row[int_positions[i]]) << "position " << int_positions[i];
    char const* const texts[] = {v.column_1, v.column_2, v.column_5, v.column_6, v.column_7, v.column_8, v.column_11,
        v.column_12, v.column_13, v.column_16, v.column_17, v.column_18, v.column_19};
    int const text_positions[] = {1, 2, 5, 6, 7, 8, 11, 12, 13, 16, 17, 18, 19};
    for (int i = 0; i < 13; ++i) {
        ASSERT_NE(texts[i], nullptr) << "position " << text_positions[i];
        // Rows shows a NULL as "<null>", while the record holds an empty text for it, so the
        // expectation is translated. delete_time is such a column here.
        std::string const expected = row[text_positions[i]] == "<null>" ? "" : row[text_positions[i]];
        EXPECT_EQ(texts[i], expected) << "position " << text_positions[i];
    }
    // These literal checks do not depend on the row read back, so they would catch a value that
    // was stored wrongly and then copied faithfully.
    EXPECT_STREQ(v.column_1, "Eve");
    EXPECT_STREQ(v.column_8, "it's a note");
    EXPECT_EQ(v.column_3, 5);
}

TEST_F(UsersTest, GetDetailGivesEmptyTextsForNullColumns)
{
    // The explicit NULLs are stored even if the columns have defaults; leaving the columns out
    // would let such defaults apply.
    int const id = AddUser("Nil", "create_time, update_time", "NULL, NULL");
    CQlrUser user;
    ASSERT_EQ(DB_User::GetDetail(id, user), DAL_OK);
    ST_USER_VALUES const& v = *user.GetUserInfo();
    EXPECT_EQ(v.column_0, id);
    EXPECT_STREQ(v.column_1, "Nil");
    // A NULL column gives an empty text, not a null pointer. Null texts mean that no row was
    // copied, as the test of a missing user shows.
    for (char const* text : {v.column_2, v.column_5, v.column_6, v.column_7, v.column_8, v.column_11, v.column_12,
             v.column_13, v.column_16, v.column_17, v.column_18, v.column_19}) {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
}

TEST_F(UsersTest, GetDetailOfAMissingUserEmptiesTheRecord)
{
    int const id = AddUser("Fay");
    int const deleted = AddUser("Gus", "flg_delete", "1");
    for (int missing : {deleted, id + 100}) {
        CQlrUser user;
        // Fay's data is loaded first, so the checks below prove that a miss clears the old record
        // instead of leaving it in place.
        ASSERT_EQ(DB_User::GetDetail(id, user), DAL_OK);
        EXPECT_EQ(DB_User::GetDetail(missing, user), DAL_NO_DATA);
        EXPECT_EQ(user.GetUserInfo()->column_0, 0);
        EXPECT_EQ(user.GetUserInfo()->column_1, nullptr);
    }
}

TEST_F(UsersTest, SendExpireEMailMarksOnlyLiveUsers)
{
    // The old update_time makes a write visible: the query below yields "t" for a row stamped
    // since then and "f" for one left untouched.
    int const live = AddUser("Hal", "update_time", "'2000-01-01'");
    int const deleted = AddUser("Ida", "update_time, flg_delete", "'2000-01-01', 1");
    EXPECT_EQ(DB_User::SendExpireEMail(live), DAL_OK);
    EXPECT_EQ(DB_User::SendExpireEMail(deleted), DAL_NO_DATA);
    EXPECT_EQ(DB_User::SendExpireEMail(deleted + 100), DAL_NO_DATA);
    auto const rows =
        main().Rows("SELECT flg_send_expire_email, update_time > '2000-01-01' FROM users ORDER BY user_id");
    // Ordered by user_id, the live user comes first with flag and time changed; the deleted one
    // keeps both.
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"1", "t"}, {"0", "f"}}));
}

TEST_F(UsersTest, Lists)
{
    // Password changed N calendar days ago, late in that day.
    auto days_ago = [](int n) { return "(current_date - " + std::to_string(n) + ") + time '23:30'"; };
    // The late hour tells calendar days from elapsed time. At noon, a change 150 calendar days ago
    // at 23:30 lies about 149.5 days back, yet it must count as 150.
    int const a1 = AddUser("a1", "authority, passwd_update_time", "1, " + days_ago(149));
    int const a3 = AddUser("a3", "authority, passwd_update_time", "3, " + days_ago(150));
    int const a2 = AddUser("a2", "authority, passwd_update_time", "2, " + days_ago(180));
    int const a0 = AddUser("a0", "authority, passwd_update_time", "0, " + days_ago(181));
    int const warned =
        AddUser("warned", "authority, passwd_update_time, flg_send_expire_email", "1, " + days_ago(160) + ", 1");
    int const never = AddUser("never", "authority", "5");
    AddUser("deleted", "authority, passwd_update_time, flg_delete", "1, " + days_ago(160) + ", 1");

    int result = -1;
    EXPECT_EQ(List(DAL_USER_CON_ALL, &result), (std::vector<int>{a1, a3, a2, a0, warned, never}));
    EXPECT_EQ(result, DAL_OK);
    // The authorities listed are 1, 3, 1 and 5, which have the lowest bit set; 2 and 0 lack it and
    // are left out.
    EXPECT_EQ(List(DAL_USER_CON_AUTHORITY1, &result), (std::vector<int>{a1, a3, warned, never}));
    EXPECT_EQ(result, DAL_OK);
    // The notice covers 150 to 180 days, both ends included: 149 and 181 fall outside. A user
    // already warned, one without a password time and a deleted one are left out too.
    EXPECT_EQ(List(DAL_USER_CON_EXPIRE_NOTICE, &result), (std::vector<int>{a3, a2}));
    EXPECT_EQ(result, DAL_OK);

    // A recorded warning takes the user off the expiry list.
    ASSERT_EQ(DB_User::SendExpireEMail(a3), DAL_OK);
    EXPECT_EQ(List(DAL_USER_CON_EXPIRE_NOTICE), (std::vector<int>{a2}));
}

TEST_F(UsersTest, ListsWithoutMatchesAndUnknownSelectors)
{
    AddUser("plain");
    int result = -1;
    EXPECT_TRUE(List(DAL_USER_CON_EXPIRE_NOTICE, &result).empty());
    EXPECT_EQ(result, DAL_NO_DATA);
    // Neither number is a known selector. The list must be emptied even so, since the helper puts
    // an entry in before each call.
    for (int condition : {3, -1}) {
        EXPECT_TRUE(List(static_cast<DAL_USER_CON>(condition), &result).empty());
        EXPECT_EQ(result, DAL_ERR_PARAM);
    }
}

TEST_F(UsersTest, UnreachableDatabase)
{
    int const id = AddUser("Jo");
    CQlrUser user;
    ASSERT_EQ(DB_User::GetDetail(id, user), DAL_OK);
    // The user is added and the record filled before this line, while the database can still be
    // reached; the calls that follow get the dead string.
    ScopedEnv dead("QUELLOR_DAL_MAIN", DeadConnInfo());
    char name[] = "Jo";
    int user_id = -7;
    int days = -999;
    std::string login_name = "before";
    EXPECT_EQ(DB_User::GetUserIdFromLoginName(name, user_id), DAL_ERR_CONNECT);
    EXPECT_EQ(DB_User::GetUserId(name, user_id), DAL_ERR_CONNECT);
    EXPECT_EQ(DB_User::GetLoginName(id, login_name), DAL_ERR_CONNECT);
    EXPECT_EQ(DB_User::GetUserExpire(id, days), DAL_ERR_CONNECT);
    EXPECT_EQ(DB_User::SendExpireEMail(id), DAL_ERR_CONNECT);
    EXPECT_EQ(user_id, -7);
    EXPECT_EQ(days, -999);
    EXPECT_EQ(login_name, "before");

    // Unlike the plain outputs above, which keep their values, the record filled earlier must be
    // emptied when the connection fails.
    EXPECT_EQ(DB_User::GetDetail(id, user), DAL_ERR_CONNECT);
    EXPECT_EQ(user.GetUserInfo()->column_1, nullptr);
    int result = -1;
    EXPECT_TRUE(List(DAL_USER_CON_ALL, &result).empty());
    EXPECT_EQ(result, DAL_ERR_CONNECT);
}

} // namespace
