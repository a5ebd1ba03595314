/*
 * Turns results of the library and of libpq into messages, exit codes and JSON, and formats the
 * tables, times and names that commands print; it also finds and loads SQL files. A failure is
 * first captured as a Reason, then worded by Report and written to standard error by Error, and
 * the number Report returns is the exit code. The reason has to be captured before the library is
 * called again, and describing a database is such a call. The switches for JSON and local time are
 * process-wide and looked up at each use, so they must be set before the output they govern.
 */
#include "Tool.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

#include <libpq-fe.h>
#include <unistd.h>

#include "Names.h"
#include "quellor_dal.h"

namespace qctl {

namespace {

bool g_json = false;

// A database name that is itself a connection string or URI (libpq expands
// such a dbname), which may hold a password.
bool IsConnectionText(char const* dbname)
{
    // The counts 13 and 11 are the lengths of the two prefixes, so the rest of the name does not
    // take part in the comparison.
    return std::strchr(dbname, '=') != nullptr || std::strncmp(dbname, "postgresql://", 13) == 0 ||
        std::strncmp(dbname, "postgres://", 11) == 0;
}

// Host, port, database and user of a connection string, for messages. Only
// these keywords are ever shown, so no password (in a keyword or in a URI)
// can reach the output; a dbname that is a connection string is shown by
// its own parts the same way.
std::string Target(std::string const& conninfo, int depth = 0)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    // libpq's own message can quote pieces of the string, so it is freed unread and a fixed
    // sentence stands in for it.
    if (options == nullptr) {
        PQfreemem(error);
        return "the connection string does not parse";
    }
    static char const* const kShown[][2] = {{"host", "host"}, {"hostaddr", "address"}, {"port", "port"},
        {"dbname", "database"}, {"user", "user"}};
    std::string out;
    // The outer loop runs over the shown keywords, which fixes the order of the output whatever
    // the order in the string. For example "port=5433 host=h password=x" gives "host h, port
    // 5433".
    for (auto const& shown : kShown) {
        for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
            if (std::strcmp(o->keyword, shown[0]) == 0 && o->val != nullptr && *o->val != '\0') {
                if (!out.empty())
                    out += ", ";
                // A nested connection string is taken apart once. At depth 1 a further one is
                // merely mentioned, which bounds the recursion and still keeps its text out of the
                // message.
                if (std::strcmp(o->keyword, "dbname") == 0 && IsConnectionText(o->val))
                    out += depth == 0 ? "database given as a connection string: " + Target(o->val, depth + 1)
                                      : "database given as a connection string";
                else
                    out += std::string(shown[1]) + " " + o->val;
            }
        }
    }
    PQconninfoFree(options);
    // PQconninfoParse does not fill in defaults, so an empty result means that none of the shown
    // keywords was set in the string.
    return out.empty() ? "libpq defaults" : out;
}

} // namespace

char const* DbWords(Db db) { return db == Db::Main ? "main database" : "panel database"; }

// Fills source and target on success. On failure it returns false with the library's reason and
// leaves target as it was.
bool ConnectionOf(Db db, std::string& source, std::string& target, Reason& reason)
{
    std::string conninfo;
    if (DALGetConnectionInfo(Which(db), conninfo, source) != DAL_OK) {
        reason = LastReason();
        return false;
    }
    // The string comes with its passwords as ***; Target shows none of it
    // but host, port, database and user anyway.
    target = Target(conninfo);
    return true;
}

std::string DescribeDb(Db db, std::string const& source, std::string const& target)
{
    return std::string(DbWords(db)) + " (" + source + "; " + target + ")";
}

// Asks the library for the connection on each call, which can replace its last error. Callers that
// still need that error must take it first.
std::string DescribeDb(Db db)
{
    std::string source, target;
    Reason why;
    if (!ConnectionOf(db, source, target, why))
        return std::string(DbWords(db)) + " (no usable connection string)";
    return DescribeDb(db, source, target);
}

void SetJsonOutput(bool on) { g_json = on; }

bool JsonOutput() { return g_json; }

