// quellorctl serve: a small read-only web server over the library. Pages for
// people, the same data as JSON under /api/, and an event stream that tells
// open pages when the data changed.
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <pthread.h>

#include <httplib.h>

#include "serve/Web.h"

namespace qctl {

namespace {

struct ServeOptions {
    std::string listen = "127.0.0.1:8080";
    std::string token_file;
};

char const kPolicy[] = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
char const kCookie[] = "quellor_view_token";

// HOST:PORT, [IPV6]:PORT or PORT alone (on loopback).
bool SplitListen(std::string const& text, std::string& host, int& port)
{
    std::string port_text;
    if (!text.empty() && text[0] == '[') {
        size_t const close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        host = text.substr(1, close - 1);
        port_text = text.substr(close + 2);
    } else {
        size_t const colon = text.rfind(':');
        if (colon == std::string::npos) {
            host = "127.0.0.1";
            port_text = text;
        } else {
            host = text.substr(0, colon);
            port_text = text.substr(colon + 1);
        }
    }
    if (host.empty() || port_text.empty() || port_text.size() > 5 ||
        port_text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(port_text);
    return port <= 65535;
}

// Only literal loopback addresses (and "localhost") count: a name could
// resolve anywhere.
bool IsLoopback(std::string const& host)
{
    if (host == "localhost" || host == "::1")
        return true;
    in_addr v4{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// The Host header of a request on loopback must name loopback, so that a
// page of another site cannot reach the view through a name it points at
// 127.0.0.1 (DNS rebinding).
bool IsLoopbackHostHeader(std::string const& header)
{
    std::string host = header;
    if (!host.empty() && host[0] == '[') {
        size_t const close = host.find(']');
        host = close == std::string::npos ? std::string() : host.substr(1, close - 1);
    } else if (host.find(':') != std::string::npos) {
        host = host.substr(0, host.find(':'));
    }
    return IsLoopback(host);
}

bool ReadToken(std::string const& path, std::string& token, std::string& problem)
{
    if (!ReadFile(path, token)) {
        problem = "cannot read the token file " + path;
        return false;
    }
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r'))
        token.pop_back();
    if (token.size() < 16) {
        problem = "the token in " + path + " is shorter than 16 characters";
        return false;
    }
    // It travels in a header and a cookie: letters, digits and -._~+/= only.
    for (unsigned char c : token)
        if (!std::isalnum(c) && std::string("-._~+/=").find(static_cast<char>(c)) == std::string::npos) {
            problem = "the token in " + path + " holds a character other than letters, digits and -._~+/=";
            return false;
        }
    return true;
}

std::string CookieValue(std::string const& header, std::string const& name)
{
    size_t at = 0;
    while (at < header.size()) {
        size_t const end = header.find(';', at);
        std::string part = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t const first = part.find_first_not_of(' ');
        part = first == std::string::npos ? std::string() : part.substr(first);
        if (part.compare(0, name.size() + 1, name + "=") == 0)
            return part.substr(name.size() + 1);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return std::string();
}

// The address to send a browser back to: the request's own path when it is
// a plain one of this view, else the start page (never "//host", which
// would lead elsewhere).
std::string SafeRedirect(std::string const& path)
{
    bool plain = path.size() > 0 && path[0] == '/' && path.compare(0, 2, "//") != 0;
    for (unsigned char c : path)
        plain = plain && (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.');
    return plain ? path : "/";
}

void Refuse(httplib::Response& res, int status, std::string const& message)
{
    res.status = status;
    json const body = {{"error", message}, {"result", nullptr}, {"sqlstate", nullptr}, {"reason", nullptr},
        {"detail", nullptr}, {"hint", nullptr}};
    res.set_content(web::JsonText(body), "application/json; charset=utf-8");
}

int PageNumber(httplib::Request const& req)
{
    if (!req.has_param("page"))
        return 1;
    std::string const text = req.get_param_value("page");
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return 1;
    int const page = std::stoi(text);
    return page < 1 ? 1 : page;
}

// Threads of the server, and how many of them event streams may hold, so
// that pages and answers always find a free one.
int const kThreads = 64;
int const kStreams = 48;

// The event stream: the state at once, then an event for each change, and a
// comment every 15 seconds so that proxies and the browser keep it open.
void Events(web::Feed& feed, std::atomic<int>& streams, httplib::Response& res)
{
    if (++streams > kStreams) {
        --streams;
        res.set_header("Retry-After", "10");
        return Refuse(res, 503, "too many open event streams; the page reloads instead");
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    auto seen = std::make_shared<std::uint64_t>(0);
    auto first = std::make_shared<bool>(true);
    auto up = std::make_shared<bool>(true);
    auto polling = std::make_shared<std::string>();
    res.set_chunked_content_provider(
        "text/event-stream",
        [&feed, seen, first, up, polling](size_t, httplib::DataSink& sink) {
            auto database = [](web::FeedState const& s) {
                return "event: database\ndata: " +
                    json({{"up", s.database_up}, {"reason", s.reason}, {"polling", s.polling}})
                        .dump(-1, ' ', false, json::error_handler_t::replace) +
                    "\n\n";
            };
            if (*first) {
                *first = false;
                web::FeedState const state = feed.Current();
                *seen = state.version;
                *up = state.database_up;
                *polling = state.polling;
                std::string const text = "retry: 2000\n\n" + database(state);
                return sink.write(text.data(), text.size());
            }
            web::FeedState state;
            bool const moved = feed.WaitNewer(*seen, 15000, state);
            if (feed.Stopping()) {
                sink.done();
                return true;
            }
            std::string text;
            if (!moved) {
                text = ": still here\n\n";
            } else {
                *seen = state.version;
                if (state.database_up != *up || state.polling != *polling)
                    text += database(state);
                *up = state.database_up;
                *polling = state.polling;
                if (state.database_up)
                    text += "event: change\ndata: " + std::to_string(state.version) + "\n\n";
            }
            return sink.write(text.data(), text.size());
        },
        [&streams](bool) { --streams; });
}

int RunServe(ServeOptions const& options)
{
    std::string host;
    int port = 0;
    if (!SplitListen(options.listen, host, port)) {
        Error("--listen takes HOST:PORT, [IPV6]:PORT or PORT, not '" + options.listen + "'");
        return kExitUsage;
    }
    bool const loopback = IsLoopback(host);
    std::string token;
    if (!options.token_file.empty()) {
        std::string problem;
        if (!ReadToken(options.token_file, token, problem)) {
            Error(problem);
            return kExitUsage;
        }
    } else if (!loopback) {
        Error("listening on " + host +
            ", which is not a loopback address, needs --token-file: every request "
            "must then carry the token");
        return kExitUsage;
    }

    // SIGINT and SIGTERM are taken by a thread of their own (below), so they
    // are blocked before any other thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    web::Feed feed;
    std::atomic<int> streams{0};
    httplib::Server server;
    // One thread per open connection; each live page keeps one.
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_payload_max_length(64 * 1024);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(10);
    server.set_write_timeout(10);
    server.set_default_headers({{"Content-Security-Policy", kPolicy}, {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"}, {"X-Frame-Options", "DENY"}, {"Cross-Origin-Opener-Policy", "same-origin"},
        {"Cross-Origin-Resource-Policy", "same-origin"}, {"Cache-Control", "no-store"}});

    server.set_pre_routing_handler([&](httplib::Request const& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD") {
            res.set_header("Allow", "GET, HEAD");
            Refuse(res, 405, "this view is read-only: GET and HEAD only");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (token.empty()) {
            if (!IsLoopbackHostHeader(req.get_header_value("Host"))) {
                Refuse(res, 403, "this view answers only requests for a loopback address");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        }
        std::string presented;
        std::string const authorization = req.get_header_value("Authorization");
        if (authorization.compare(0, 7, "Bearer ") == 0)
            presented = authorization.substr(7);
        else if (req.has_param("token"))
            presented = req.get_param_value("token");
        else
            presented = CookieValue(req.get_header_value("Cookie"), kCookie);
        if (!web::SameToken(token, presented)) {
            res.set_header("WWW-Authenticate", "Bearer realm=\"quellor\"");
            Refuse(res, 401,
                "this view needs its token: open it once as /?token=TOKEN, or send "
                "\"Authorization: Bearer TOKEN\"");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_param("token")) {
            // The token leaves the address at once: a cookie carries it from
            // now on, to the pages and to the event stream.
            res.set_header("Set-Cookie", std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
            res.set_redirect(SafeRedirect(req.path), 303);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get("/events", [&](httplib::Request const&, httplib::Response& res) { Events(feed, streams, res); });
    server.Get("/static/.*", [](httplib::Request const& req, httplib::Response& res) {
        web::Asset const* asset = web::FindAsset(req.path);
        if (asset == nullptr)
            return Refuse(res, 404, "no such file");
        res.set_header("Cache-Control", "no-cache");
        res.set_content(asset->body, asset->type);
    });
    server.Get("/api(/.*)?", [](httplib::Request const& req, httplib::Response& res) {
        std::string path = req.path.substr(4);
        web::PageData const data = web::Build(path.empty() ? "/" : path, PageNumber(req));
        res.status = data.status;
        // A paged answer names its neighbours as a Link header (RFC 8288):
        // the body keeps the shape of --json.
        std::string links;
        for (auto const& n : data.links)
            links += std::string(links.empty() ? "" : ", ") + "</api" + path + "?page=" + std::to_string(n.page) +
                ">; rel=\"" + n.rel + "\"";
        if (!links.empty())
            res.set_header("Link", links);
        res.set_content(web::JsonText(data.body), "application/json; charset=utf-8");
    });
    server.Get("/.*", [](httplib::Request const& req, httplib::Response& res) {
        web::PageData const data = web::Build(req.path, PageNumber(req));
        res.status = data.status;
        res.set_content(web::Document(req.path, data), "text/html; charset=utf-8");
    });

    if (port == 0) {
        port = server.bind_to_any_port(host);
        if (port < 0)
            port = 0;
    } else if (!server.bind_to_port(host, port)) {
        port = 0;
    }
    if (port == 0) {
        Error("cannot listen on " + options.listen + " (in use, or not an address of this machine)");
        return kExitUsage;
    }
    feed.Start();
    std::thread stopper([&] {
        int taken = 0;
        sigwait(&signals, &taken);
        feed.Stop();
        server.stop();
    });
    std::string const shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::cout << "quellorctl serve: the view of the " << DescribeDb(Db::Main) << " is on http://" << shown << ":"
              << port << "/" << (token.empty() ? "" : " (open it once as /?token=TOKEN)") << std::endl;
    bool const listened = server.listen_after_bind();
    feed.Stop();
    // The stopper waits for a signal; when the server ended by itself, it
    // gets one of its own (when it already had one, this one stays pending).
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    if (!listened) {
        Error("the web server stopped listening on " + options.listen);
        return kExitDatabase;
    }
    return kExitOk;
}

} // namespace

void AddServeCommand(CLI::App& app, Runner& run)
{
    auto options = std::make_shared<ServeOptions>();
    CLI::App* serve = app.add_subcommand("serve", "Serve a read-only, live web view of the robot and its queues");
    serve->add_option("--listen", options->listen,
        "Address and port to listen on (default 127.0.0.1:8080; port 0 takes a free one)");
    serve->add_option("--token-file", options->token_file,
        "File holding the token every request must carry (required off loopback)");
    serve->footer("Pages: /robot, /queues, /queues/NAME, /jobs/ID, /status, /maintenance, /users, /log; each also "
                  "as JSON under /api/ (the shapes of --json). /events is the live stream the pages follow. "
                  "Nothing changes any data. Stop with Ctrl-C.");
    serve->callback([options, &run] { run = [options] { return RunServe(*options); }; });
}

} // namespace qctl
