/*
 * Combines a login answer with the user's rights into one outcome.
 */
#include "internal/LoginResult.h"

namespace qdal {

LoginOutcome MapLoginAnswer(int answer, bool holds_rights)
{
    // Without entry, rights are ignored and the negated answer becomes the result code.
    if (!LetsUserIn(answer))
        return {static_cast<DAL_LOGIN_RESULT>(-answer), false};
    if (holds_rights)
        return {answer == 1 ? DAL_LOGIN_RESULT_OK : DAL_LOGIN_RESULT_OK_OTHER, true};
    return {answer == 1 ? DAL_LOGIN_RESULT_NO_AUTHORITY : DAL_LOGIN_RESULT_NO_AUTHORITY_OTHER, false};
}

} // namespace qdal