Reason LastReason()
{
    DAL_ERROR_INFO info;
    Reason reason;
    // With no error on record the Reason stays marked as not present, which the reports show as
    // null or leave out, unlike a reason whose text is empty.
    if (!DALGetLastError(info))
        return reason;
    reason.present = true;
    reason.message = info.message;
    reason.sqlstate = info.sqlstate;
    reason.detail = info.detail;
    reason.hint = info.hint;
    return reason;
}

Reason SessionReason(CDALSession& session) { return ResultReason(session.Result(), session.Connection()); }

Reason ResultReason(PGresult const* result, PGconn* conn)
{
    Reason reason;
    // Only the message fields: the full error text may quote the statement.
    char const* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    char const* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    char const* detail = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL) : nullptr;
    char const* hint = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_HINT) : nullptr;
    reason.present = true;
    // The server's message is preferred. Without one, a missing or broken connection is the
    // likeliest cause and is checked next; the bare result status is the last resort.
    if (primary != nullptr)
        reason.message = primary;
    else if (conn == nullptr || PQstatus(conn) != CONNECTION_OK)
        reason.message = "the connection to the server was lost";
    else
        reason.message = result ? std::string("the statement ended with ") + PQresStatus(PQresultStatus(result))
                                : "no result from the server";
    // The field pointers belong to the result, so copying them into strings lets the Reason be
    // used after the result has been freed.
    reason.sqlstate = state ? state : "";
    reason.detail = detail ? detail : "";
    reason.hint = hint ? hint : "";
    return reason;
}

namespace {

json TextOrNull(std::string const& text) { return text.empty() ? json(nullptr) : json(text); }

// A message of several lines (libpq's, for several hosts), the lines after
// the first under the first's text.
std::string Indented(std::string const& text, std::string const& indent)
{
    std::string out;
    std::istringstream lines(text);
    bool first = true;
    for (std::string line; std::getline(lines, line);) {
        // Each line loses its own leading blanks and blank lines are dropped, so an indent of two
        // turns "a", an empty line and a tabbed "b" into "a" and "  b". No newline is added at the
        // end; the callers do that.
        size_t const start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        out += (first ? "" : "\n" + indent) + line.substr(start);
        first = false;
    }
    return out;
}

// The failure report of --json: {"error": message, "result": the library
// result's name or null, "sqlstate": the server's SQLSTATE or null,
// "reason": the report's message or null, "detail", "hint"}. The one place
// that fills these fields.
json FailureReport(std::string const& message, int result, Reason const& reason)
{
    json report;
    report["error"] = message;
    // kNoResult marks failures that did not come from a library call, such as a file that cannot
    // be read.
    report["result"] = result == kNoResult ? json(nullptr) : json(DALResultName(result));
    report["sqlstate"] = TextOrNull(reason.sqlstate);
    report["reason"] = reason.present ? json(reason.message) : json(nullptr);
    report["detail"] = TextOrNull(reason.detail);
    report["hint"] = TextOrNull(reason.hint);
    return report;
}

// The reason's lines as Error prints them, each ending in a newline.
std::string ReasonLines(Reason const& reason)
{
    if (!reason.present)
        return std::string();
    // The indents match the width of the captions: "  reason: " and "  detail: " take 10 columns
    // and "  hint: " takes 8, so continued lines start under the text.
    std::string out = "  reason: " + Indented(reason.message, "          ");
    if (!reason.sqlstate.empty())
        out += " [" + reason.sqlstate + "]";
    out += '\n';
    if (!reason.detail.empty())
        out += "  detail: " + Indented(reason.detail, "          ") + '\n';
    if (!reason.hint.empty())
        out += "  hint: " + Indented(reason.hint, "        ") + '\n';
    return out;
}

} // namespace

void Error(std::string const& message, int result, Reason const& reason)
{
    // Both forms go to standard error, which leaves standard output to the command's result. The
    // JSON is written without indentation and so takes a single line.
    if (g_json)
        std::cerr << FailureReport(message, result, reason).dump() << std::endl;
    else
        std::cerr << "quellorctl: " << message << '\n' << ReasonLines(reason) << std::flush;
}

