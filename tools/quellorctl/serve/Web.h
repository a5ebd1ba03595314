// quellorctl serve: the read-only web view. The pieces shared by the
// server, the pages and the change feed.
#ifndef QUELLORCTL_SERVE_WEB_H
#define QUELLORCTL_SERVE_WEB_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Tool.h"

namespace qctl {
namespace web {

// Text for HTML: & < > " ' as character references, so that a text from the
// database can never open or close markup, in content or in an attribute.
std::string Html(std::string const& text);
// A JSON text or number as HTML text; "-" for null.
std::string Html(json const& value);

// JSON for an answer: invalid UTF-8 replaced, and < > & written as \u escapes
// so that no answer holds markup even when something renders it as HTML.
std::string JsonText(json const& value);

// A page answer: the status to send and the HTML of the whole document.
struct Page {
    int status = 200;
    std::string html;
};

// The pages, each from the same JSON that its /api/ address answers. `path`
// is the page's address (for the navigation), `query` its parameters.
struct PageData {
    int status = 200;  // 200, 404 for nothing found, 503 when the database failed
    json body;         // the JSON answer (a failure report when status is not 200)
    std::string title; // the page's heading
    std::string main;  // the HTML of <main>
    std::string query; // the parameters that chose this page ("?page=2"), for its JSON link
    // The neighbouring pages of a paged list (the log): page number and
    // relation ("next" older, "prev" newer), for the Link header of /api/.
    struct Neighbour {
        int page;
        char const* rel;
    };
    std::vector<Neighbour> links;
};

// The robot picture: drives, printer, stackers, the take-out and the discs
// in them (SVG, inside the page).
std::string RobotSvg(json const& discs, json const& takeout_jobs, json const& status);

// Builds the page and its JSON for a path of the view ("/robot",
// "/queues", "/queues/NAME", "/jobs/ID", "/status", "/maintenance",
// "/users", "/log"); `page` is the log's page number (1 for the first).
PageData Build(std::string const& path, int page);

// The whole HTML document around a page's main part.
std::string Document(std::string const& path, PageData const& data);

// The static files of the view, served from the binary.
struct Asset {
    char const* path;
    char const* type;
    char const* body;
};
Asset const* FindAsset(std::string const& path);

// What the change feed last saw.
struct FeedState {
    std::uint64_t version = 0; // raised when the data or the database's state changed
    bool database_up = true;
    std::string reason;  // why the database is not reachable, empty when it is
    std::string polling; // why the feed looks every second instead of waiting for notifications; empty when it waits
};

// Watches the data the pages show and raises the version when it changes:
// it waits on the library's change notifications (a watch on the topics
// the pages show), reads the data again (Observe) and compares. Where no
// watch can be opened it reads once a second and says why (`polling`).
class Feed {
public:
    Feed() = default;
    ~Feed() { Stop(); }
    Feed(Feed const&) = delete;
    Feed& operator=(Feed const&) = delete;

    void Start();
    void Stop();
    FeedState Current() const;
    // Waits until the version is above `seen`, the feed stops or `timeout`
    // passes; true with the state when the version moved.
    bool WaitNewer(std::uint64_t seen, int timeout_ms, FeedState& state);
    bool Stopping() const;

private:
    void Run();

    mutable std::mutex lock_;
    std::condition_variable changed_;
    FeedState state_;
    std::string fingerprint_;
    bool stopping_ = false;
    std::thread thread_;
};

// One look at the data the pages show: `fingerprint` changes whenever what
// a page would show changes; false with `reason` when the database cannot
// be read.
bool Observe(std::string& fingerprint, std::string& reason);

// Compares a presented token with the expected one in time that depends
// only on the presented length.
bool SameToken(std::string const& expected, std::string const& presented);

} // namespace web
} // namespace qctl

#endif
