/**
 * @file
 * The export macro of the library's declarations.
 */
#ifndef QUELLOR_DAL_DALEXPORT_H
#define QUELLOR_DAL_DALEXPORT_H

/**
 * Marks a declaration as exported from libquellor_dal.so. The library is
 * built with hidden visibility: only what carries QDAL_API is exported.
 */
#define QDAL_API __attribute__((visibility("default")))

#endif
