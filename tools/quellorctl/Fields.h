// Records as named fields, printed as a two-column list or as JSON.
#ifndef QUELLORCTL_FIELDS_H
#define QUELLORCTL_FIELDS_H

#include <string>
#include <utility>
#include <vector>

#include "Tool.h"
#include "quellor_dal.h"

namespace qctl {

using Fields = std::vector<std::pair<std::string, json>>;

json FieldsJson(Fields const& fields);
void PrintFields(Fields const& fields, std::string const& indent = "  ");

// Puts the name of the number at `key` beside it: for JSON a new field
// "<key>_name" right after it (the number stays), for people the value
// "7 finished".
void NameField(Fields& fields, std::string const& key, std::string const& name, bool as_json);

// The columns of a record under the names the schema gives them.
Fields PublishJobFields(ST_PUBLISH_JOB_INFO const& p);
Fields BasicJobFields(ST_BASIC_JOB_INFO const& b);
Fields UserFields(ST_USER_VALUES const& u);

} // namespace qctl

#endif
