/**
 * @file
 * The users of the main database and their login.
 */
#ifndef QUELLOR_DAL_DB_USER_H
#define QUELLOR_DAL_DB_USER_H

#include <string>

#include "DALExport.h"
#include "DALResult.h"
#include "IdList.h"
#include "QlrUser.h"

// The enumerations are 32-bit integers; a caller may pass any value (see each
// operation for what values outside the list do).

/** Which name a login gives; also the first argument of quellor_login. */
enum DAL_LOGIN_TYPE : int {
    DAL_LOGIN_TYPE_LOGIN_NAME = 0,   ///< login_name, matched without regard to case
    DAL_LOGIN_TYPE_AD_LOGIN_NAME = 1 ///< ad_login_name, matched exactly (any value but 0)
};

/** The outcome of DB_User::Login, from quellor_login's answer and the rights. */
enum DAL_LOGIN_RESULT : int {
    DAL_LOGIN_RESULT_OK = 0,                ///< answer 1, rights held
    DAL_LOGIN_RESULT_DENIED1 = 1,           ///< answer -1: no such user (or no name given)
    DAL_LOGIN_RESULT_DENIED2 = 2,           ///< answer -2: wrong password (the failure is counted)
    DAL_LOGIN_RESULT_DENIED3 = 3,           ///< answer -3: the user exists but is marked deleted
    DAL_LOGIN_RESULT_DENIED4 = 4,           ///< answer -4: the password has expired (180 days) or was never set
    DAL_LOGIN_RESULT_DENIED5 = 5,           ///< answer -5: locked for 30 minutes after 5 failures
    DAL_LOGIN_RESULT_NO_AUTHORITY = 6,      ///< answer 1, a required right missing
    DAL_LOGIN_RESULT_OK_OTHER = 7,          ///< answer 0 (password expires within 30 days) or 2 (the
                                            ///< user must change it), rights held
    DAL_LOGIN_RESULT_NO_AUTHORITY_OTHER = 8 ///< answer 0 or >= 2, a required right missing
};

/** Selector of DB_User::GetList. Every list holds live users by user_id. */
enum DAL_USER_CON : int {
    DAL_USER_CON_ALL = 0,          ///< every live user
    DAL_USER_CON_AUTHORITY1 = 1,   ///< users holding the right with bit value 1
    DAL_USER_CON_EXPIRE_NOTICE = 2 ///< password 150 to 180 calendar days old, not yet warned
};

/**
 * The users of the main database. Users marked deleted (flg_delete <> 0) are
 * invisible to every operation. Each returns a DAL_RESULT.
 */
namespace DB_User {

/**
 * The live user whose login_name matches, whatever the case.
 * @param login_name the caller's text; must not be null.
 * @param[out] user_id written only on DAL_OK.
 * @retval DAL_OK found.
 * @retval DAL_NO_DATA no such live user.
 * @retval DAL_ERR_SQL a statement failed or the deadline passed, or a null
 *         text or one invalid in the connection's encoding (report).
 * @mainconnect
 * @threadsafe
 */
QDAL_API int GetUserIdFromLoginName(char const* login_name, int& user_id);
/**
 * The live user whose ad_login_name matches exactly.
 * @param ad_login_name the caller's text (e.g. "CORP\\operator"); must not be null.
 * @param[out] user_id written only on DAL_OK.
 * @retval DAL_OK found.
 * @retval DAL_NO_DATA no such live user.
 * @retval DAL_ERR_SQL a statement failed or the deadline passed, or a null
 *         text or one invalid in the connection's encoding (report).
 * @mainconnect
 * @threadsafe
 */
QDAL_API int GetUserId(char const* ad_login_name, int& user_id);
/**
 * The user's login_name.
 * @param user_id the user.
 * @param[out] login_name written only on DAL_OK.
 * @retval DAL_OK read. @retval DAL_NO_DATA no such live user.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetLoginName(int user_id, std::string& login_name);
/**
 * Days until the password is 180 days old.
 * @param user_id the user.
 * @param[out] days 0 or less once it is; 0 when no password time is stored.
 *        Written only on DAL_OK.
 * @retval DAL_OK read. @retval DAL_NO_DATA no such live user.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetUserExpire(int user_id, int& days);
/**
 * The whole users row.
 * @param user_id the user.
 * @param[out] user reset first; holds copies it owns on DAL_OK and stays
 *        empty on any failure.
 * @retval DAL_OK read. @retval DAL_NO_DATA no such live user.
 * @retval DAL_ERR_MEMORY the record could not be copied.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetDetail(int user_id, CQlrUser& user);
/**
 * Records that the expiry warning was sent (takes the user out of
 * DAL_USER_CON_EXPIRE_NOTICE). Sends nothing itself.
 * @param user_id the user.
 * @retval DAL_OK recorded. @retval DAL_NO_DATA no such live user.
 * @mainfailures
 * @threadsafe
 */
QDAL_API int SendExpireEMail(int user_id);
/**
 * The ids of the selected users.
 * @param[out] list emptied first, then holds the ids by user_id.
 * @param condition the selector.
 * @retval DAL_OK at least one user. @retval DAL_NO_DATA none.
 * @retval DAL_ERR_PARAM a number outside the enumeration (the report lists the selectors).
 * @mainfailures
 * @threadsafe
 */
QDAL_API int GetList(CIdList& list, DAL_USER_CON condition);
/**
 * Checks a login through the database's quellor_login and the user's
 * rights. The function's changes (failure count, lock, last login) are
 * committed only on DAL_OK. The password leaves the library only as the MD5
 * digest of its bytes in the server's encoding, bound as a parameter
 * together with the login name (neither is in the statement's text).
 * @param type which name `login_name` is.
 * @param login_name the caller's text; must not be null.
 * @param password the caller's text; must not be null. Never stored, logged
 *        or reported.
 * @param required_authority the rights needed: every bit must be held (0: none).
 * @param[out] user_id on DAL_OK with DAL_LOGIN_RESULT_OK or _OK_OTHER, the
 *        user; otherwise left as it was.
 * @param[out] result on DAL_OK the outcome; otherwise left as it was.
 * @retval DAL_OK the login was decided: see `result` (a refused login is DAL_OK too).
 * @retval DAL_ERR_PARAM a null name or password, or a password that cannot
 *         be brought into the server's encoding (nothing ran).
 * @retval DAL_ERR_SQL a statement failed, the deadline passed, or the
 *         function answered below -5 (report).
 * @mainconnect
 * @threadsafe
 */
QDAL_API int Login(DAL_LOGIN_TYPE type, char const* login_name, char const* password, int required_authority,
    int& user_id, DAL_LOGIN_RESULT& result);

} // namespace DB_User

#endif
