#include "Tool.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include <libpq-fe.h>
#include <unistd.h>

#include "quellor_dal.h"

namespace qctl {

namespace {

bool g_json = false;

// A database name that is itself a connection string or URI (libpq expands
// such a dbname), which may hold a password.
bool IsConnectionText(char const* dbname)
{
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
    if (options == nullptr) {
        PQfreemem(error);
        return "the connection string does not parse";
    }
    static char const* const kShown[][2] = {{"host", "host"}, {"hostaddr", "address"}, {"port", "port"},
        {"dbname", "database"}, {"user", "user"}};
    std::string out;
    for (auto const& shown : kShown) {
        for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
            if (std::strcmp(o->keyword, shown[0]) == 0 && o->val != nullptr && *o->val != '\0') {
                if (!out.empty())
                    out += ", ";
                if (std::strcmp(o->keyword, "dbname") == 0 && IsConnectionText(o->val))
                    out += depth == 0 ? "database given as a connection string: " + Target(o->val, depth + 1)
                                      : "database given as a connection string";
                else
                    out += std::string(shown[1]) + " " + o->val;
            }
        }
    }
    PQconninfoFree(options);
    return out.empty() ? "libpq defaults" : out;
}

} // namespace

char const* DbWords(Db db) { return db == Db::Main ? "main database" : "panel database"; }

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

std::string DescribeDb(Db db)
{
    std::string source, target;
    Reason why;
    if (!ConnectionOf(db, source, target, why))
        return std::string(DbWords(db)) + " (no usable connection string)";
    return DescribeDb(db, source, target);
}

void SetJsonOutput(bool on) { g_json = on; }

Reason LastReason()
{
    DAL_ERROR_INFO info;
    Reason reason;
    if (!DALGetLastError(info))
        return reason;
    reason.present = true;
    reason.message = info.message;
    reason.sqlstate = info.sqlstate;
    reason.detail = info.detail;
    reason.hint = info.hint;
    return reason;
}

Reason SessionReason(CDALSession& session)
{
    Reason reason;
    PGresult const* result = session.Result();
    // Only the message fields: the full error text may quote the statement.
    char const* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    char const* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    char const* detail = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL) : nullptr;
    char const* hint = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_HINT) : nullptr;
    reason.present = true;
    if (primary != nullptr)
        reason.message = primary;
    else if (session.Connection() == nullptr || PQstatus(session.Connection()) != CONNECTION_OK)
        reason.message = "the connection to the server was lost";
    else
        reason.message = result ? std::string("the statement ended with ") + PQresStatus(PQresultStatus(result))
                                : "no result from the server";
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
    if (g_json)
        std::cerr << FailureReport(message, result, reason).dump() << std::endl;
    else
        std::cerr << "quellorctl: " << message << '\n' << ReasonLines(reason) << std::flush;
}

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
            if (g_json)
                PrintJson(nullptr);
            break;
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

int OpenSession(Db db, CDALSession& session, std::string const& doing)
{
    int const result = DALOpenSession(Which(db), session);
    return result == DAL_OK ? kExitOk : Report(result, db, doing);
}

// ---------------------------------------------------------------------------

Table::Table(std::vector<std::string> headings)
{
    for (auto& h : headings) {
        bool right = !h.empty() && h.back() == '>';
        if (right)
            h.pop_back();
        right_.push_back(right);
        headings_.push_back(h);
    }
}

void Table::Add(std::vector<std::string> row)
{
    row.resize(headings_.size());
    rows_.push_back(std::move(row));
}

void Table::Print(std::string const& indent) const
{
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
            out += right_[c] ? pad + cells[c] : cells[c] + (last ? "" : pad);
            if (!last)
                out += "  ";
        }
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

std::string ShortTime(char const* text)
{
    std::string t = Text(text);
    size_t dot = t.find('.');
    return dot == std::string::npos ? t : t.substr(0, dot);
}

std::string Text(char const* text) { return text ? text : ""; }

json TextJson(char const* text) { return text ? json(text) : json(nullptr); }

json TimeJson(char const* text) { return text && *text ? json(text) : json(nullptr); }

// ---------------------------------------------------------------------------

std::string JobStatusName(int status, int ready_flag)
{
    switch (status) {
        case DAL_JOB_STATUS_MODE8_NEW: return ready_flag ? "new (mode 8)" : "receiving (mode 8)";
        case DAL_JOB_STATUS_WAITING: return ready_flag ? "queued" : "receiving";
        case DAL_JOB_STATUS_PUBLISHING: return "publishing";
        case DAL_JOB_STATUS_WAIT_FOR_TAKEOUT: return "take-out";
        case DAL_JOB_STATUS_FINISHED: return "finished";
        case DAL_JOB_STATUS_ACTIVE8:
        case DAL_JOB_STATUS_ACTIVE9:
        case DAL_JOB_STATUS_ACTIVE10:
        case DAL_JOB_STATUS_ACTIVE11:
        case DAL_JOB_STATUS_ACTIVE12: return "active " + std::to_string(status);
        default: return "state " + std::to_string(status);
    }
}

