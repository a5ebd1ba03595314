#include "quellor_dal/DB_Pages.h"
#include "quellor_dal/DB_User.h"

#include <cstring>
#include <memory>
#include <string>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "internal/ArgumentError.h"
#include "internal/Frame.h"
#include "internal/LoginResult.h"
#include "internal/Record.h"
#include "internal/ServerEncoding.h"

namespace {

// A selector the user lists do not take: the report names those they take.
int RefuseUserListCondition(int value)
{
    return qdal::FailNotOneOf("condition", value, "the user list's selectors",
        "DAL_USER_CON_ALL (0), DAL_USER_CON_AUTHORITY1 (1), DAL_USER_CON_EXPIRE_NOTICE (2)");
}

// Conditions of the user lists, indexed by DAL_USER_CON; every list is by
// user_id. The expiry notice's range of passwd_update_time is the day range
// of its condition once more, written so that the index can find it.
char const* const kListConditions[] = {
    "flg_delete=0",
    "flg_delete=0 AND (authority&1)=1",
    "flg_delete=0 AND current_date - date_trunc('day', passwd_update_time) between '150 days' and '180 days' "
    "AND flg_send_expire_email=0 AND passwd_update_time >= current_date - 180 "
    "AND passwd_update_time < current_date - 149",
};

// The condition of a list; null for a number that names none.
char const* ListCondition(DAL_USER_CON condition)
{
    unsigned const index = static_cast<unsigned>(condition);
    return index < sizeof kListConditions / sizeof kListConditions[0] ? kListConditions[index] : nullptr;
}

// The two ways of finding a live user by name ($1), for its id and for its
// id and rights.
char const kIdByLoginName[] = "SELECT user_id FROM users WHERE lower(login_name)=lower($1) AND flg_delete=0;";
char const kIdByAdLoginName[] = "SELECT user_id FROM users WHERE ad_login_name=$1 AND flg_delete=0;";
char const kRightsByLoginName[] =
    "SELECT user_id,authority FROM users WHERE lower(login_name)=lower($1) AND flg_delete=0;";
char const kRightsByAdLoginName[] = "SELECT user_id,authority FROM users WHERE ad_login_name=$1 AND flg_delete=0;";

// Runs a look-up by name (the caller's argument `argument`) on an open
// session and stores column 0 of its first row in user_id.
int SelectUserId(CDALSession& session, char const* statement, char const* name, char const* argument, int& user_id)
{
    if (name == nullptr)
        return qdal::Fail(DAL_ERR_SQL, std::string("argument '") + argument + "' is null");
    int const result = qdal::Select(session, statement, {qdal::Text(name, argument)});
    if (result == DAL_OK)
        user_id = session.GetIntValue(0, 0);
    return result;
}

// Zeroes a byte range in a way the compiler cannot drop.
void Wipe(void* data, size_t length)
{
    if (data != nullptr && length != 0)
        OPENSSL_cleanse(data, length);
}

// A string that holds secret material, wiped before it is released.
struct WipedString {
    explicit WipedString(std::string t)
        : text(std::move(t))
    {
    }
    ~WipedString() { Wipe(&text[0], text.size()); }
    WipedString(WipedString const&) = delete;
    WipedString& operator=(WipedString const&) = delete;
    std::string text;
};

// Owner of an escaped copy of a secret: wiped, then released with delete[].
struct WipeDelete {
    void operator()(char* text) const
    {
        Wipe(text, std::strlen(text));
        delete[] text;
    }
};
using WipedCopy = std::unique_ptr<char[], WipeDelete>;

// The lower-case hexadecimal MD5 digest (RFC 1321) of a password, as the
// login function expects it. Wiped when it goes out of scope.
class PasswordDigest {
public:
    PasswordDigest() { hex_[0] = '\0'; }
    ~PasswordDigest() { Wipe(hex_, sizeof hex_); }
    PasswordDigest(PasswordDigest const&) = delete;
    PasswordDigest& operator=(PasswordDigest const&) = delete;

