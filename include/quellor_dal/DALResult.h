#ifndef QUELLOR_DAL_DALRESULT_H
#define QUELLOR_DAL_DALRESULT_H

// Result of every operation of the library (returned as a plain int).
enum DAL_RESULT {
    DAL_OK = 0,            // success
    DAL_NO_DATA = 1,       // nothing found, or nothing changed
    DAL_ERR_CONNECT = 2,   // opening the session failed; no statement ran
    DAL_ERR_SQL = 3,       // a statement failed or lacked a needed row
    DAL_ERR_PARAM = 4,     // invalid argument, decided before any statement
    DAL_ERR_MEMORY = 5,    // building a record or list for the caller failed
    DAL_ERR_CONFLICT = 6   // the stored row changed after the caller's time
};

#endif
