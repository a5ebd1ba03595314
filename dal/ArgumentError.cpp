/*
 * Builds the text that reports a rejected argument and hands it to Fail as DAL_ERR_PARAM.
 */
#include "internal/ArgumentError.h"

#include <string>

#include "internal/Report.h"

namespace qdal {

// Tests nothing itself: call it only once `value` has been rejected.
int FailNotOneOf(char const* argument, int value, char const* what, char const* accepted)
{
    return Fail(DAL_ERR_PARAM,
        std::string("argument '") + argument + "': " + std::to_string(value) + " is not one of " + what + ": " +
            accepted);
}

} // namespace qdal