    // False when the digest cannot be computed (MD5 unavailable).
    bool Compute(std::string const& password)
    {
        static char const kHex[] = "0123456789abcdef";
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        bool const ok =
            EVP_Digest(password.data(), password.size(), digest, &size, EVP_md5(), nullptr) == 1 && size == kDigestSize;
        if (ok) {
            for (std::size_t i = 0; i < kDigestSize; ++i) {
                hex_[2 * i] = kHex[digest[i] >> 4];
                hex_[2 * i + 1] = kHex[digest[i] & 0x0f];
            }
            hex_[2 * kDigestSize] = '\0';
        }
        Wipe(digest, sizeof digest);
        return ok;
    }
    char const* c_str() const { return hex_; }

private:
    static constexpr std::size_t kDigestSize = 16;
    char hex_[2 * kDigestSize + 1];
};

// Checks the password and computes its digest. The password never leaves
// the process: escaping it only checks that it is valid in the connection's
// encoding, as the server checks every other text of a call (the report
// names the argument, never the text). The digest is of the password as the database holds it,
// in the server's encoding; without a sound conversion none is computed.
int DigestOfPassword(CDALSession& session, char const* password, PasswordDigest& digest)
{
    WipedCopy checked(session.EscapeString(password));
    if (checked == nullptr)
        return qdal::Fail(DAL_ERR_SQL,
            "argument 'password' was refused: it is not valid text in the connection's encoding");
    WipedString held("");
    if (!qdal::ToServerEncoding(session.Connection(), password, held.text))
        return qdal::FailParam("password", "has no equivalent in the server's encoding");
    // From here on no text of the call shows the password or its digest,
    // not even a server's message that echoes a bound value.
    qdal::AddCallSecret(password);
    qdal::AddCallSecret(held.text);
    if (!digest.Compute(held.text))
        return qdal::Fail(DAL_ERR_SQL, "the password's digest could not be computed");
    qdal::AddCallSecret(digest.c_str());
    return DAL_OK;
}

// Asks the login function about a name and a digest; `answer` gets its
// answer. The name and the digest are bound: neither stands in the
// statement's text, which the server shows and logs.
int AskLoginFunction(CDALSession& session, DAL_LOGIN_TYPE type, char const* login_name, char const* digest, int& answer)
{
    int const result = qdal::Select(session, "SELECT * FROM quellor_login($1::integer, $2::text, $3::text);",
        {static_cast<int>(type), qdal::Text(login_name, "login_name"), digest});
    if (result == DAL_OK)
        answer = session.GetIntValue(0, 0);
    return result;
}

// Reads the live user of that name: its id, and whether it holds every
// right of `required`.
int ReadRights(CDALSession& session, DAL_LOGIN_TYPE type, char const* login_name, int required, int& user_id,
    bool& holds_rights)
{
    int const result =
        qdal::Select(session, type == DAL_LOGIN_TYPE_LOGIN_NAME ? kRightsByLoginName : kRightsByAdLoginName,
            {qdal::Text(login_name, "login_name")});
    if (result != DAL_OK)
        return result;
    user_id = session.GetIntValue(0, 0);
    holds_rights = (session.GetIntValue(0, 1) & required) == required;
    return DAL_OK;
}

} // namespace

int DB_User::GetUserIdFromLoginName(char const* login_name, int& user_id)
{
    return qdal::OperationOnMain("DB_User::GetUserIdFromLoginName",
        [&](CDALSession& s) -> int { return SelectUserId(s, kIdByLoginName, login_name, "login_name", user_id); });
}

int DB_User::GetUserId(char const* ad_login_name, int& user_id)
{
    return qdal::OperationOnMain("DB_User::GetUserId", [&](CDALSession& s) -> int {
        return SelectUserId(s, kIdByAdLoginName, ad_login_name, "ad_login_name", user_id);
    });
}

int DB_User::GetLoginName(int user_id, std::string& login_name)
{
    return qdal::OperationOnMain("DB_User::GetLoginName", [&](CDALSession& s) -> int {
        int const result =
            qdal::Select(s, "SELECT login_name From users WHERE user_id=$1 AND flg_delete=0;", {user_id});
        if (result == DAL_OK)
            login_name.assign(s.GetCharValue(0, 0), static_cast<size_t>(s.GetLength(0, 0)));
        return result;
    });
}

int DB_User::GetUserExpire(int user_id, int& days)
{
    return qdal::Operation("DB_User::GetUserExpire", [&]() -> int {
        return qdal::SelectIntOnMain("SELECT date_part('days', passwd_update_time - now() + '180 days') "
                                     "as expire From users WHERE user_id=$1 AND flg_delete=0;",
            {user_id}, days);
    });
}

