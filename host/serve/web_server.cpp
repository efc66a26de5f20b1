#include "serve/web_server.h"

#include "serve/protocol.h"
#include "serve/request_target.h"
#include "text/json.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <utility>

namespace zarn::host {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// A socket message larger than this drops the client; one larger than maxClientMessage
// is answered with an error.
constexpr std::size_t maxFrame = 1 << 20;
// What may wait to be sent to one page before it counts as stalled.
constexpr std::size_t maxQueuedBytes = 32u << 20;
// The messages a page may send: a burst, then so many a second.
constexpr double burstMessages = 20000;
constexpr double messagesPerSecond = 2000;
// An HTTP request's head and body.
constexpr std::size_t maxRequest = 16 * 1024;

// What every file of the page is served with: it runs nothing from elsewhere, talks to
// this server only, and is shown in no other site's frame (where a click could be made to
// land on a take).
constexpr const char* pagePolicy = "default-src 'self'; connect-src 'self'; img-src 'self' data:; "
                                   "style-src 'self' 'unsafe-inline'; frame-ancestors 'none'";

} // namespace

// One WebSocket connection of a page.
class WebSession : public std::enable_shared_from_this<WebSession> {
public:
    WebSession(tcp::socket&& socket, WebServer& server, std::string position,
               std::shared_ptr<void> place)
        : socket_(std::move(socket)), server_(server), position_(std::move(position)),
          place_(std::move(place)), lastRefill_(std::chrono::steady_clock::now()),
          heard_(lastRefill_) {}

    void start(http::request<http::string_body> request) {
        socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        socket_.read_message_max(maxFrame);
        socket_.text(true);
        socket_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
            if (!error) {
                self->accepted();
            }
        });
    }

    // Queues `message`; one that is not `counted` (the state a page gets first, as large
    // as the studio) does not count to the page's limit.
    void send(const std::shared_ptr<const std::string>& message, bool counted = true) {
        if (closed_) {
            return;
        }
        if (counted) {
            queuedBytes_ += message->size();
            if (queuedBytes_ > maxQueuedBytes) {
                drop(); // a page that does not read holds nobody else up
                return;
            }
        }
        queue_.emplace_back(message, counted);
        if (queue_.size() == 1) {
            write();
        }
    }

    // When it last sent a message (or came).
    std::chrono::steady_clock::time_point heard() const { return heard_; }
    // Closes it for another page: it has been silent too long.
    void giveWay() { drop(); }

    void close() {
        if (closed_) {
            return;
        }
        closed_ = true;
        socket_.async_close(websocket::close_code::going_away,
                            [self = shared_from_this()](beast::error_code) {});
    }

