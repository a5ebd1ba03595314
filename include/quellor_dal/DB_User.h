#ifndef QUELLOR_DAL_DB_USER_H
#define QUELLOR_DAL_DB_USER_H

#include <string>

#include "DALExport.h"
#include "DALResult.h"
#include "IdList.h"
#include "QlrUser.h"

// The enumerations are 32-bit integers; a caller may pass any value (see each
// operation for what values outside the list do).

// Which name a login gives; also the first argument of quellor_login.
enum DAL_LOGIN_TYPE : int {
    DAL_LOGIN_TYPE_LOGIN_NAME = 0,   // login_name, matched without regard to case
    DAL_LOGIN_TYPE_AD_LOGIN_NAME = 1 // ad_login_name, matched exactly (any value but 0)
};

// The outcome of DB_User::Login, from quellor_login's answer and the rights.
enum DAL_LOGIN_RESULT : int {
    DAL_LOGIN_RESULT_OK = 0,                // answer 1, rights held
    DAL_LOGIN_RESULT_DENIED1 = 1,           // answer -1: no such user (or no name given)
    DAL_LOGIN_RESULT_DENIED2 = 2,           // answer -2: wrong password (the failure is counted)
    DAL_LOGIN_RESULT_DENIED3 = 3,           // answer -3: the user exists but is marked deleted
    DAL_LOGIN_RESULT_DENIED4 = 4,           // answer -4: the password has expired (180 days) or was never set
    DAL_LOGIN_RESULT_DENIED5 = 5,           // answer -5: locked for 30 minutes after 5 failures
    DAL_LOGIN_RESULT_NO_AUTHORITY = 6,      // answer 1, a required right missing
    DAL_LOGIN_RESULT_OK_OTHER = 7,          // answer 0 (password expires within 30 days) or 2 (the
                                            // user must change it), rights held
    DAL_LOGIN_RESULT_NO_AUTHORITY_OTHER = 8 // answer 0 or >= 2, a required right missing
};

// Selector of DB_User::GetList. Every list holds live users by user_id.
enum DAL_USER_CON : int {
    DAL_USER_CON_ALL = 0,
    DAL_USER_CON_AUTHORITY1 = 1,   // users holding the right with bit value 1
    DAL_USER_CON_EXPIRE_NOTICE = 2 // password 150 to 180 calendar days old, not yet warned
};

// The users of the main database. Users marked deleted (flg_delete <> 0) are
// invisible to every operation. Each returns a DAL_RESULT.
namespace DB_User {

// user_id of the live user whose login_name matches, whatever the case.
QDAL_API int GetUserIdFromLoginName(char const* login_name, int& user_id);
// user_id of the live user whose ad_login_name matches exactly.
QDAL_API int GetUserId(char const* ad_login_name, int& user_id);
QDAL_API int GetLoginName(int user_id, std::string& login_name);
// Days until the password is 180 days old (0 or less once it is; 0 when
// no password time is stored).
QDAL_API int GetUserExpire(int user_id, int& days);
// The whole users row. `user` is reset first and stays empty on any failure.
QDAL_API int GetDetail(int user_id, CQlrUser& user);
// Records that the expiry warning was sent (takes the user out of list 2).
// Sends nothing itself.
QDAL_API int SendExpireEMail(int user_id);
// `list` is emptied first, then holds the ids of the selected users.
QDAL_API int GetList(CIdList& list, DAL_USER_CON condition);
// Checks a login through the database's quellor_login and the user's rights
// (every bit of required_authority must be held). On DAL_OK `result` is set
// and, for the two OK results, `user_id`; on any other return both are left
// as they were (an answer below -5 is DAL_ERR_SQL). The function's changes
// are committed only on DAL_OK. The password leaves the library only as the
// MD5 digest of its bytes in the server's encoding, bound as a parameter
// together with the login name (neither is in the statement's text). Null
// login_name or password, or a password that cannot be brought into the
// server's encoding: DAL_ERR_PARAM.
QDAL_API int Login(DAL_LOGIN_TYPE type, char const* login_name, char const* password, int required_authority,
    int& user_id, DAL_LOGIN_RESULT& result);

} // namespace DB_User

#endif