int DB_User::GetDetail(int user_id, CQlrUser& user)
{
    return qdal::Operation("DB_User::GetDetail", [&]() -> int {
        user.Reset();
        return qdal::OnMain([&](CDALSession& session) -> int {
            static std::string const statement =
                qdal::SelectStatement(qdal::columns::kUsersFields, "From users WHERE user_id=$1 AND flg_delete=0;");
            int result = qdal::Select(session, statement, {user_id});
            if (result == DAL_OK) {
                // The texts still belong to the session's result; SetUserInfo copies them.
                ST_USER_VALUES row{};
                qdal::ReadRow(session, 0, qdal::columns::kUsersFields, row);
                if (!user.SetUserInfo(row))
                    result = qdal::Fail(DAL_ERR_MEMORY, "could not copy the user into the caller's record");
            }
            if (result != DAL_OK)
                user.Reset();
            return result;
        });
    });
}

int DB_User::SendExpireEMail(int user_id)
{
    return qdal::Operation("DB_User::SendExpireEMail", [&]() -> int {
        return qdal::ChangeOnMain("UPDATE users SET flg_send_expire_email=1, update_time=now() "
                                  "WHERE user_id=$1 AND flg_delete=0;",
            {user_id});
    });
}

int DB_User::GetList(CIdList& list, DAL_USER_CON condition)
{
    return qdal::Operation("DB_User::GetList", [&]() -> int {
        list.RemoveAll();
        return qdal::OnMain([&](CDALSession& s) -> int {
            // Checked on the open session.
            char const* where = ListCondition(condition);
            if (where == nullptr)
                return RefuseUserListCondition(static_cast<int>(condition));
            return qdal::SelectIdList(s, std::string("SELECT user_id FROM users WHERE ") + where + " ORDER BY user_id;",
                {}, list);
        });
    });
}

int DB_User::GetListPage(CIdList& list, DAL_USER_CON condition, int after_user_id, int max_rows)
{
    return qdal::Operation("DB_User::GetListPage", [&]() -> int {
        list.RemoveAll();
        if (max_rows < 1)
            return qdal::FailParam("max_rows", "is below 1");
        return qdal::OnMain([&](CDALSession& s) -> int {
            char const* where = ListCondition(condition);
            if (where == nullptr)
                return RefuseUserListCondition(static_cast<int>(condition));
            return qdal::SelectIdList(s,
                std::string("SELECT user_id FROM users WHERE ") + where +
                    " AND user_id > $1 ORDER BY user_id LIMIT $2;",
                {after_user_id, max_rows}, list);
        });
    });
}

int DB_User::Login(DAL_LOGIN_TYPE type, char const* login_name, char const* password, int required_authority,
    int& user_id, DAL_LOGIN_RESULT& result)
{
    return qdal::Operation("DB_User::Login", [&]() -> int {
        if (login_name == nullptr)
            return qdal::FailParam("login_name", "is null");
        if (password == nullptr)
            return qdal::FailParam("password", "is null");
        return qdal::OnMain([&](CDALSession& session) -> int {
            // The password is checked before the transaction begins: a
            // refusal has nothing to roll back. The server checks the name.
            PasswordDigest digest;
            int const digested = DigestOfPassword(session, password, digest);
            if (digested != DAL_OK)
                return digested;

            // Handed to the caller's arguments only when the whole login succeeds.
            qdal::LoginOutcome outcome{};
            int found_user_id = 0;
            int const status = qdal::Transaction(
                session,
                [&]() -> int {
                    int answer = 0;
                    int step = AskLoginFunction(session, type, login_name, digest.c_str(), answer);
                    if (step != DAL_OK)
                        return step;
                    if (!qdal::IsLoginAnswer(answer)) // let nobody in
                        return qdal::Fail(DAL_ERR_SQL, "the login function gave an answer it does not define");
                    bool holds_rights = false;
                    if (qdal::LetsUserIn(answer)) {
                        step = ReadRights(session, type, login_name, required_authority, found_user_id, holds_rights);
                        if (step != DAL_OK)
                            return step;
                    }
                    outcome = qdal::MapLoginAnswer(answer, holds_rights);
                    return DAL_OK;
                },
                qdal::FailedBegin::ThenRollback);

            if (status == DAL_OK) {
                result = outcome.result;
                if (outcome.admitted)
                    user_id = found_user_id;
            }
            return status;
        });
    });
}
