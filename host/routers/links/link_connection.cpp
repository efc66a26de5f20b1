/*
 * Keeps one TCP connection to a router up. start connects under a timeout, first looking the host
 * up as a name when it is no address. While connected, read and write loop on the socket; any
 * failure reports lost, and retryLater waits backoff_.take() before connecting again. Every
 * asynchronous handler captures generation_ and does nothing once it has changed, so stop, drop
 * and the timeout turn away handlers still in flight by incrementing it. The one timer serves both
 * the connect timeout and the retry wait.
 */
#include "routers/links/link_connection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>

namespace zarn::host {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// With firstRetry 250 ms and lastRetry 4000 ms the waits run 250, 500, 1000, 2000, 4000, 4000 and
// so on.
std::chrono::milliseconds Backoff::take() {
    const std::chrono::milliseconds wait = next_;
    next_ = std::min(next_ * 2, timings_.lastRetry);
    return wait;
}

// A connection shorter than stable leaves the waits where they grew to, so a router that accepts
// and closes at once keeps the long wait.
void Backoff::ended(std::chrono::steady_clock::duration lasted) {
    if (lasted >= timings_.stable) {
        next_ = timings_.firstRetry;
    }
}

LinkConnection::LinkConnection(net::io_context& io, std::string host, unsigned short port,
                               Hooks& hooks, const LinkTimings& timings)
    : io_(io), host_(std::move(host)), port_(port), hooks_(hooks), timings_(timings), socket_(io),
      timer_(io), backoff_(timings) {}

LinkConnection::~LinkConnection() {
    stop();
}

void LinkConnection::start() {
    stopped_ = false;
    connect();
}

void LinkConnection::stop() {
    stopped_ = true;
    // The new generation makes pending handlers return untouched, even those whose completion was
    // queued before cancel.
    ++generation_;
    boost::system::error_code ignored;
    timer_.cancel();
    socket_.close(ignored);
    connected_ = false;
    queue_.clear();
}

void LinkConnection::connect() {
    const unsigned generation = ++generation_;
    boost::system::error_code error;
    // make_address fails for a name, leaving error set; the name is then resolved synchronously,
    // holding the thread that runs the io_context until it is found or not.
    tcp::endpoint endpoint(net::ip::make_address(host_, error), port_);
    if (error) {
        // A name: looked up here, where a scenario waits for it anyway.
        tcp::resolver resolver(io_);
        const auto found = resolver.resolve(host_, std::to_string(port_), error);
        if (error || found.empty()) {
            hooks_.lost("cannot find " + host_ + ": " + error.message());
            retryLater();
            return;
        }
        endpoint = *found.begin();
    }
    // A fresh socket for each try, since a timeout or drop may have closed the last one.
    socket_ = tcp::socket(io_);
    socket_.async_connect(endpoint, [this, generation](boost::system::error_code failed) {
        // Aborted: closed, perhaps with this connection gone; nothing of it is touched.
        if (failed == net::error::operation_aborted || generation != generation_) {
            return;
        }
        // Ends the connect timeout; its handler sees the cancel and returns.
        timer_.cancel();
        if (failed) {
            hooks_.lost(failed.message());
            retryLater();
            return;
        }
        connected_ = true;
        connectedAt_ = std::chrono::steady_clock::now();
        // Small messages that wait for an answer go at once, not after a delayed ACK.
        boost::system::error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        hooks_.connected();
        // connected() may stop or drop the connection, which bumps the generation; then no read is
        // started on the closed socket.
        if (generation == generation_) { // not dropped inside connected()
            read();
        }
    });
    // A connection that is neither made nor refused in time is given up.
    timer_.expires_after(timings_.connect);
    timer_.async_wait([this, generation](boost::system::error_code cancelled) {
        if (cancelled || generation != generation_ || connected_) {
            return;
        }
        // The connect handler, called with operation_aborted after this close, returns on the new
        // generation without retrying a second time.
        ++generation_;
        boost::system::error_code ignored;
        socket_.close(ignored);
        hooks_.lost("no connection within " + std::to_string(timings_.connect.count()) + " ms");
        retryLater();
    });
}

void LinkConnection::retryLater() {
    if (stopped_) {
        return;
    }
    // A fresh generation keeps any stale timer handler from starting a second connect.
    const unsigned generation = ++generation_;
    timer_.expires_after(backoff_.take());
    timer_.async_wait([this, generation](boost::system::error_code cancelled) {
        if (!cancelled && generation == generation_ && !stopped_) {
            connect();
        }
    });
}

void LinkConnection::read() {
    const unsigned generation = generation_;
    socket_.async_read_some(
        net::buffer(buffer_), [this, generation](boost::system::error_code error, std::size_t n) {
            if (error == net::error::operation_aborted || generation != generation_) {
                return;
            }
            if (error) {
                drop(error == net::error::eof ? "the router closed the connection"
                                              : error.message());
                return;
            }
            // received may drop the connection, so the generation is checked again before the next
            // read.
            hooks_.received(buffer_, n);
            if (generation == generation_) {
                read();
            }
        });
}

void LinkConnection::send(std::string bytes) {
    if (!connected_) {
        return;
    }
    // Only the first string queued starts a write; the rest wait for its completion handler, so
    // writes go in order and never overlap.
    queue_.push_back(std::move(bytes));
    if (queue_.size() == 1) {
        write();
    }
}

void LinkConnection::write() {
    const unsigned generation = generation_;
    net::async_write(socket_, net::buffer(queue_.front()),
                     [this, generation](boost::system::error_code error, std::size_t) {
                         if (error == net::error::operation_aborted || generation != generation_) {
                             return;
                         }
                         if (error) {
                             drop(error.message());
                             return;
                         }
                         queue_.pop_front();
                         if (!queue_.empty()) {
                             write();
                         }
                     });
}

void LinkConnection::drop(const std::string& why) {
    // Both flags as stop leaves them: nothing is left to close and no retry is scheduled.
    if (!connected_ && stopped_) {
        return;
    }
    ++generation_;
    boost::system::error_code ignored;
    socket_.close(ignored);
    if (connected_) {
        // Only a connection that was made reports how long it lasted, so only it can start the
        // waits short again.
        backoff_.ended(std::chrono::steady_clock::now() - connectedAt_);
    }
    connected_ = false;
    queue_.clear();
    hooks_.lost(why);
    retryLater();
}

} // namespace zarn::host
