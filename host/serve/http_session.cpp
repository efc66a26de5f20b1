/*
 * Serves one TCP connection as a loop of read, handle and respond: each response's completion
 * starts the next read only while keep-alive holds. Every asynchronous handler holds a shared_ptr
 * to the session, so it lives until the last one has run. Each request passes Access::refusal
 * before anything else; an upgrade to /ws then hands the socket to a WebSession, and this session
 * ends. GET and HEAD are answered from the built-in page files, or through the studio for
 * /scenario and /record, whose callbacks respond later.
 */
#include "serve/http_session.h"

#include "serve/record_export.h"
#include "serve/request_target.h"
#include "serve/web_server.h"
#include "serve/web_session.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::host {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// An HTTP request's head and body.
constexpr std::size_t maxRequest = 16 * 1024;

// What every file of the page is served with: it runs nothing from elsewhere, talks to
// this server only, and is shown in no other site's frame (where a click could be made to
// land on a take).
constexpr const char* pagePolicy = "default-src 'self'; connect-src 'self'; img-src 'self' data:; "
                                   "style-src 'self' 'unsafe-inline'; frame-ancestors 'none'";

// One HTTP connection: the page, the scenario, or the way into a WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket&& socket, WebServer& server)
        : stream_(std::move(socket)), server_(server) {}

    void start() { read(); }

