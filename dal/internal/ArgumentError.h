#ifndef QUELLOR_DAL_INTERNAL_ARGUMENTERROR_H
#define QUELLOR_DAL_INTERNAL_ARGUMENTERROR_H

namespace qdal {

// A selector outside those an operation takes: DAL_ERR_PARAM with a report
// that names the argument, its value and what is accepted, e.g.
// "argument 'condition': 3 is not one of the detail list's selectors:
// DAL_JOB_CON_ALL (0), ...".
// `what` and `accepted` are static texts of the caller.
int FailNotOneOf(char const* argument, int value, char const* what, char const* accepted);

} // namespace qdal

#endif