private:
    void accepted() {
        // The state first; the page hears every change after it.
        server_.studio().state(
            [self = shared_from_this()](std::shared_ptr<const std::string> state) {
                if (self->closed_) {
                    return;
                }
                self->send(state, false);
                self->server_.join(self);
                self->read();
            });
    }

    void read() {
        socket_.async_read(buffer_,
                           [self = shared_from_this()](beast::error_code error, std::size_t) {
                               if (error) {
                                   self->ended();
                                   return;
                               }
                               self->received();
                           });
    }

    void received() {
        if (!mayReceive()) {
            drop();
            return;
        }
        heard_ = std::chrono::steady_clock::now();
        std::string text = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        if (text.size() > maxClientMessage) {
            reply(jsonLine(errorMessage(
                "a message of more than " + std::to_string(maxClientMessage) + " bytes", text)));
        } else {
            const std::size_t size = text.size();
            ++waitingMessages_;
            waitingBytes_ += size;
            server_.studio().message(position_, std::move(text),
                                     [self = shared_from_this(), size](std::string answer) {
                                         self->done(size, std::move(answer));
                                     });
        }
        if (waitingMessages_ >= WebServer::maxWaitingMessages ||
            waitingBytes_ >= WebServer::maxWaitingBytes) {
            paused_ = true; // read again when the studio has caught up: it slows this page
            return;
        }
        read();
    }

    // The studio has done with one of its messages.
    void done(std::size_t size, std::string answer) {
        --waitingMessages_;
        waitingBytes_ -= size;
        if (!answer.empty()) {
            reply(std::move(answer));
        }
        if (paused_ && !closed_ && waitingMessages_ < WebServer::maxWaitingMessages / 2 &&
            waitingBytes_ < WebServer::maxWaitingBytes / 2) {
            paused_ = false;
            read();
        }
    }

    void reply(std::string text) { send(std::make_shared<const std::string>(std::move(text))); }

    // A token bucket: a burst, then a steady rate.
    bool mayReceive() {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - lastRefill_).count();
        lastRefill_ = now;
        tokens_ = std::min(burstMessages, tokens_ + seconds * messagesPerSecond);
        if (tokens_ < 1) {
            return false;
        }
        tokens_ -= 1;
        return true;
    }

    void write() {
        socket_.async_write(net::buffer(*queue_.front().first),
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                if (error) {
                                    self->ended();
                                    return;
                                }
                                if (self->queue_.front().second) {
                                    self->queuedBytes_ -= self->queue_.front().first->size();
                                }
                                self->queue_.pop_front();
                                if (!self->queue_.empty()) {
                                    self->write();
                                }
                            });
    }

    void drop() {
        closed_ = true;
        beast::error_code ignored;
        beast::get_lowest_layer(socket_).socket().close(ignored);
        ended();
    }

    void ended() {
        closed_ = true;
        server_.leave(this);
    }

    websocket::stream<beast::tcp_stream> socket_;
    WebServer& server_;
    const std::string position_;  // the operator position it works from
    std::shared_ptr<void> place_; // its place among the pages, let go with the session
    beast::flat_buffer buffer_;
    // What waits to be sent, and whether it counts to the limit.
    std::deque<std::pair<std::shared_ptr<const std::string>, bool>> queue_;
    std::size_t queuedBytes_ = 0;
    double tokens_ = burstMessages;
    std::chrono::steady_clock::time_point lastRefill_;
    std::chrono::steady_clock::time_point heard_;
    // Its messages the studio has not done with yet, and their bytes.
    int waitingMessages_ = 0;
    std::size_t waitingBytes_ = 0;
    bool paused_ = false; // not read until the studio catches up
    bool closed_ = false;
};

namespace {

// One HTTP connection: the page, the scenario, or the way into a WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket&& socket, WebServer& server)
        : stream_(std::move(socket)), server_(server) {}

    void start() { read(); }

private:
    void read() {
        parser_.emplace();
        parser_->header_limit(maxRequest);
        parser_->body_limit(maxRequest);
        stream_.expires_after(std::chrono::seconds(30));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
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
        http::request<http::string_body> request(http::verb::get, "/", 11);
        request.keep_alive(false);
        respond(request, status, "text/plain",
                "a request's head and body may each be up to " + std::to_string(maxRequest) +
                    " bytes\n");
    }

