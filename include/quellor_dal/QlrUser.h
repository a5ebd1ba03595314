/**
 * @file
 * One user record.
 */
#ifndef QUELLOR_DAL_QLRUSER_H
#define QUELLOR_DAL_QLRUSER_H

#include "DALExport.h"
#include "DALResult.h"

/**
 * One users row: field column_N holds the column at position N of
 * "SELECT * From users". Integer fields hold the column's text as atoi reads
 * it (0 for NULL); text fields hold the text as the database sends it
 * (timestamps in its text form, the empty text for NULL). Text pointers are
 * null when no text is held. The comment names the column of each position
 * in the current schema.
 */
struct ST_USER_VALUES {
    int column_0;    ///< user_id
    char* column_1;  ///< login_name
    char* column_2;  ///< ad_login_name
    int column_3;    ///< authority
    int column_4;    ///< group_id
    char* column_5;  ///< user_name
    char* column_6;  ///< mail_address
    char* column_7;  ///< department
    char* column_8;  ///< note
    int column_9;    ///< lang_id
    int column_10;   ///< flg_mail_notice
    char* column_11; ///< passwd_update_time
    char* column_12; ///< create_time
    char* column_13; ///< update_time
    int column_14;   ///< flg_send_expire_email
    int column_15;   ///< flg_change_passwd
    char* column_16; ///< last_login_time
    char* column_17; ///< phone_number
    char* column_18; ///< ad_domain
    char* column_19; ///< delete_time
    int column_20;   ///< flg_delete
};

/**
 * Holds one user record and owns private copies (new[]) of all its texts, so
 * the record stays valid after the result it was read from is gone.
 * @objectthreads
 */
class QDAL_API CQlrUser {
public:
    /** An empty holder. */
    CQlrUser();
    /** Releases the held texts. */
    ~CQlrUser();
    CQlrUser(CQlrUser const&) = delete;
    CQlrUser& operator=(CQlrUser const&) = delete;

    /**
     * Sets every field to 0 or null; nothing is released.
     * @param values the record; null is ignored.
     */
    static void InitUserInfo(ST_USER_VALUES* values);
    /**
     * Releases every non-null text (delete[]) and clears the record; only
     * for records whose texts were allocated with new[].
     * @param values the record; null is ignored.
     */
    static void FreeUserInfo(ST_USER_VALUES* values);

    /** Releases the held record; the holder is then as newly constructed. */
    void Reset();

    /**
     * Replaces the held record by a deep copy of `values`. The copy is made
     * before the old texts are released, so `values` may be (or point into)
     * the held record itself.
     * @param values read only; stays the caller's.
     * @return false when a text cannot be allocated; the holder is then empty.
     */
    bool SetUserInfo(ST_USER_VALUES& values);

    /**
     * @return the held record, never null. The holder keeps ownership of its
     *         texts: they are valid until the next SetUserInfo, Reset or
     *         destruction.
     */
    ST_USER_VALUES* GetUserInfo() { return &values_; }

private:
    ST_USER_VALUES values_;
};

#endif