std::string DiscStatusName(int status)
{
    return status == DAL_DISK_STATUS_NONE ? "new" : "state " + std::to_string(status);
}

std::string DiscPlaceName(int place)
{
    switch (place) {
        case DAL_DISK_POS1_NONE: return "none";
        case DAL_DISK_POS1_STACKER1: return "stacker 1";
        case DAL_DISK_POS1_STACKER2: return "stacker 2";
        case DAL_DISK_POS1_PRINTER_TRAY: return "printer tray";
        default: return "place " + std::to_string(place);
    }
}

std::string LoginResultName(int result)
{
    switch (result) {
        case DAL_LOGIN_RESULT_OK: return "accepted";
        case DAL_LOGIN_RESULT_DENIED1: return "refused: no such user";
        case DAL_LOGIN_RESULT_DENIED2: return "refused: wrong password";
        case DAL_LOGIN_RESULT_DENIED3: return "refused: the user has been deleted";
        case DAL_LOGIN_RESULT_DENIED4: return "refused: the password has expired";
        case DAL_LOGIN_RESULT_DENIED5: return "refused: the account is locked";
        case DAL_LOGIN_RESULT_NO_AUTHORITY: return "refused: the user lacks the required rights";
        case DAL_LOGIN_RESULT_OK_OTHER: return "accepted with a notice (password expires soon or must be changed)";
        case DAL_LOGIN_RESULT_NO_AUTHORITY_OTHER: return "refused: the user lacks the required rights (with a notice)";
        default: return "result " + std::to_string(result);
    }
}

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

std::vector<QueueName> const& QueueNames()
{
    static std::vector<QueueName> const names = {
        {"all", DAL_JOB_CON_ALL, "every job, by id"},
        {"receiving", DAL_JOB_CON_RECEIVING, "still being received"},
        {"queued", DAL_JOB_CON_QUEUED, "the publish queue, in the order the jobs became ready"},
        {"queued-unregistered", DAL_JOB_CON_QUEUED_UNREGISTERED, "queued and not yet registered"},
        {"in-progress", DAL_JOB_CON_IN_PROGRESS, "being published (status 5, 8 to 12)"},
        {"publishing", DAL_JOB_CON_PUBLISHING, "status 5"},
        {"takeout", DAL_JOB_CON_WAIT_FOR_TAKEOUT, "discs wait to be taken out, by id"},
        {"takeout-latest", DAL_JOB_CON_WAIT_FOR_TAKEOUT_LATEST, "discs wait to be taken out, newest first"},
        {"finished", DAL_JOB_CON_FINISHED, "status 7, discarded or not"},
        {"history", DAL_JOB_CON_HISTORY, "the job history, newest first"},
        {"receiving-stale", DAL_JOB_CON_RECEIVING_STALE, "receiving and unchanged for a day"},
        {"operation1", DAL_JOB_CON_OPERATION1, "job operation 1 requested"},
        {"operation2", DAL_JOB_CON_OPERATION2, "job operation 2 requested"},
        {"operation3", DAL_JOB_CON_OPERATION3, "job operation 3 requested"},
        {"operation4", DAL_JOB_CON_OPERATION4, "job operation 4 requested"},
        {"active8-11", DAL_JOB_CON_ACTIVE8_11, "status 8 to 11"},
        {"busy", DAL_JOB_CON_BUSY, "queued or in progress, in the order they became ready"},
        {"unfinished", DAL_JOB_CON_UNFINISHED, "receiving, queued or in progress"},
        {"active8-no-disc", DAL_JOB_CON_ACTIVE8_NO_DISC, "status 8 with no disc counted yet"},
        {"republishable", DAL_JOB_CON_REPUBLISHABLE, "history jobs that may be republished, oldest first"},
        {"republish-pending", DAL_JOB_CON_REPUBLISH_PENDING, "republishing asked for, not yet done"},
    };
    return names;
}

// ---------------------------------------------------------------------------

namespace {

std::string ExecutableDir()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    path[n] = '\0';
    std::string p(path);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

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
    if (!override_dir.empty())
        candidates = {override_dir};
    else
        candidates = {InstalledShareDir() + "/schema", QUELLORCTL_SOURCE_SCHEMA_DIR};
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
        Reason const reason = SessionReason(session);
        int const line =
            session.Result() ? LineAt(statements, PQresultErrorField(session.Result(), PG_DIAG_STATEMENT_POSITION)) : 0;
        Error("loading " + path + (line > 0 ? " (line " + std::to_string(line) + ")" : std::string()) + " into the " +
                DescribeDb(db) + " failed",
            DAL_ERR_SQL, reason);
        return kExitDatabase;
    }
    return kExitOk;
}

int LoadSqlFile(Db db, std::string const& path)
{
    CDALSession session;
    int const opened = OpenSession(db, session, "loading " + path);
    if (opened != kExitOk)
        return opened;
    return RunSqlFile(session, db, path);
}

} // namespace qctl