void Note(std::string const& message)
{
    // The key "note" in place of "error" lets a reader of standard error tell remarks from
    // failures.
    if (g_json)
        std::cerr << json({{"note", message}}).dump() << std::endl;
    else
        std::cerr << "quellorctl: " << message << std::endl;
}

// Anything without a code of its own, such as a failed connection, a refused statement or an
// unknown result, ends as kExitDatabase.
int ExitFor(int result)
{
    switch (result) {
        case DAL_OK: return kExitOk;
        case DAL_NO_DATA: return kExitNotFound;
        case DAL_ERR_PARAM: return kExitUsage;
        case DAL_ERR_CONFLICT: return kExitConflict;
        default: return kExitDatabase;
    }
}

int Report(int result, Db db, std::string const& doing, std::string const& missing)
{
    // Taken before anything else calls the library (DescribeDb does).
    Reason const reason = LastReason();
    return Report(result, db, doing, missing, reason);
}

int Report(int result, Db db, std::string const& doing, std::string const& missing, Reason const& reason)
{
    std::string message;
    switch (result) {
        case DAL_OK: return kExitOk;
        case DAL_NO_DATA:
            message = missing.empty() ? "nothing found while " + doing : missing;
            // Besides the message on standard error, standard output gets null, so a script that
            // parses it still finds a JSON value.
            if (g_json)
                PrintJson(nullptr);
            break;
        // DescribeDb calls the library here, which is why the reason arrives as an argument and is
        // not fetched at the end.
        case DAL_ERR_CONNECT: message = "cannot connect to the " + DescribeDb(db) + " while " + doing; break;
        case DAL_ERR_SQL:
            message = std::string("the ") + DbWords(db) + " refused a statement while " + doing +
                " (is its schema loaded? quellorctl check tells)";
            break;
        case DAL_ERR_PARAM: message = "the library refused the arguments while " + doing; break;
        case DAL_ERR_MEMORY: message = "out of memory while " + doing; break;
        case DAL_ERR_CONFLICT:
            message = "the setting was changed after the given time; read it again (" + doing + ")";
            break;
        default: message = "unknown library result " + std::to_string(result) + " while " + doing; break;
    }
    Error(message, result, reason);
    return ExitFor(result);
}

// Stores the reason along with the result, so the Outcome can be reported later, after other
// library calls.
Outcome Failed(int result, std::string doing, std::string missing)
{
    Outcome outcome;
    outcome.result = result;
    outcome.reason = LastReason();
    outcome.doing = std::move(doing);
    outcome.missing = std::move(missing);
    return outcome;
}

int Report(Outcome const& outcome)
{
    // An Outcome does not record a database; its failures are worded as coming from the main one.
    return outcome.Ok() ? kExitOk : Report(outcome.result, Db::Main, outcome.doing, outcome.missing, outcome.reason);
}

// The counterpart of Report for a failure that becomes part of a larger JSON document: the same
// fields, but nothing is printed and no exit code is chosen.
json FailureJson(Outcome const& outcome)
{
    std::string const message =
        outcome.result == DAL_NO_DATA && !outcome.missing.empty() ? outcome.missing : "failed while " + outcome.doing;
    return FailureReport(message, outcome.result, outcome.reason);
}

// Reports a failure itself, so callers only pass on any code other than kExitOk.
int OpenSession(Db db, CDALSession& session, std::string const& doing)
{
    int const result = DALOpenSession(Which(db), session);
    return result == DAL_OK ? kExitOk : Report(result, db, doing);
}

// ---------------------------------------------------------------------------

Table::Table(std::vector<std::string> headings)
{
    for (auto& h : headings) {
        // A trailing '>' marks a right-aligned column and is removed from the heading: "VALUE>"
        // prints as "VALUE". Both vectors grow together, so they share the column index.
        bool right = !h.empty() && h.back() == '>';
        if (right)
            h.pop_back();
        right_.push_back(right);
        headings_.push_back(h);
    }
}

void Table::Add(std::vector<std::string> row)
{
    // Short rows are filled with empty cells and long ones cut, which lets Print index every row
    // by column without a check.
    row.resize(headings_.size());
    rows_.push_back(std::move(row));
}