private:
    void read() {
        // A fresh parser for each request, since a request_parser reads one message; its limits
        // must be set before the read starts.
        parser_.emplace();
        parser_->header_limit(maxRequest);
        parser_->body_limit(maxRequest);
        // Thirty seconds for the whole read; a stalled client gets a timeout error, which ends the
        // session.
        stream_.expires_after(std::chrono::seconds(30));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             // Any error other than the two limits schedules nothing, so the last
                             // shared_ptr goes and the connection closes.
                             if (!error) {
                                 self->handle(self->parser_->release());
                             } else if (error == http::error::header_limit) {
                                 self->refuseOversize(
                                     http::status::request_header_fields_too_large);
                             } else if (error == http::error::body_limit) {
                                 self->refuseOversize(http::status::payload_too_large);
                             }
                         });
    }

    // A request too large to read: answered, and the connection closed.
    void refuseOversize(http::status status) {
        // respond reads a request for its version, method and keep-alive; this one asks for
        // HTTP/1.1 and no keep-alive, so the connection closes after the answer.
        http::request<http::string_body> request(http::verb::get, "/", 11);
        request.keep_alive(false);
        respond(request, status, "text/plain",
                "a request's head and body may each be up to " + std::to_string(maxRequest) +
                    " bytes\n");
    }

    void handle(http::request<http::string_body> request) {
        const std::optional<RequestTarget> target = readRequestTarget(request.target());
        // A target that does not read leaves path empty; Access refuses such a target anyway.
        const std::string path = target ? target->path : std::string();
        const auto origin = request.find(http::field::origin);
        const bool upgrade = websocket::is_upgrade(request);
        // A socket is held to the position rules, and so is a plain request of its path,
        // which tells a page why its socket would be refused.
        const std::string refused = server_.access().refusal(
            request[http::field::host],
            origin != request.end() ? std::optional<std::string_view>(origin->value())
                                    : std::nullopt,
            request.target(), upgrade || path == "/ws");
        if (!refused.empty()) {
            // The origin is cut to 200 bytes so a long header cannot swell the warning.
            const std::string from =
                origin != request.end()
                    ? "origin \"" + std::string(origin->value().substr(0, 200)) + "\""
                    : std::string("no origin");
            server_.studio().warn(
                "zarn-host serve refused " +
                (upgrade ? std::string("a WebSocket")
                         : std::string(request.method_string()) + " " + path.substr(0, 200)) +
                " from " + from + ": " + refused);
            request.keep_alive(false); // a refused client is served nothing more
            respond(request, http::status::forbidden, "text/plain", "refused: " + refused + "\n");
            return;
        }
        if (upgrade) {
            // Only /ws takes a WebSocket; an upgrade to any other path that Access let through
            // gets 404.
            if (path != "/ws") {
                respond(request, http::status::not_found, "text/plain", "no such socket\n");
                return;
            }
            beast::error_code unknown;
            const tcp::endpoint peer = stream_.socket().remote_endpoint(unknown);
            // makeRoom is asked only at the page limit, and told whether the peer is on the
            // loopback; an endpoint that cannot be read counts as not loopback.
            if (server_.connected() >= WebServer::maxPages &&
                !server_.makeRoom(!unknown && peer.address().is_loopback())) {
                respond(request, http::status::service_unavailable, "text/plain",
                        "too many pages: " + std::to_string(WebServer::maxPages) +
                            " are open already\n");
                return;
            }
            // The WebSocket lives on its own from here, so the HTTP read timeout is turned off
            // before the socket leaves the stream.
            stream_.expires_never();
            // Both dereferences hold: Access refuses a target that does not read, and with socket
            // set it refuses a request without a position.
            std::make_shared<WebSession>(stream_.release_socket(), server_,
                                         *target->parameter("position"), server_.admitPage())
                ->start(std::move(request));
            return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            respond(request, http::status::method_not_allowed, "text/plain", "GET only\n");
            return;
        }
        // "/index.html" is served as the page at "/"; only page files get the
        // Content-Security-Policy.
        if (const PageFile* file = server_.file(path == "/index.html" ? "/" : path)) {
            respond(request, http::status::ok, file->type, std::string(file->body), nullptr, true);
        } else if (path == "/ws") {
            respond(request, http::status::upgrade_required, "text/plain",
                    "this socket is admitted; it wants a WebSocket upgrade\n");
        } else if (path == "/scenario") {
            server_.studio().scenario(
                [self = shared_from_this(), request](std::string scenario) mutable {
                    self->respond(request, http::status::ok, "text/plain; charset=utf-8",
                                  std::move(scenario), "attachment; filename=\"panel.scenario\"");
                });
        } else if (path == "/record") {
            record(request, *target);
        } else {
            respond(request, http::status::not_found, "text/plain", "not found\n");
        }
    }

    // The record of who did what, searched (record_export.h).
    void record(const http::request<http::string_body>& request, const RequestTarget& target) {
        std::string why;
        // On failure readRecordQuery fills why, which becomes the 400 body.
        std::optional<RecordQuery> query = readRecordQuery(target, why);
        if (!query) {
            respond(request, http::status::bad_request, "text/plain", why + "\n");
            return;
        }
        const std::string* format = target.parameter("format");
        // Any format but "csv", or none, gives JSON.
        const bool csv = format != nullptr && *format == "csv";
        // The presence of "download" is enough; its value is not read.
        const bool download = target.parameter("download") != nullptr;
        server_.studio().record(
            std::move(*query), csv,
            [self = shared_from_this(), request, csv, download](std::optional<std::string> text,
                                                                std::string why) {
                // No text means the studio could not give the record; its reason is sent as a 404.
                if (!text) {
                    self->respond(request, http::status::not_found, "text/plain", why + "\n");
                    return;
                }
                self->respond(request, http::status::ok,
                              csv ? "text/csv; charset=utf-8" : "application/json",
                              std::move(*text),
                              !download ? nullptr
                              : csv     ? "attachment; filename=\"record.csv\""
                                        : "attachment; filename=\"record.json\"");
            });
    }

    void respond(const http::request<http::string_body>& request, http::status status,
                 std::string_view type, std::string body, const char* disposition = nullptr,
                 bool page = false) {
        // Shared so the response outlives this call until async_write completes.
        auto response =
            std::make_shared<http::response<http::string_body>>(status, request.version());
        response->set(http::field::server, "zarn-host");
        response->set(http::field::content_type, type);
        response->set(http::field::cache_control, "no-store");
        response->set("X-Content-Type-Options", "nosniff");
        if (page) {
            response->set("Content-Security-Policy", pagePolicy);
        }
        if (disposition != nullptr) {
            response->set(http::field::content_disposition, disposition);
        }
        // Keep-alive follows the request, so the answer to a refused or oversize request, whose
        // keep-alive was turned off, is the connection's last.
        response->keep_alive(request.keep_alive());
        // A HEAD gets the headers and no body.
        response->body() = request.method() == http::verb::head ? std::string() : std::move(body);
        response->prepare_payload();
        http::async_write(
            stream_, *response,
            [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                // Only a successful write on a kept-alive connection reads the next request;
                // otherwise no handler remains and the socket closes with the session.
                if (!error && response->keep_alive()) {
                    self->read();
                }
            });
    }

    beast::tcp_stream stream_;
    WebServer& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

} // namespace

void serveHttp(tcp::socket&& socket, WebServer& server) {
    // start begins the first read; the shared_ptr the handlers capture keeps the session alive
    // after this call returns.
    std::make_shared<HttpSession>(std::move(socket), server)->start();
}

} // namespace zarn::host
