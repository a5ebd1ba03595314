#ifndef QUELLOR_DAL_INTERNAL_COLUMNCHECK_H
#define QUELLOR_DAL_INTERNAL_COLUMNCHECK_H

// Compares a table's row as the server describes it with the columns the
// library reads (Columns.h). Header-only: the library's schema check
// (DALCheckSchema) and the schema-contract test use it.

#include <string>
#include <utility>
#include <vector>

#include <libpq-fe.h>

#include "Columns.h"

namespace qdal::columns {

// Type OIDs of the server's built-in types (pg_type.oid, fixed).
namespace oid {
inline constexpr unsigned kInt2 = 21, kInt4 = 23, kInt8 = 20, kText = 25, kVarchar = 1043, kBpchar = 1042, kName = 19,
                          kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184;
}

// Whether a column of the type `type` reads correctly as `kind`: Int takes
// integer or bigint, Int64 bigint or integer, Text any text or timestamp type.
constexpr bool Accepts(Kind kind, unsigned type)
{
    switch (kind) {
        case Kind::Int:
        case Kind::Int64: return type == oid::kInt4 || type == oid::kInt8;
        case Kind::Text:
            return type == oid::kText || type == oid::kVarchar || type == oid::kBpchar || type == oid::kName ||
                type == oid::kDate || type == oid::kTimestamp || type == oid::kTimestampTz;
    }
    return false;
}

constexpr char const* KindName(Kind kind)
{
    switch (kind) {
        case Kind::Int: return "integer";
        case Kind::Int64: return "bigint";
        case Kind::Text: return "text";
    }
    return "?";
}

inline std::string TypeName(unsigned type)
{
    switch (type) {
        case oid::kInt2: return "smallint";
        case oid::kInt4: return "integer";
        case oid::kInt8: return "bigint";
        case oid::kText: return "text";
        case oid::kVarchar: return "varchar";
        case oid::kBpchar: return "char";
        case oid::kName: return "name";
        case oid::kDate: return "date";
        case oid::kTimestamp: return "timestamp";
        case oid::kTimestampTz: return "timestamptz";
        default: return "type " + std::to_string(type);
    }
}

// What is wrong with the row of `result` ("SELECT * FROM <table> LIMIT 0")
// for the reads of `table`, one text per column read ("position 3: the
// library reads create_time (text), the table has extra (integer)"); empty
// when every read finds its column.
inline std::vector<std::string> CompareColumns(Table const& table, PGresult const* result)
{
    std::vector<std::string> problems;
    int const fields = PQnfields(result);
    for (std::size_t i = 0; i < table.count; ++i) {
        Column const& c = table.columns[i];
        std::string const wanted = std::string(c.name) + " (" + KindName(c.kind) + ")";
        int at = c.position;
        if (c.position == kByName) {
            at = PQfnumber(result, (std::string("\"") + c.name + "\"").c_str());
            if (at < 0) {
                problems.push_back("no column " + wanted);
                continue;
            }
        } else if (c.position >= fields) {
            problems.push_back("position " + std::to_string(c.position) + ": the library reads " + wanted +
                ", the table has only " + std::to_string(fields) + " columns");
            continue;
        }
        std::string const name = PQfname(result, at);
        unsigned const type = PQftype(result, at);
        if (name == c.name && Accepts(c.kind, type))
            continue;
        std::string const where = c.position == kByName ? "column " + name : "position " + std::to_string(c.position);
        std::string problem = where;
        problem += ": the library reads ";
        problem += wanted;
        problem += ", the table has ";
        problem += name;
        problem += " (";
        problem += TypeName(type);
        problem += ")";
        problems.push_back(std::move(problem));
    }
    return problems;
}

} // namespace qdal::columns

#endif