void Table::Print(std::string const& indent) const
{
    // Each column becomes as wide as its longest cell or heading, so the padding computed below
    // cannot drop below zero and wrap around.
    std::vector<size_t> width(headings_.size());
    for (size_t c = 0; c < headings_.size(); ++c) {
        width[c] = headings_[c].size();
        for (auto const& row : rows_)
            width[c] = std::max(width[c], row[c].size());
    }
    auto line = [&](std::vector<std::string> const& cells) {
        std::string out = indent;
        for (size_t c = 0; c < cells.size(); ++c) {
            std::string pad(width[c] - cells[c].size(), ' ');
            bool last = c + 1 == cells.size();
            // With the headings KEY and VALUE>, the row "a", "12" prints as "a", seven blanks and
            // "12": two of padding, two between the columns and three before the number.
            out += right_[c] ? pad + cells[c] : cells[c] + (last ? "" : pad);
            if (!last)
                out += "  ";
        }
        // Empty cells at the end of a row would otherwise leave blanks at the end of the line.
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        std::cout << out << '\n';
    };
    line(headings_);
    std::vector<std::string> rule;
    for (size_t c = 0; c < headings_.size(); ++c)
        rule.push_back(std::string(width[c], '-'));
    line(rule);
    for (auto const& row : rows_)
        line(row);
    std::cout.flush();
}

void PrintJson(json const& value) { std::cout << value.dump(2) << std::endl; }

void Heading(std::string const& title) { std::cout << '\n' << title << '\n'; }

namespace {

bool g_local = false;

// The fields of "YYYY-MM-DD HH:MM:SS" at the start of `text` (a fraction or
// anything else after it is not looked at); false for another form.
bool ReadTime(std::string const& text, std::tm& tm, std::size_t& used)
{
    tm = std::tm();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, n = 0;
    // %n stores how many characters were read, and requiring 10 enforces the full width:
    // "2024-1-05" has three valid numbers but only 9 characters. It is not counted in sscanf's
    // return value, so 3 is still the number to expect.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &n) != 3 || n != 10)
        return false;
    used = 10;
    // Any other character after the date is left to the caller, who sees used at 10. A blank or a
    // T must be followed by a valid time, with the seconds optional, which makes used 16 or 19.
    if (text.size() > 10 && (text[10] == ' ' || text[10] == 'T')) {
        int m = 0;
        if (std::sscanf(text.c_str() + 11, "%2d:%2d%n", &hour, &minute, &m) == 2 && m == 5) {
            used = 16;
            if (text.size() > 16 && text[16] == ':') {
                int k = 0;
                if (std::sscanf(text.c_str() + 17, "%2d%n", &second, &k) != 1 || k != 2)
                    return false;
                used = 19;
            }
        } else {
            return false;
        }
    }
    // Second 60 is let through for leap seconds.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    // A struct tm counts years from 1900 and months from 0, so 2024-03-05 becomes 124, 2 and 5.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return true;
}

std::string Formatted(std::tm const& tm, char const* format)
{
    char out[64];
    // strftime returns 0 when the text does not fit the buffer, and its content is then undefined,
    // so an empty string is returned.
    return std::strftime(out, sizeof out, format, &tm) ? std::string(out) : std::string();
}

} // namespace

void SetLocalTime(bool on) { g_local = on; }

bool LocalTime() { return g_local; }

std::string ShortTime(char const* text)
{
    std::string const t = Text(text);
    std::tm tm;
    std::size_t used = 0;
    // Only a text with a full date and time is reworked. A bare date, an empty text or any other
    // form comes back as it was, and a null pointer as an empty string.
    if (t.empty() || !ReadTime(t, tm, used) || used != 19)
        return t;
    // Cuts the fraction: "2024-03-05 10:20:30.123456" becomes "2024-03-05 10:20:30 UTC".
    if (!g_local)
        return t.substr(0, 19) + " UTC";
    // The stored text is taken as UTC, which is why timegm is used and not mktime. If the
    // conversion to local time fails, the UTC form is shown.
    std::time_t const at = timegm(&tm);
    std::tm local;
    if (localtime_r(&at, &local) == nullptr)
        return t.substr(0, 19) + " UTC";
    return Formatted(local, "%Y-%m-%d %H:%M:%S %Z");
}