    void handle(http::request<http::string_body> request) {
        const std::optional<RequestTarget> target = readRequestTarget(request.target());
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
            if (path != "/ws") {
                respond(request, http::status::not_found, "text/plain", "no such socket\n");
                return;
            }
            beast::error_code unknown;
            const tcp::endpoint peer = stream_.socket().remote_endpoint(unknown);
            if (server_.connected() >= WebServer::maxPages &&
                !server_.makeRoom(!unknown && peer.address().is_loopback())) {
                respond(request, http::status::service_unavailable, "text/plain",
                        "too many pages: " + std::to_string(WebServer::maxPages) +
                            " are open already\n");
                return;
            }
            stream_.expires_never();
            std::make_shared<WebSession>(stream_.release_socket(), server_,
                                         *target->parameter("position"), server_.admitPage())
                ->start(std::move(request));
            return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            respond(request, http::status::method_not_allowed, "text/plain", "GET only\n");
            return;
        }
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
        } else {
            respond(request, http::status::not_found, "text/plain", "not found\n");
        }
    }

    void respond(const http::request<http::string_body>& request, http::status status,
                 std::string_view type, std::string body, const char* disposition = nullptr,
                 bool page = false) {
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
        response->keep_alive(request.keep_alive());
        response->body() = request.method() == http::verb::head ? std::string() : std::move(body);
        response->prepare_payload();
        http::async_write(
            stream_, *response,
            [self = shared_from_this(), response](beast::error_code error, std::size_t) {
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

WebServer::WebServer(net::io_context& io, const tcp::endpoint& endpoint, Access::Rules rules,
                     const std::vector<PageFile>& files, StudioAccess& studio)
    : io_(io), acceptor_(io), acceptTimer_(io), files_(files), studio_(studio) {
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    access_.emplace(endpoint.address(), port(), std::move(rules));
    accept();
}

WebServer::~WebServer() = default;

const PageFile* WebServer::file(std::string_view path) const {
    for (const PageFile& file : files_) {
        if (file.path == path) {
            return &file;
        }
    }
    return nullptr;
}

unsigned short WebServer::port() const {
    return acceptor_.local_endpoint().port();
}

void WebServer::accept() {
    acceptor_.async_accept(net::make_strand(io_),
                           [this](beast::error_code error, tcp::socket socket) {
                               if (stopped_ || error == net::error::operation_aborted) {
                                   return;
                               }
                               if (error) {
                                   acceptLater(error);
                                   return;
                               }
                               backoff_.accepted();
                               std::make_shared<HttpSession>(std::move(socket), *this)->start();
                               accept();
                           });
}

void WebServer::acceptLater(const boost::system::error_code& error) {
    // Out of descriptors, say: accepting at once would fail at once, for ever.
    if (!backoff_.failing()) {
        studio_.warn("zarn-host serve cannot accept a connection (" + error.message() +
                     "); trying again, less often");
    }
    acceptTimer_.expires_after(backoff_.failed());
    acceptTimer_.async_wait([this](beast::error_code cancelled) {
        if (!cancelled && !stopped_) {
            accept();
        }
    });
}

void WebServer::join(const std::shared_ptr<WebSession>& session) {
    if (!stopped_) {
        sessions_.insert(session);
    } else {
        session->close();
    }
}

void WebServer::leave(WebSession* session) {
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->get() == session) {
            sessions_.erase(it);
            return;
        }
    }
}

std::shared_ptr<void> WebServer::admitPage() {
    ++*pages_;
    // Held by the session: the count goes down when it is gone, whenever that is.
    return std::shared_ptr<void>(nullptr, [pages = pages_](void*) { --*pages; });
}

bool WebServer::makeRoom(bool local) {
    if (!local || sessions_.empty()) {
        return false;
    }
    const auto silentLongest =
        std::min_element(sessions_.begin(), sessions_.end(),
                         [](const auto& a, const auto& b) { return a->heard() < b->heard(); });
    if (std::chrono::steady_clock::now() - (*silentLongest)->heard() < maxSilence) {
        return false;
    }
    if (!saidCrowded_) {
        saidCrowded_ = true;
        studio_.warn("zarn-host serve has " + std::to_string(maxPages) +
                     " pages open: a page of this machine takes the place of the page that has "
                     "sent nothing for longest (said once)");
    }
    const std::shared_ptr<WebSession> silent = *silentLongest;
    silent->giveWay();
    return true;
}

void WebServer::broadcast(const std::string& message) {
    const auto shared = std::make_shared<const std::string>(message);
    // A session may leave while it is sent to: a copy of the set is walked.
    const std::set<std::shared_ptr<WebSession>> sessions = sessions_;
    for (const auto& session : sessions) {
        session->send(shared);
    }
}

void WebServer::stop() {
    stopped_ = true;
    beast::error_code ignored;
    acceptor_.close(ignored);
    acceptTimer_.cancel();
    const std::set<std::shared_ptr<WebSession>> sessions = sessions_;
    for (const auto& session : sessions) {
        session->close();
    }
    sessions_.clear();
}

} // namespace zarn::host
