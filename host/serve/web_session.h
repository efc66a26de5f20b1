// One WebSocket connection of a page: the studio's state first, then its changes, and the
// page's messages passed to the studio. Everything runs on the web server's thread.
//
// Limits (web_server.h gives the server's): a socket message of over 64 KiB is answered
// with an error and changes nothing; one of over 1 MiB, a page that sends more than it may
// (a burst of 20000 messages, then 2000 a second) or that reads too slowly (32 MiB of
// changes waiting to be sent, besides the state it got first) is dropped. What of its
// messages waits for the studio is at most WebServer::maxWaitingMessages and
// maxWaitingBytes: past either, its socket is not read until the studio catches up.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace zarn::host {

class WebServer;

class WebSession : public std::enable_shared_from_this<WebSession> {
public:
    // A page at `position`, holding `place` (its place among the pages) until it is gone.
    WebSession(boost::asio::ip::tcp::socket&& socket, WebServer& server, std::string position,
               std::shared_ptr<void> place);

    // Upgrades the socket of `request`; once upgraded, asks the server for its first state.
    void start(boost::beast::http::request<boost::beast::http::string_body> request);
    // Its first state, which the server lets it have (WebServer::askState): sent first, not
    // counted to its limit, and then it hears every change and is read.
    void begin(const std::shared_ptr<const std::string>& state);
    // Queues a change for it, counted to its limit.
    void send(const std::shared_ptr<const std::string>& message);

    // When it last sent a message (or came).
    std::chrono::steady_clock::time_point heard() const { return heard_; }
    // While its first state waits to be written: since when the page has taken none of it
    // (since the state was queued, or the last piece of it the page took).
    std::optional<std::chrono::steady_clock::time_point> stateStalledSince() const;
    bool closed() const { return closed_; }
    // Closes it at once: another page takes its place, or it has been silent too long.
    void drop();
    // Closes it as the server stops.
    void close();

private:
    void read();
    void received();
    // The studio has done with one of its messages.
    void done(std::size_t size, std::string answer);
    void reply(std::string text);
    // A token bucket: a burst, then a steady rate.
    bool mayReceive();
    void queue(const std::shared_ptr<const std::string>& message, bool counted);
    void write();
    void ended();
    // Its first state is written, or will never be: the server may let another have one.
    void stateDone();

    boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
    WebServer& server_;
    const std::string position_;  // the operator position it works from
    std::shared_ptr<void> place_; // its place among the pages, let go with the session
    boost::beast::flat_buffer buffer_;
    // What waits to be sent, and whether it counts to the limit.
    std::deque<std::pair<std::shared_ptr<const std::string>, bool>> queue_;
    std::size_t written_ = 0; // of the first message of queue_
    std::size_t queuedBytes_ = 0;
    std::chrono::steady_clock::time_point took_; // when a piece it was sent was last written
    double tokens_;
    std::chrono::steady_clock::time_point lastRefill_;
    std::chrono::steady_clock::time_point heard_;
    // Its first state's size while it waits to be written, and since when.
    std::size_t stateSize_ = 0;
    std::chrono::steady_clock::time_point stateSince_;
    // Its messages the studio has not done with yet, and their bytes.
    int waitingMessages_ = 0;
    std::size_t waitingBytes_ = 0;
    bool paused_ = false; // not read until the studio catches up
    bool closed_ = false;
};

} // namespace zarn::host
