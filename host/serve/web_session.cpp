/*
 * Carries one page's WebSocket from upgrade to end. start upgrades the socket and asks the server
 * for a first state; begin queues that state, joins the page to the changes and starts reading.
 * Each message read passes a token bucket and goes to the studio, and reading pauses while too
 * much waits for answers. Outgoing messages sit in queue_ and are written front first, one piece
 * at a time, and only the changes count against maxQueuedBytes. A first state still unwritten when
 * the session closes or ends is handed back through stateDone, so the server's first-state budget
 * is returned.
 */
#include "serve/web_session.h"

#include "serve/protocol.h"
#include "serve/web_server.h"
#include "text/json.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>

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
// Together with the burst: at 3000 messages a second, the 20000 tokens fall by 1000 a second, so
// the page is dropped after about 20 s.
constexpr double messagesPerSecond = 2000;
// A message goes in pieces of at most this much.
constexpr std::size_t writePiece = 64 * 1024;

} // namespace

// The bucket starts full, and heard_ starts at creation, so a page that never sends still ages
// toward the idle limit from the moment it came.
WebSession::WebSession(tcp::socket&& socket, WebServer& server, std::string position,
                       std::shared_ptr<void> place)
    : socket_(std::move(socket)), server_(server), position_(std::move(position)),
      place_(std::move(place)), tokens_(burstMessages),
      lastRefill_(std::chrono::steady_clock::now()), heard_(lastRefill_) {}

void WebSession::start(http::request<http::string_body> request) {
    socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // A frame over maxFrame makes the read fail, which ends the session through ended().
    socket_.read_message_max(maxFrame);
    socket_.text(true);
    socket_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
        if (!error) {
            self->server_.askState(self);
        } else {
            // A failed upgrade still goes through ended(), so the server lets go of the page.
            self->ended();
        }
    });
}

void WebSession::begin(const std::shared_ptr<const std::string>& state) {
    if (closed_) {
        return;
    }
    // The state first; the page hears every change after it.
    stateSize_ = state->size();
    stateSince_ = std::chrono::steady_clock::now();
    // The state is uncounted, so a state larger than maxQueuedBytes does not drop the page.
    queue(state, false);
    // Joining after queuing puts every broadcast behind the state in queue_.
    server_.join(shared_from_this());
    read();
}

void WebSession::send(const std::shared_ptr<const std::string>& message) {
    queue(message, true);
}

std::optional<std::chrono::steady_clock::time_point> WebSession::stateStalledSince() const {
    if (stateSize_ == 0) {
        return std::nullopt;
    }
    // Before any piece is written, took_ is still at its default, so the max yields stateSince_.
    return std::max(stateSince_, took_);
}

void WebSession::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    socket_.async_close(websocket::close_code::going_away,
                        [self = shared_from_this()](beast::error_code) {});
    // Because closed_ now blocks further queueing, the state's budget is returned here rather than
    // when its write finishes.
    if (stateSize_ != 0) {
        stateDone();
    }
}

void WebSession::read() {
    socket_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (error) {
            self->ended();
            return;
        }
        self->received();
    });
}

void WebSession::received() {
    // The rate is checked after the read, so a message over the rate drops the connection rather
    // than being answered.
    if (!mayReceive()) {
        drop();
        return;
    }
    heard_ = std::chrono::steady_clock::now();
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    // A message above maxClientMessage but within maxFrame gets an error reply and never reaches
    // the studio, nor counts as waiting.
    if (text.size() > maxClientMessage) {
        reply(jsonLine(errorMessage(
            "a message of more than " + std::to_string(maxClientMessage) + " bytes", text)));
    } else {
        const std::size_t size = text.size();
        // Counted before the call because the answer comes later; done subtracts the same captured
        // size.
        ++waitingMessages_;
        waitingBytes_ += size;
        server_.studio().message(position_, std::move(text),
                                 [self = shared_from_this(), size](std::string answer) {
                                     self->done(size, std::move(answer));
                                 });
    }
    if (waitingMessages_ >= WebServer::maxWaitingMessages ||
        waitingBytes_ >= WebServer::maxWaitingBytes) {
        // Reading is not resumed here; done restarts it once the waiting falls.
        paused_ = true; // read again when the studio has caught up: it slows this page
        return;
    }
    read();
}

void WebSession::done(std::size_t size, std::string answer) {
    --waitingMessages_;
    waitingBytes_ -= size;
    if (!answer.empty()) {
        reply(std::move(answer));
    }
    // Reading resumes only below half of both limits, for example under 500 messages and 2 MiB, so
    // it does not toggle on every answer; a closed session is not read again.
    if (paused_ && !closed_ && waitingMessages_ < WebServer::maxWaitingMessages / 2 &&
        waitingBytes_ < WebServer::maxWaitingBytes / 2) {
        paused_ = false;
        read();
    }
}

void WebSession::reply(std::string text) {
    send(std::make_shared<const std::string>(std::move(text)));
}

bool WebSession::mayReceive() {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - lastRefill_).count();
    lastRefill_ = now;
    // For example, 0.5 s since the last message adds 1000 tokens, capped at the burst.
    tokens_ = std::min(burstMessages, tokens_ + seconds * messagesPerSecond);
    if (tokens_ < 1) {
        return false;
    }
    tokens_ -= 1;
    return true;
}

void WebSession::queue(const std::shared_ptr<const std::string>& message, bool counted) {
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
    // A write is started only when the queue was empty; otherwise the running write chain reaches
    // this message, so only one write is under way.
    if (queue_.size() == 1) {
        write();
    }
}

void WebSession::write() {
    // In pieces of one message, so that a large one (a state) shows how the page takes it.
    const std::string& message = *queue_.front().first;
    // For example, a 150 KiB message goes as 64, 64 and 22 KiB, and only the last piece finishes
    // the WebSocket message.
    const std::size_t piece = std::min(writePiece, message.size() - written_);
    const bool last = written_ + piece == message.size();
    socket_.async_write_some(
        last, net::buffer(message.data() + written_, piece),
        [self = shared_from_this()](beast::error_code error, std::size_t size) {
            if (error) {
                self->ended();
                return;
            }
            self->took_ = std::chrono::steady_clock::now();
            self->written_ += size;
            // The write may take less than the piece, so the next piece starts at written_.
            if (self->written_ < self->queue_.front().first->size()) {
                self->write();
                return;
            }
            self->written_ = 0;
            // A counted change gives its bytes back; the uncounted one is the state, whose
            // completion returns the server's budget.
            if (self->queue_.front().second) {
                self->queuedBytes_ -= self->queue_.front().first->size();
            } else if (self->stateSize_ != 0) {
                self->stateDone();
            }
            self->queue_.pop_front();
            if (!self->queue_.empty()) {
                self->write();
            }
        });
}

void WebSession::drop() {
    closed_ = true;
    beast::error_code ignored;
    // Closes the TCP socket under the WebSocket without a closing handshake.
    beast::get_lowest_layer(socket_).socket().close(ignored);
    ended();
}

void WebSession::ended() {
    closed_ = true;
    if (stateSize_ != 0) {
        stateDone();
    }
    server_.leave(this);
}

void WebSession::stateDone() {
    const std::size_t size = stateSize_;
    stateSize_ = 0;
    server_.firstStateDone(size);
}

} // namespace zarn::host
