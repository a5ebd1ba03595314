// quellorctl serve: the pages, built from the same JSON as the /api/ answers
// and as `quellorctl --json`. Every text from the database passes Html().
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "quellor_dal.h"
#include "serve/Web.h"

namespace qctl {
namespace web {

// Turns the JSON that the data functions deliver into the web view's pages. Build picks a page
// function from the path; that function loads its JSON, puts the answer in body and writes the
// same data as markup into main. Document then wraps main in the common frame with navigation and
// a link to the JSON. When a load reports a failure, Failure sets status and body and supplies the
// markup shown instead. Document inserts main as it stands, so escaping has to be done while main
// is built. Nothing is kept from one request to the next.
std::string Html(std::string const& text)
{
    std::string out;
    out.reserve(text.size());
    // Going byte by byte is fine for UTF-8: the bytes of a multi-byte character are 0x80 or above
    // and never equal one of the five ASCII characters below. Both kinds of quote are replaced, so
    // the result fits inside attribute values as well as between tags.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Gives a table cell's text for a JSON value: null becomes a dash, a boolean yes or no, and a
// string goes through the other overload without JSON quotes. Numbers, arrays and objects fall
// through to their compact JSON text, which is escaped too because nested strings bring quotes and
// possibly markup characters.
std::string Html(json const& value)
{
    if (value.is_null())
        return "-";
    if (value.is_string())
        return Html(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>() ? "yes" : "no";
    return Html(value.dump());
}

// Serialises with an indent of 2. The escapes written for the three markup characters are ordinary
// JSON, so a parser gets the same strings back.
std::string JsonText(json const& value)
{
    // With the replace handler, bytes that are not valid UTF-8 come out as the replacement
    // character; the default handler would throw and there would be no answer at all.
    std::string const text = value.dump(2, ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    // Outside strings JSON has none of these characters, so escaping them
    // everywhere only touches string contents.
    for (char c : text) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    return out + "\n";
}

namespace {

int const kDevice = 1; // the device_status, hindrance_factor and maintenance row the robot uses

// The queues the queue page shows, in the order a job goes through them.
char const* const kShownQueues[] = {"receiving", "queued", "in-progress", "takeout", "history"};

// The failure report of --json for a refusal of the view's own.
json ErrorBody(std::string const& message)
{
    return {{"error", message}, {"result", nullptr}, {"sqlstate", nullptr}, {"reason", nullptr}, {"detail", nullptr},
        {"hint", nullptr}};
}

// The result goes into cells, attributes and link paths without Html, which works because a JSON
// number has no markup characters. Null gives a dash; a link built from that, /jobs/-, is turned
// down by ParseId and ends as a 404.
std::string Number(json const& value) { return value.is_number() ? value.dump() : std::string("-"); }

// Null and other non-numbers count as 0, where get would throw. Callers that must tell a missing
// value from a real 0 need Number instead.
long long Int(json const& value) { return value.is_number() ? value.get<long long>() : 0; }

// Escapes href but not text, so the caller has to pass text that is already fit for markup. The
// callers here pass job numbers and queue names.
std::string Link(std::string const& href, std::string const& text)
{
    return "<a href=\"" + Html(href) + "\">" + text + "</a>";
}

// Cuts a timestamp at its first dot, which drops the fraction of a second: 10:20:30.456 shows as
// 10:20:30. A text without a dot stays whole, and null gives a dash.
std::string Time(json const& value)
{
    if (!value.is_string())
        return "-";
    std::string t = value.get<std::string>();
    size_t const dot = t.find('.');
    return Html(dot == std::string::npos ? t : t.substr(0, dot));
}

// Shared by the robot page and both queue pages. The id and data-count are present in the empty
// case as well, so whoever looks up the element finds it either way. The rows are const, and
// reading a missing key from const JSON is undefined, so a row must carry each key named below; a
// null value is fine and shows as a dash.
std::string JobTable(json const& rows, std::string const& id)
{
    if (!rows.is_array() || rows.empty())
        return "<p class=\"empty\" id=\"" + id + "\" data-count=\"0\">No jobs.</p>\n";
    std::string out = "<div class=\"scroll\"><table class=\"jobs\" id=\"" + id + "\" data-count=\"" +
        std::to_string(rows.size()) +
        "\">\n<thead><tr><th class=\"n\">Id</th><th>Status</th><th>Name</th><th>Job id</th><th>Publisher</th>"
        "<th class=\"n\">Copies</th><th class=\"n\">OK</th><th class=\"n\">Failed</th><th class=\"n\">Out</th>"
        "<th>Updated</th></tr></thead>\n<tbody>\n";
    for (auto const& r : rows) {
        std::string const job = Number(r["publish_job_id"]);
        out += "<tr data-job=\"" + job + "\"><td class=\"n\">" + Link("/jobs/" + job, job) + "</td><td>" +
            Html(r["status_name"]) + "</td><td class=\"name\">" + Html(r["job_name"]) + "</td><td>" +
            Html(r["job_id"]) + "</td><td>" + Html(r["publisher"]) + "</td><td class=\"n\">" +
            Number(r["publish_count"]) + "</td><td class=\"n\">" + Number(r["success_count"]) +
            "</td><td class=\"n\">" + Number(r["error_count"]) + "</td><td class=\"n\">" + Number(r["out_count"]) +
            "</td><td>" + Time(r["update_time"]) + "</td></tr>\n";
    }
    return out + "</tbody></table></div>\n";
}

// A two-column table of a JSON object's members.
std::string FieldTable(json const& object, std::string const& id)
{
    std::string out = "<div class=\"scroll\"><table class=\"fields\" id=\"" + id + "\"><tbody>\n";
    // A member that is itself an object or array ends up in one cell as JSON text, through the
    // JSON overload of Html.
    for (auto const& item : object.items())
        out += "<tr><th>" + Html(item.key()) + "</th><td data-field=\"" + Html(item.key()) + "\">" +
            Html(item.value()) + "</td></tr>\n";
    return out + "</tbody></table></div>\n";
}

// Fills status and body of the page and returns the markup, which the caller has to store in main
// itself. The member error must be a string, since get throws on anything else; result and reason
// may be null and are tested first.
std::string Failure(PageData& data, Outcome const& outcome)
{
    // No data and a bad parameter mean that the thing asked for is not there, hence 404. Any other
    // failure counts as the database being unavailable; Document relies on the 503 to mark the
    // page as down.
    data.status = outcome.result == DAL_NO_DATA || outcome.result == DAL_ERR_PARAM ? 404 : 503;
    data.body = FailureJson(outcome);
    std::string const message = data.body["error"].get<std::string>();
    std::string out = "<div class=\"failure\" id=\"failure\" data-result=\"" +
        Html(data.body["result"].is_string() ? data.body["result"].get<std::string>() : std::string()) +
        "\"><p><strong>" + Html(message) + "</strong></p>";
    if (data.body["reason"].is_string())
        out += "<p>" + Html(data.body["reason"]) + "</p>";
    // Only for 503: a 404 will not go away by waiting for the database.
    if (data.status == 503)
        out += "<p>The page shows the data again as soon as the database answers.</p>";
    return out + "</div>\n";
}

// ---------------------------------------------------------------------------

PageData RobotPage()
{
    PageData data;
    data.title = "Robot";
    json discs, takeout, status;
    // Each load runs only if the one before it succeeded, so outcome keeps the first failure and a
    // single test after the last load is enough.
    Outcome outcome = DiscListJson(discs);
    if (outcome.Ok())
        outcome = JobListJson("takeout", takeout);
    if (outcome.Ok()) {
        outcome = DeviceStatusJson(kDevice, status);
        // A missing status row is normal here and must not hide the discs. Resetting outcome to
        // its default, which has to count as Ok, keeps the page out of Failure, which would answer
        // 404. RobotSvg accepts the null status and draws the units without a state.
        if (outcome.result == DAL_NO_DATA) {
            status = nullptr; // the robot has reported nothing yet
            outcome = Outcome();
        }
    }
    if (!outcome.Ok()) {
        data.main = Failure(data, outcome);
        return data;
    }
    // The same three values go into the JSON answer and into the drawing and tables below, so the
    // two forms of the page agree.
    data.body = {{"discs", discs}, {"takeout_jobs", takeout}, {"status", status}};
    data.main = "<section><h2>The robot</h2>\n" + RobotSvg(discs, takeout, status) + "</section>\n";
    data.main += "<section><h2>Discs inside</h2>\n";
    if (discs.empty()) {
        data.main += "<p class=\"empty\" id=\"discs\" data-count=\"0\">No disc is inside the robot.</p>\n";
    } else {
        data.main += "<div class=\"scroll\"><table id=\"discs\" data-count=\"" + std::to_string(discs.size()) +
            "\"><thead><tr><th class=\"n\">Job</th><th class=\"n\">Disc</th><th>State</th><th>Place</th>"
            "<th class=\"n\">Slot</th></tr></thead><tbody>\n";
        for (auto const& d : discs) {
            std::string const job = Number(d["publish_job_id"]);
            data.main += "<tr><td class=\"n\">" + Link("/jobs/" + job, job) + "</td><td class=\"n\">" +
                Number(d["seq_no"]) + "</td><td>" + Html(d["status_name"]) + "</td><td>" + Html(d["place"]) +
                "</td><td class=\"n\">" + Number(d["pos_2"]) + "</td></tr>\n";
        }
        data.main += "</tbody></table></div>\n";
    }
    data.main += "</section>\n<section><h2>Waiting for take-out</h2>\n" + JobTable(takeout, "takeout") + "</section>\n";
    return data;
}

// Loads the counts and then one job list for each shown queue. A failure in any of these replaces
// the whole page; lists read before it are not shown.
PageData QueuesPage()
{
    PageData data;
    data.title = "Queues";
    json counts;
    Outcome outcome = JobCountsJson(counts);
    json queues = json::object();
    for (char const* name : kShownQueues) {
        // Testing at the top of the loop covers both a failed count before the first queue and a
        // failed list in the previous round. Going on would overwrite outcome and lose the
        // failure.
        if (!outcome.Ok())
            break;
        json rows;
        outcome = JobListJson(name, rows);
        queues[name] = rows;
    }
    if (!outcome.Ok()) {
        data.main = Failure(data, outcome);
        return data;
    }
    data.body = {{"counts", counts}, {"queues", queues}};
    // Pairs a member of counts with its label. The first part must match the key in the JSON; a
    // key that is not there reads as null and shows a dash.
    static std::pair<char const*, char const*> const groups[] = {{"receiving", "Receiving"},
        {"busy", "Queued or in progress"}, {"history", "History"}, {"not_republishable", "Not republishable"}};
    data.main = "<section><h2>Counts</h2>\n<ul class=\"counts\" id=\"counts\">\n";
    for (auto const& g : groups)
        data.main += "<li data-group=\"" + std::string(g.first) + "\"><span class=\"count\">" +
            Number(counts[g.first]) + "</span> <span class=\"label\">" + g.second + "</span></li>\n";
    data.main += "</ul></section>\n";
    for (char const* name : kShownQueues) {
        std::string words;
        // The names are compared as std::string because comparing two char pointers would compare
        // addresses. If no entry matches, words stays empty and the heading simply lacks its
        // description.
        for (auto const& q : QueueNames())
            if (std::string(q.name) == name)
                words = q.meaning;
        data.main += "<section><h2>" + Link(std::string("/queues/") + name, name) + " <small>" + Html(words) +
            " &middot; " + std::to_string(queues[name].size()) + "</small></h2>\n" +
            JobTable(queues[name], std::string("queue-") + name) + "</section>\n";
    }
    // This list takes its entries from QueueNames, so it also reaches queues that are not in
    // kShownQueues and have no table above.
    std::string others;
    // The meaning is wrapped in std::string on purpose: a plain char pointer converts to a string
    // and to JSON alike, and the call of Html would be ambiguous.
    for (auto const& q : QueueNames())
        others += "<li>" + Link(std::string("/queues/") + q.name, q.name) + " <small>" + Html(std::string(q.meaning)) +
            "</small></li>\n";
    data.main += "<section><h2>Every queue</h2>\n<ul class=\"queues\">\n" + others + "</ul></section>\n";
    return data;
}

// Does not check the name itself; the outcome of JobListJson decides. DAL_ERR_PARAM or DAL_NO_DATA
// becomes a 404 through Failure, other errors a 503. The table gets the same id as on the queues
// page, for example queue-history.
PageData QueuePage(std::string const& name)
{
    PageData data;
    data.title = "Queue " + name;
    json rows;
    Outcome const outcome = JobListJson(name, rows);
    if (!outcome.Ok()) {
        data.main = Failure(data, outcome);
        return data;
    }
    data.body = rows;
    data.main = "<section>" + JobTable(rows, "queue-" + name) + "</section>\n";
    return data;
}

// Writes an ordered list whose numbers come from the data: each item carries its seq_no as value,
// so files 1 and 3 are numbered 1 and 3, where a plain list would count 1 and 2. Null counts as
// empty and gives the None line.
std::string FileList(json const& files, std::string const& id)
{
    if (files.empty())
        return "<p class=\"empty\" id=\"" + id + "\" data-count=\"0\">None.</p>\n";
    std::string out = "<ol class=\"files\" id=\"" + id + "\" data-count=\"" + std::to_string(files.size()) + "\">\n";
    for (auto const& f : files)
        out += "<li value=\"" + Number(f["seq_no"]) + "\"><code>" + Html(f["path"]) + "</code></li>\n";
    return out + "</ol>\n";
}

// Needs two loads: the job itself, and the list of discs in the robot, which covers all jobs and
// is filtered here.
PageData JobPage(int id)
{
    PageData data;
    data.title = "Job " + std::to_string(id);
    json job, discs;
    Outcome outcome = JobJson(id, job);
    if (outcome.Ok())
        outcome = DiscListJson(discs);
    if (!outcome.Ok()) {
        data.main = Failure(data, outcome);
        return data;
    }
    json mine = json::array();
    // JSON compared with an int is true only for an equal number, so a disc whose publish_job_id
    // is null is left out without a separate test.
    for (auto const& d : discs)
        if (d["publish_job_id"] == id)
            mine.push_back(d);
    data.body = job;
    // The discs are added to the copy in body; job stays as loaded, and the reference taken from
    // it next remains valid.
    data.body["discs"] = mine;
    json const& basic = job["basic_job"];
    // The order of the tests matters: basic is null until a description is registered, and
    // indexing a const null throws, so is_object has to come first. A missing description and an
    // empty job name both end as an empty name, shown as (no name).
    std::string const name =
        basic.is_object() && basic["job_name"].is_string() ? basic["job_name"].get<std::string>() : std::string();
    data.main = "<section><p class=\"summary\"><strong id=\"job-name\">" +
        (name.empty() ? std::string("(no name)") : Html(name)) + "</strong> &middot; <span id=\"job-status\">" +
        Html(job["status_name"]) + "</span> &middot; submitted by <span id=\"job-publisher\">" +
        Html(job["publisher"]) + "</span></p></section>\n";
    data.main += "<section><h2>Description</h2>\n" +
        (basic.is_object() ? FieldTable(basic, "basic-job")
                           : std::string("<p class=\"empty\" id=\"basic-job\">No description registered yet.</p>\n")) +
        "</section>\n";
    data.main += "<section><h2>Disc images</h2>\n" + FileList(job["disc_images"], "disc-images") + "</section>\n";
    data.main += "<section><h2>Label files</h2>\n" + FileList(job["labels"], "labels") + "</section>\n";
    data.main += "<section><h2>Discs inside the robot</h2>\n";
    if (mine.empty()) {
        data.main += "<p class=\"empty\" id=\"job-discs\" data-count=\"0\">None.</p>\n";
    } else {
        data.main += "<ul id=\"job-discs\" data-count=\"" + std::to_string(mine.size()) + "\">\n";
        for (auto const& d : mine)
            data.main += "<li>disc " + Number(d["seq_no"]) + ": " + Html(d["status_name"]) + ", " + Html(d["place"]) +
                ", slot " + Number(d["pos_2"]) + "</li>\n";
        data.main += "</ul>\n";
    }
    data.main +=
        "</section>\n<section><h2>Publish job</h2>\n" + FieldTable(job["publish_job"], "publish-job") + "</section>\n";
    return data;
}

// Draws one bar for each ink. The viewBox is 100 wide, so a percentage serves directly as the
// width of the bar, and preserveAspectRatio none lets the style sheet stretch it. The argument
// must be an object with the six keys below; a null level counts as 0.
std::string InkBars(json const& inks)
{
    static std::pair<char const*, char const*> const names[] = {{"black", "Black"}, {"cyan", "Cyan"},
        {"light_cyan", "Light cyan"}, {"magenta", "Magenta"}, {"light_magenta", "Light magenta"}, {"yellow", "Yellow"}};
    std::string out = "<ul class=\"inks\" id=\"inks\">\n";
    for (auto const& n : names) {
        long long const level = Int(inks[n.first]);
        // Only the drawn width is limited to 0 to 100; the text and data-level keep the reported
        // number. A level of 130 draws a full bar labelled 130%, and -1 draws an empty bar
        // labelled -1%, since a negative width is invalid in SVG.
        long long const shown = std::max(0LL, std::min(100LL, level));
        out += "<li data-ink=\"" + std::string(n.first) + "\" data-level=\"" + std::to_string(level) +
            "\"><span class=\"label\">" + n.second + "</span><svg class=\"bar\" viewBox=\"0 0 100 10\" " +
            "preserveAspectRatio=\"none\" role=\"img\" aria-label=\"" + n.second + " " + std::to_string(level) +
            "%\"><rect class=\"track\" width=\"100\" height=\"10\"/><rect class=\"ink-" + n.first + "\" width=\"" +
            std::to_string(shown) + "\" height=\"10\"/></svg><span class=\"level\">" + std::to_string(level) +
            "%</span></li>\n";
    }
    return out + "</ul>\n";
}

// Unlike on the robot page, a missing status row is a failure here, because nothing else is left
// to show: DAL_NO_DATA gives a 404. A missing hindrance factor row, in contrast, only replaces its
// own section.
PageData StatusPage()
{
    PageData data;
    data.title = "Device status";
    json status;
    Outcome const outcome = DeviceStatusJson(kDevice, status);
    if (!outcome.Ok()) {
        data.main = Failure(data, outcome);
        return data;
    }
    data.body = status;
    data.main = "<section><h2>Inks</h2>\n" + InkBars(status["inks"]) + "</section>\n";
    json const& hind = status["hindrance_factors"];
    data.main += "<section><h2>Hindrance factors</h2>\n";
    if (hind.is_null()) {
        data.main += "<p class=\"empty\" id=\"hindrance\">No hindrance factor row.</p>\n";
    } else {
        std::string set, clear;
        // Sorts the flags into two lists in one pass: the conditional expression picks the string
        // that the item is appended to. The flags must be JSON booleans, as get throws on other
        // types. Set flags are shown openly, the rest inside the folded details element.
        for (auto const& f : hind["flags"].items())
            (f.value().get<bool>() ? set : clear) +=
                "<li data-flag=\"" + Html(f.key()) + "\">" + Html(f.key()) + "</li>";
        data.main += "<p>Operation state <strong id=\"operation-state\">" + Number(hind["dev_operation_state"]) +
            "</strong></p>\n<ul class=\"flags set\" id=\"hindrance\">" +
            (set.empty() ? std::string("<li class=\"none\">No factor set.</li>") : set) + "</ul>\n" +
            "<details><summary>Factors not set</summary><ul class=\"flags\">" + clear + "</ul></details>\n";
    }
    data.main += "</section>\n<section><h2>Units</h2>\n" + FieldTable(status["values"], "values") +
        "<p>Drives: drive 1 <span id=\"drive1\">" + Number(status["drives"]["drive1"]) +
        "</span>, drive 2 <span id=\"drive2\">" + Number(status["drives"]["drive2"]) +
        "</span>. Maintenance state: " + Number(status["maintenance_status"]) + ". Status dumps: asb " +
        Number(status["dump_bytes"]["asb"]) + " bytes, printer " + Number(status["dump_bytes"]["printer"]) +
        " bytes.</p></section>\n";
    return data;
}

// Shows the counters member as a field table, while body keeps the whole answer. As on the status
// page, a missing row gives a 404.
PageData MaintenancePage()
{
    PageData data;
    data.title = "Maintenance counters";
    json counters;
    Outcome const outcome = MaintenanceJson(kDevice, counters);
    if (!outcome.Ok()) {
        data.main = Failure(data, outcome);
        return data;
    }
    data.body = counters;
    data.main = "<section>" + FieldTable(counters["counters"], "counters") + "</section>\n";
    return data;
}

// Lists the set bits by their values. An authority of 5 has bits 0 and 2 set and gives
// "administrator; rights 1, 4": bit 0 is named in front and listed again as 1. The loop covers
// bits 0 to 30. Zero returns early, as there would be nothing to list.
std::string Rights(long long authority)
{
    if (authority == 0)
        return "none";
    std::string out;
    for (int bit = 0; bit < 31; ++bit)
        if (authority & (1LL << bit))
            out += (out.empty() ? "" : ", ") + std::to_string(1LL << bit);
    return (authority & 1 ? "administrator; " : "") + std::string("rights ") + out;
}

// Shows one row for each user. A null authority becomes 0 through Int and therefore reads none.
PageData UsersPage()
{
    PageData data;
    data.title = "Users";
    json users;
    Outcome const outcome = UserListJson(users);
    if (!outcome.Ok()) {
        data.main = Failure(data, outcome);
        return data;
    }
    data.body = users;
    if (users.empty()) {
        data.main = "<p class=\"empty\" id=\"users\" data-count=\"0\">No users.</p>\n";
        return data;
    }
    data.main = "<section><div class=\"scroll\"><table id=\"users\" data-count=\"" + std::to_string(users.size()) +
        "\"><thead><tr><th class=\"n\">Id</th><th>Login</th><th>Directory login</th><th>Name</th><th>Rights</th>"
        "<th class=\"n\">Password expires in</th><th>Warned</th><th>Last login</th></tr></thead><tbody>\n";
    // The result of Rights goes through Html like the other texts, although it holds only fixed
    // words and numbers.
    for (auto const& u : users)
        data.main += "<tr data-user=\"" + Number(u["user_id"]) + "\"><td class=\"n\">" + Number(u["user_id"]) +
            "</td><td class=\"name\">" + Html(u["login_name"]) + "</td><td>" + Html(u["ad_login_name"]) +
            "</td><td class=\"name\">" + Html(u["user_name"]) + "</td><td>" + Html(Rights(Int(u["authority"]))) +
            "</td><td class=\"n\">" + Number(u["password_expires_in_days"]) + " days</td><td>" +
            Html(u["expiry_warning_sent"]) + "</td><td>" + Time(u["last_login_time"]) + "</td></tr>\n";
    data.main += "</tbody></table></div></section>\n";
    return data;
}

// The event log, newest first, in pages of kLogPage rows; page p holds the
// rows p*kLogPage newest down. The library reads the newest rows, so a page
// costs the rows above it: the view pages back kLogPages pages, and says
// how the tool reads further.
int const kLogPage = 50;
// Bounds the cost of a request: the last page reads 200 * 50 + 1 = 10001 rows. A larger value
// raises that read in step.
int const kLogPages = 200;

// Page 1 is linked as plain /log, so the newest page has a single address. The words go in
// unescaped because the callers pass entities for the arrows.
std::string LogPageLink(int page, char const* rel, char const* words)
{
    std::string const href = page == 1 ? std::string("/log") : "/log?page=" + std::to_string(page);
    return "<a href=\"" + href + "\" rel=\"" + rel + "\">" + words + "</a>";
}

// A page past the log's pages: 404 with the way back to the newest.
PageData NoLogPage(std::string const& message)
{
    PageData data;
    data.title = "Event log";
    data.status = 404;
    data.body = ErrorBody(message);
    data.main = "<p class=\"failure\" id=\"failure\">" + Html(message) + "</p>\n<p>" +
        LogPageLink(1, "first", "The newest entries") + "</p>\n";
    return data;
}

// Pages count from 1, and the caller has to keep to that: with 0 the index arithmetic below would
// start beyond the end of rows. An empty log is a normal page 1, while an empty later page is a
// 404.
PageData LogPage(int page)
{
    PageData data;
    data.title = page == 1 ? "Event log" : "Event log, page " + std::to_string(page);
    // Document appends this to the JSON link in the footer, so that link leads to the same page of
    // the log.
    data.query = page == 1 ? std::string() : "?page=" + std::to_string(page);
    // Tested before the read, so a huge page number costs no query, and the row limit computed
    // below stays small enough for an int.
    if (page > kLogPages) {
        data.status = 404;
        return NoLogPage("the web view pages back " + std::to_string(kLogPages) + " pages of " +
            std::to_string(kLogPage) + " entries; quellorctl log list --since ID reads further");
    }
    // The rows of this page and those above it, and one more to tell
    // whether an older page follows.
    ST_LOG_CON con{};
    // The limit has to count from the newest end of the log; the index arithmetic below depends on
    // it.
    con.last = true;
    json rows;
    Outcome const outcome = LogRowsJson(con, page * kLogPage + 1, rows);
    if (!outcome.Ok()) {
        data.main = Failure(data, outcome);
        return data;
    }
    // Number of newer rows to skip. For page 2 with 101 rows read, above is 50 and the loop runs
    // from index 50 down to 1, which is 50 rows; index 0 is the extra row and only makes older
    // true. With 70 rows it runs from 19 down to 0, giving 20 rows and no older page. With 50 rows
    // it starts at -1 and gives none.
    long long const above = static_cast<long long>(page - 1) * kLogPage;
    long long const total = static_cast<long long>(rows.size());
    bool const older = total > static_cast<long long>(page) * kLogPage;
    data.body = json::array();
    // Newest first: from the end of the list (which is oldest first).
    for (long long i = total - 1 - above; i >= 0 && i >= total - above - kLogPage; --i)
        data.body.push_back(rows[static_cast<size_t>(i)]);
    // Page 1 is excepted because an empty log is no error; it gets its own text further down.
    if (data.body.empty() && page > 1) {
        return NoLogPage("the event log has no page " + std::to_string(page));
    }
    // Builds the navigation shown above and below the table. The id is a parameter because an id
    // may occur only once in a document. On page 200 the link to older entries can lead to page
    // 201, whose 404 text names the command that reads further.
    auto pages = [&](char const* id) {
        std::string out =
            "<nav class=\"pages\" id=\"" + std::string(id) + "\" data-page=\"" + std::to_string(page) + "\">";
        if (page > 1)
            out += LogPageLink(page - 1, "prev", "&larr; Newer");
        out += "<span>Page " + std::to_string(page) + "</span>";
        if (older)
            out += LogPageLink(page + 1, "next", "Older &rarr;");
        return out + "</nav>\n";
    };
    // The same neighbours as in the navigation, given as page numbers with their relation instead
    // of markup.
    if (older)
        data.links.push_back({page + 1, "next"});
    if (page > 1)
        data.links.push_back({page - 1, "prev"});
    if (data.body.empty()) {
        data.main = "<section><p class=\"empty\" id=\"log\" data-count=\"0\">No entries in the event log.</p>"
                    "</section>\n";
        return data;
    }
    data.main = "<section>" + pages("log-pages") + "<div class=\"scroll\"><table id=\"log\" data-count=\"" +
        std::to_string(data.body.size()) +
        "\"><thead><tr><th class=\"n\">Id</th><th>Time</th><th class=\"n\">Type</th><th class=\"n\">Event</th>"
        "<th class=\"n\">Detail</th><th class=\"n\">Ext 1</th><th class=\"n\">Ext 2</th><th>Text</th></tr></thead>"
        "<tbody>\n";
    // Walks body and not rows: body is already cut to this page and in newest-first order.
    for (auto const& r : data.body)
        data.main += "<tr data-log=\"" + Number(r["log_id"]) + "\"><td class=\"n\">" + Number(r["log_id"]) +
            "</td><td>" + Time(r["log_time"]) + "</td><td class=\"n\">" + Number(r["log_type"]) +
            "</td><td class=\"n\">" + Number(r["event_id"]) + "</td><td class=\"n\">" + Number(r["detail_id"]) +
            "</td><td class=\"n\">" + Number(r["ext_id1"]) + "</td><td class=\"n\">" + Number(r["ext_id2"]) +
            "</td><td class=\"name\">" + Html(r["ext_info"]) + "</td></tr>\n";
    data.main += "</tbody></table></div>\n" + pages("log-pages-end") + "</section>\n";
    return data;
}

// Accepts one to nine decimal digits. The largest is 999999999, which fits a 32-bit int, so atoi
// cannot overflow. Signs, spaces and an empty text are refused, leading zeros are allowed, and id
// is left untouched on failure.
bool ParseId(std::string const& text, int& id)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    id = std::atoi(text.c_str());
    return true;
}

} // namespace

// Maps a path to its page by exact match, or by prefix for a single queue or job. The page number
// matters only for /log. A path that matches nothing reaches the 404 at the end.
PageData Build(std::string const& path, int page)
{
    if (path == "/" || path == "/robot")
        return RobotPage();
    if (path == "/queues")
        return QueuesPage();
    // The 8 is the length of the prefix and has to change with it, in compare and substr alike;
    // the same holds for the 6 of the jobs prefix. A path shorter than the prefix just compares
    // unequal.
    if (path.compare(0, 8, "/queues/") == 0)
        return QueuePage(path.substr(8));
    int id = 0;
    // If the id does not parse, as in /jobs/12a, the condition is false and the path falls through
    // the remaining tests to the 404.
    if (path.compare(0, 6, "/jobs/") == 0 && ParseId(path.substr(6), id))
        return JobPage(id);
    if (path == "/status")
        return StatusPage();
    if (path == "/maintenance")
        return MaintenancePage();
    if (path == "/users")
        return UsersPage();
    if (path == "/log")
        return LogPage(page);
    PageData data;
    data.status = 404;
    data.title = "Not found";
    data.body = ErrorBody("no such page");
    data.main = "<p class=\"failure\" id=\"failure\">No such page.</p>\n";
    return data;
}

// Escapes the title, path and query itself, but inserts main unchanged.
std::string Document(std::string const& path, PageData const& data)
{
    static std::pair<char const*, char const*> const nav[] = {{"/robot", "Robot"}, {"/queues", "Queues"},
        {"/status", "Status"}, {"/maintenance", "Maintenance"}, {"/users", "Users"}, {"/log", "Event log"}};
    std::string links;
    for (auto const& n : nav) {
        // The root path counts as Robot, as it does in Build, and a single queue keeps Queues
        // marked. A job page marks no entry.
        bool const here = path == n.first || (path == "/" && std::string(n.first) == "/robot") ||
            (std::string(n.first) == "/queues" && path.compare(0, 8, "/queues/") == 0);
        links += std::string("<a href=\"") + n.first + "\"" + (here ? " aria-current=\"page\"" : "") + ">" + n.second +
            "</a>";
    }
    // Only the 503 set by Failure counts as down. A 404 page still reports the database as up.
    bool const database_down = data.status == 503;
    // Without JavaScript the refresh inside noscript reloads the page every 5 seconds, which is
    // what the text in the header says. The footer link puts /api before the path, with the root
    // written as /robot: page 2 of the log links to /api/log?page=2.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"color-scheme\" content=\"light dark\">\n<title>" +
        Html(data.title) +
        " &middot; quellor</title>\n"
        "<link rel=\"stylesheet\" href=\"/static/view.css\">\n"
        "<link rel=\"icon\" href=\"/static/icon.svg\" type=\"image/svg+xml\">\n"
        "<noscript><meta http-equiv=\"refresh\" content=\"5\"></noscript>\n"
        "<script src=\"/static/live.js\" defer></script>\n</head>\n"
        "<body data-database=\"" +
        std::string(database_down ? "down" : "up") + "\">\n<header>\n<nav>" + links +
        "</nav>\n<p id=\"live\" role=\"status\" data-state=\"static\">Reloads every 5 s</p>\n</header>\n"
        "<main id=\"main\" data-status=\"" +
        std::to_string(data.status) + "\">\n<h1>" + Html(data.title) + "</h1>\n" + data.main +
        "</main>\n<footer>Read-only view of the publishing server &middot; <a href=\"/api" +
        Html(path == "/" ? std::string("/robot") : path) + Html(data.query) +
        "\">this page as JSON</a></footer>\n</body>\n</html>\n";
}

} // namespace web
} // namespace qctl
