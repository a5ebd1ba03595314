#ifndef QUELLOR_DAL_INTERNAL_LOGINRESULT_H
#define QUELLOR_DAL_INTERNAL_LOGINRESULT_H

#include "quellor_dal/DB_User.h"

namespace qdal {

// What a login comes to, from the login function's answer and (for an
// answer that lets the user in) whether the user holds the rights asked for.
struct LoginOutcome {
    DAL_LOGIN_RESULT result;
    bool admitted; // the user's id is handed to the caller
};

// The answers the login function gives: -5 to -1 refuse the user (the
// result is the answer's negation), 0 and above let the user in (1 plainly,
// any other with a notice), below -5 is no answer of the function.
inline bool IsLoginAnswer(int answer) { return answer >= -5; }
inline bool LetsUserIn(int answer) { return answer >= 0; }

// The outcome of a defined answer; `holds_rights` counts only for an answer
// that lets the user in.
LoginOutcome MapLoginAnswer(int answer, bool holds_rights);

} // namespace qdal

#endif