// Accepts an age such as "-90m" or a date with an optional time, and gives the moment as UTC text
// without a zone. Returns false for anything else and leaves utc alone when the form is refused.
bool ParseTimeArgument(std::string const& text, std::string& utc)
{
    std::time_t at = 0;
    std::tm tm;
    std::size_t used = 0;
    if (text.size() >= 3 && text[0] == '-' && std::isdigit(static_cast<unsigned char>(text[1]))) {
        char* end = nullptr;
        long long const amount = std::strtoll(text.c_str() + 1, &end, 10);
        static std::pair<char, long long> const units[] = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};
        long long unit = 0;
        // The unit must be a single letter that ends the text. "-90m" sets unit to 60 and means
        // 5400 seconds ago, while "-90" and "-1h30m" match nothing and are refused.
        for (auto const& u : units)
            if (end != nullptr && end[0] == u.first && end[1] == '\0')
                unit = u.second;
        // Limits the age to 36500 days. Dividing the limit, and not multiplying the amount, avoids
        // overflow: for hours the bound is 876000. A number too large for strtoll comes back as
        // the largest value and fails here too.
        if (unit == 0 || amount > 36500LL * 86400 / unit)
            return false;
        at = std::time(nullptr) - static_cast<std::time_t>(amount * unit);
    } else if (ReadTime(text, tm, used) && used == text.size()) {
        if (g_local) {
            // -1 makes mktime work out for itself whether daylight saving time applies on that
            // date.
            tm.tm_isdst = -1;
            at = std::mktime(&tm);
        } else {
            at = timegm(&tm);
        }
        if (at == static_cast<std::time_t>(-1))
            return false;
    } else {
        return false;
    }
    std::tm in_utc;
    if (gmtime_r(&at, &in_utc) == nullptr)
        return false;
    utc = Formatted(in_utc, "%Y-%m-%d %H:%M:%S");
    return !utc.empty();
}

std::string Text(char const* text) { return text ? text : ""; }

json TextJson(char const* text) { return text ? json(text) : json(nullptr); }

// An empty text becomes null here as well, whereas TextJson keeps it as an empty string.
json TimeJson(char const* text) { return text && *text ? json(text) : json(nullptr); }

// ---------------------------------------------------------------------------

namespace {

// A value without a word is still shown by its number: the prefix, which carries its own trailing
// blank, is put in front of it, as in "state " and the number.
template <class Entry, std::size_t N> std::string WordOr(Entry const (&table)[N], int value, char const* otherwise)
{
    char const* word = names::WordOf(table, value);
    return word ? std::string(word) : otherwise + std::to_string(value);
}

} // namespace

// The ready flag changes the name in just two states, where a job that is not ready is shown as
// still being received. In any other state the table's word is used whatever the flag says.
std::string JobStatusName(int status, int ready_flag)
{
    if (!ready_flag && status == DAL_JOB_STATUS_MODE8_NEW)
        return "receiving (mode 8)";
    if (!ready_flag && status == DAL_JOB_STATUS_WAITING)
        return "receiving";
    return WordOr(names::kJobStatus, status, "state ");
}

std::string DiscStatusName(int status) { return WordOr(names::kDiscStatus, status, "state "); }

std::string DiscPlaceName(int place) { return WordOr(names::kDiscPlace, place, "place "); }

std::string LoginResultName(int result) { return WordOr(names::kLoginResult, result, "result "); }

std::string PanelEventName(int event_id)
{
    switch (event_id) {
        case 1: return "up";
        case 2: return "down";
        case 3: return "ok";
        case 4: return "back";
        case 5: return "action done";
        default: return "event " + std::to_string(event_id);
    }
}

std::string Numbered(int value, std::string const& name) { return std::to_string(value) + " " + name; }

