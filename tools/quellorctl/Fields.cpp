/*
 * Turns database records into ordered lists of named JSON values and renders such a list as a JSON
 * object or a two-column table. FieldsOf walks a record's column table to build the list,
 * NameField may then add the words for a number, and FieldsJson or PrintFields renders the result.
 * The as_json given to NameField should fit the renderer that follows, because the text form
 * replaces the number with a string. No state is kept between calls.
 */
#include "Fields.h"

#include "internal/Columns.h"

namespace qctl {

json FieldsJson(Fields const& fields)
{
    json out = json::object();
    // A name that occurs twice ends up as one key with the later value.
    for (auto const& f : fields)
        out[f.first] = f.second;
    return out;
}

void PrintFields(Fields const& fields, std::string const& indent)
{
    Table table({"FIELD", "VALUE"});
    for (auto const& f : fields) {
        // The size test comes first because size() - 5 is unsigned and would wrap for a shorter
        // name. For "create_time", 11 characters, the comparison starts at index 6.
        bool const timestamp = f.first.size() > 5 && f.first.compare(f.first.size() - 5, 5, "_time") == 0;
        table.Add({f.first,
            f.second.is_string() ? (timestamp ? ShortTime(f.second.get<std::string>()) : f.second.get<std::string>())
                : f.second.is_null() ? std::string("-")
                                     : f.second.dump()});
    }
    table.Print(indent);
}

void NameField(Fields& fields, std::string const& key, std::string const& name, bool as_json)
{
    for (auto at = fields.begin(); at != fields.end(); ++at) {
        // Only an integer is named. A value that already became text such as "7 finished" is
        // passed over, so a second call in the text form changes nothing.
        if (at->first != key || !at->second.is_number_integer())
            continue;
        if (as_json)
            fields.insert(at + 1, {key + "_name", name});
        else
            at->second = Numbered(at->second.get<int>(), name);
        // The insert above invalidates `at`, so the loop has to end here; only the first match is
        // named.
        return;
    }
}

namespace {

// A record's columns from its table in the library's column contracts. A
// text column whose name ends in "_time" is a timestamp (the schema's
// naming): the empty text there is no time.
template <class Record, std::size_t N>
Fields FieldsOf(Record const& record, qdal::columns::Field<Record> const (&table)[N])
{
    Fields fields;
    for (auto const& field : table) {
        auto const& m = field.member;
        std::string const name = field.column.name;
        bool const timestamp = name.size() > 5 && name.compare(name.size() - 5, 5, "_time") == 0;
        // The first member pointer that is set decides the type. A table row with neither integer
        // member must set text_member, since it is then used without a test.
        fields.emplace_back(name,
            m.int_member         ? json(record.*m.int_member)
                : m.int64_member ? json(record.*m.int64_member)
                : timestamp      ? TimeJson(record.*m.text_member)
                                 : TextJson(record.*m.text_member));
    }
    return fields;
}

} // namespace

Fields PublishJobFields(ST_PUBLISH_JOB_INFO const& p) { return FieldsOf(p, qdal::columns::kPublishJobFields); }

Fields BasicJobFields(ST_BASIC_JOB_INFO const& b) { return FieldsOf(b, qdal::columns::kBasicJobFields); }

Fields UserFields(ST_USER_VALUES const& u) { return FieldsOf(u, qdal::columns::kUsersFields); }

} // namespace qctl
