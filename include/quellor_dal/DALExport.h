#ifndef QUELLOR_DAL_DALEXPORT_H
#define QUELLOR_DAL_DALEXPORT_H

// The library is built with hidden visibility; only what carries QDAL_API is
// exported from libquellor_dal.so.
#define QDAL_API __attribute__((visibility("default")))

#endif