std::vector<QueueName> const& QueueNames()
{
    // Built once, at the first call, and kept until the program ends, so callers may hold on to
    // the reference.
    static std::vector<QueueName> const queues = [] {
        std::vector<QueueName> out;
        for (auto const& q : names::kQueue)
            out.push_back({q.word, q.value, q.meaning});
        return out;
    }();
    return queues;
}

// ---------------------------------------------------------------------------

namespace {

std::string ExecutableDir()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    // readlink does not end the path with a null, so one byte of the buffer was held back for it.
    path[n] = '\0';
    std::string p(path);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

// Asks whether the path may be read, not what kind of entry it is; a readable directory passes
// too.
bool IsFile(std::string const& path) { return access(path.c_str(), R_OK) == 0; }

// The path without "..", for messages; unchanged when it cannot be resolved.
std::string Canonical(std::string const& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string InstalledShareDir()
{
    std::string bin = ExecutableDir();
    return bin.empty() ? std::string() : bin + "/../" QUELLORCTL_SHARE_SUBDIR;
}

} // namespace

std::string FindSchemaDir(std::string const& override_dir)
{
    std::vector<std::string> candidates;
    // A directory given by the user replaces the search. If it lacks a file the result is empty,
    // and the usual places are not tried in its stead.
    if (!override_dir.empty())
        candidates = {override_dir};
    else
        candidates = {InstalledShareDir() + "/schema", QUELLORCTL_SOURCE_SCHEMA_DIR};
    // The first directory holding both files wins, so the installed schema goes before the one in
    // the source tree.
    for (auto const& dir : candidates)
        if (IsFile(dir + "/main.sql") && IsFile(dir + "/panel.sql"))
            return Canonical(dir);
    return std::string();
}

std::string FindDemoUsersFile()
{
    for (auto const& path :
        {InstalledShareDir() + "/demo-users.sql", std::string(QUELLORCTL_SOURCE_DEMO_DIR) + "/demo-users.sql"})
        if (IsFile(path))
            return Canonical(path);
    return std::string();
}

// Binary mode keeps the bytes as they are. An empty file is a success with empty text, and if the
// file cannot be opened text is left unchanged.
bool ReadFile(std::string const& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return !in.bad();
}

namespace {

// The line of `text` at the server's error position (1-based, in
// characters), or 0 when the position is not known.
int LineAt(std::string const& text, char const* position)
{
    long const wanted = position ? std::strtol(position, nullptr, 10) : 0;
    if (wanted <= 0)
        return 0;
    int line = 1;
    long characters = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80 && ++characters >= wanted)
            break;
        if (c == '\n')
            ++line;
    }
    return line;
}

} // namespace

int RunSqlFile(CDALSession& session, Db db, std::string const& path)
{
    std::string text;
    if (!ReadFile(path, text)) {
        Error("cannot read " + path);
        return kExitUsage;
    }
    // psql meta-commands (\set ON_ERROR_STOP and the like) are psql's, not
    // the server's; a whole file sent in one text stops at its first error.
    // A skipped line stays as an empty one, so lines keep their numbers.
    std::string statements;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] != '\\')
            statements += line;
        statements += '\n';
    }
    if (!session.Exec(statements.c_str())) {
        // Taken before the message is put together, because DescribeDb calls the library.
        Reason const reason = SessionReason(session);
        // The position refers to the text that was sent, so the line is counted in statements and
        // not in text, where the skipped lines would shift it.
        int const line =
            session.Result() ? LineAt(statements, PQresultErrorField(session.Result(), PG_DIAG_STATEMENT_POSITION)) : 0;
        Error("loading " + path + (line > 0 ? " (line " + std::to_string(line) + ")" : std::string()) + " into the " +
                DescribeDb(db) + " failed",
            DAL_ERR_SQL, reason);
        return kExitDatabase;
    }
    return kExitOk;
}

// For callers without a session: opens one for this file alone. RunSqlFile does the same work on a
// session the caller already holds.
int LoadSqlFile(Db db, std::string const& path)
{
    CDALSession session;
    int const opened = OpenSession(db, session, "loading " + path);
    if (opened != kExitOk)
        return opened;
    return RunSqlFile(session, db, path);
}

} // namespace qctl
