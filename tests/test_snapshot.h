// A checksum of every table of a database, to show which tables a call
// changed. Shared by the fault and hostile-input tests.
#ifndef QDAL_TEST_SNAPSHOT_H
#define QDAL_TEST_SNAPSHOT_H

#include <map>
#include <set>
#include <string>

#include "DbFixture.h"

namespace qdal_test {

// Table name -> md5 of all its rows in a fixed order.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot TakeSnapshot(Db& db)
{
    Snapshot snapshot;
    for (auto const& row : db.Rows("SELECT table_name FROM information_schema.tables WHERE table_schema='public' "
                                   "AND table_type='BASE TABLE' ORDER BY table_name;")) {
        std::string const& table = row[0];
        snapshot[table] = db.Text("SELECT md5(coalesce(string_agg(t::text, ',' ORDER BY t::text), '')) FROM " +
                                  table + " t;");
    }
    return snapshot;
}

// The tables whose checksum differs (or that exist in only one snapshot).
inline std::set<std::string> ChangedTables(Snapshot const& before, Snapshot const& after)
{
    std::set<std::string> changed;
    for (auto const& entry : before) {
        auto found = after.find(entry.first);
        if (found == after.end() || found->second != entry.second)
            changed.insert(entry.first);
    }
    for (auto const& entry : after)
        if (before.count(entry.first) == 0)
            changed.insert(entry.first);
    return changed;
}

// "a, b, c" for messages.
inline std::string Join(std::set<std::string> const& names)
{
    std::string text;
    for (std::string const& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "(none)" : text;
}

} // namespace qdal_test

#endif
