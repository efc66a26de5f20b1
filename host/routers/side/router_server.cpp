/*
 * Shared part of a router server. It accepts TCP clients of one studio router up to maxClients,
 * passes what each sends to the protocol's received(), and writes each session's queue one string
 * at a time. It adds the studio's changes of this router to each session's PendingChanges, which
 * the protocol's tell() draws on whenever a queue empties. A watch that looks once a second runs
 * while any session is open and closes clients that are idle or stalled. send() drops clients
 * whose counted backlog grows too large.
 */
#include "routers/side/router_server.h"

#include <boost/asio/write.hpp>

#include <algorithm>

namespace zarn::host {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// How often the watch looks at the clients.
constexpr std::chrono::seconds watchEvery{1};

std::string peerOf(const tcp::socket& socket) {
    boost::system::error_code error;
    // The error form returns "a client" instead of throwing when the peer has already gone.
    const tcp::endpoint peer = socket.remote_endpoint(error);
    return error ? std::string("a client")
                 : peer.address().to_string() + ":" + std::to_string(peer.port());
}

} // namespace

RouterServer::Session::Session(tcp::socket s)
    : socket(std::move(s)), peer(peerOf(socket)), heard(std::chrono::steady_clock::now()) {}

RouterServer::RouterServer(net::io_context& io, Studio& studio, int device, const char* protocol,
                           const tcp::endpoint& at, Pace pace)
    : io_(io), studio_(studio), device_(device), protocol_(protocol), acceptor_(io),
      acceptTimer_(io), pace_(pace), watchTimer_(io) {
    // The throwing forms raise system_error on failure. The studio is observed, and the first
    // accept started, only once listening has worked.
    acceptor_.open(at.protocol());
    // A router that is started again gets its port back at once.
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(at);
    acceptor_.listen();
    studio_.observe(this);
    accept();
}

RouterServer::~RouterServer() {
    stop();
}

unsigned short RouterServer::port() const {
    boost::system::error_code ignored;
    // Gives port 0 when the local endpoint cannot be read, as after stop() closes the acceptor.
    return acceptor_.local_endpoint(ignored).port();
}

std::string RouterServer::where() const {
    return "router " + std::to_string(device_) + " (" + studio_.routers().name(device_) +
           ") over " + protocol_ + " at port " + std::to_string(port());
}

RouterBounds RouterServer::bounds() const {
    const RouterSize size = studio_.routers().size(device_);
    return {size.destinations, size.sources};
}

void RouterServer::stop() {
    if (stopped_) {
        return;
    }
    // Set first: the handlers of the aborted accept and the cancelled timers check stopped_ and
    // return.
    stopped_ = true;
    studio_.forget(this);
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    acceptTimer_.cancel();
    watchTimer_.cancel();
    // Sessions are closed here without close(): no transcript line, no locks released, no closed()
    // call. open is cleared so their pending read and write handlers return.
    for (const SessionPtr& session : sessions_) {
        session->open = false;
        session->socket.close(ignored);
    }
    sessions_.clear();
}

void RouterServer::routed(int device, int destination, int source) {
    // Source 0 is a route no longer known, which neither protocol can say: the clients
    // keep what they were told.
    if (device == device_ && source != 0) {
        changed(PendingChanges::Kind::Route, destination);
    }
}

void RouterServer::sourceNamed(int device, int source, const std::string&) {
    if (device == device_) {
        changed(PendingChanges::Kind::SourceName, source);
    }
}

void RouterServer::destinationNamed(int device, int destination, const std::string&) {
    if (device == device_) {
        changed(PendingChanges::Kind::DestinationName, destination);
    }
}

void RouterServer::lockChanged(int device, int destination) {
    if (device == device_) {
        changed(PendingChanges::Kind::Lock, destination);
    }
}

void RouterServer::changed(PendingChanges::Kind kind, int number) {
    // The protocol decides through tells() which kinds its clients hear of; other kinds are never
    // queued.
    if (sessions_.empty() || !tells(kind)) {
        return;
    }
    // A copy of the list: telling may close a session.
    const std::list<SessionPtr> all = sessions_;
    for (const SessionPtr& session : all) {
        session->pending.add(kind, number);
        tell(session);
    }
}

bool RouterServer::waitsOn(const Session& session) const {
    return !session.queue.empty();
}

void RouterServer::took(Session& session) {
    session.progressed = true;
}

void RouterServer::waited(Session& session) {
    session.waited = true;
}

void RouterServer::accept() {
    acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        // operation_aborted comes from stop() closing the acceptor.
        if (error == net::error::operation_aborted || stopped_) {
            return;
        }
        if (error) {
            acceptLater(error);
            return;
        }
        backoff_.accepted();
        // makeRoom runs only when the list is full, so it always has a session to look at.
        if (sessions_.size() >= maxClients && !makeRoom()) {
            studio_.transcript().warning(
                "", where() + ": a client is turned away: " + std::to_string(maxClients) +
                        " are connected already");
            boost::system::error_code ignored;
            socket.close(ignored); // the protocols have no way to say "busy"
        } else {
            // With Nagle's delay off, short replies and ACKs go out at once.
            socket.set_option(tcp::no_delay(true), error);
            SessionPtr session = makeSession(std::move(socket));
            sessions_.push_back(session);
            // opened() queues what the protocol sends first. Then reading begins, and the watch
            // starts if it was not already running.
            opened(session);
            read(session);
            watch();
        }
        // The next accept is started whatever became of this client.
        accept();
    });
}

bool RouterServer::makeRoom() {
    const auto silentLongest = std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const SessionPtr& a, const SessionPtr& b) { return a->heard < b->heard; });
    // For example, a client last heard from 7 s ago has a silence of 7 s, which is at least
    // maxSilence (5 s), so it gives up its place.
    const auto silence = std::chrono::steady_clock::now() - (*silentLongest)->heard;
    if (silence < maxSilence) {
        return false;
    }
    const SessionPtr silent = *silentLongest; // close() takes it out of the list
    close(silent,
          "it has sent nothing for " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(silence).count()) +
              " s, and a new client takes its place (" + std::to_string(maxClients) +
              " are connected)");
    return true;
}

void RouterServer::watch() {
    if (watching_ || stopped_) {
        return;
    }
    // watching_ keeps a single timer wait at a time; watched_ is the start that the next look
    // measures lag from.
    watching_ = true;
    watched_ = std::chrono::steady_clock::now();
    watchTimer_.expires_after(watchEvery);
    watchTimer_.async_wait([this](boost::system::error_code cancelled) {
        watching_ = false;
        if (cancelled || stopped_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // Late when the thread was busy: the clients could take nothing meanwhile.
        const auto elapsed =
            std::min<std::chrono::steady_clock::duration>(now - watched_, 2 * watchEvery);
        // A copy of the list, since close() removes sessions from it.
        const std::list<SessionPtr> all = sessions_;
        for (const SessionPtr& session : all) {
            // Only what it takes ends a stall: time with nothing waiting neither adds to
            // one nor ends it, so a client that never ACKs is not cleared by a quiet spell.
            if (session->progressed) {
                session->stalled = {};
            } else if (session->waited || waitsOn(*session)) {
                session->stalled += elapsed;
            }
            // Both flags are reset at every look, so each covers one interval.
            session->progressed = false;
            session->waited = false;
            // Idleness is checked first: a client silent for maxIdle is closed for that reason
            // even if it is also stalled.
            if (now - session->heard >= maxIdle) {
                close(session, "it has sent nothing for " + std::to_string(maxIdle.count()) + " s");
            } else if (session->stalled >= maxStall) {
                close(session, "it has taken nothing of what waits for it for " +
                                   std::to_string(maxStall.count()) + " s");
            }
        }
        // The watch stops when no client is left; the next accept starts it again.
        if (!sessions_.empty()) {
            watch();
        }
    });
}

void RouterServer::acceptLater(const boost::system::error_code& error) {
    // Out of descriptors, say: accepting at once would fail at once, for ever.
    if (!backoff_.failing()) {
        studio_.transcript().warning("", where() + ": cannot accept a connection (" +
                                             error.message() + "); trying again, less often");
    }
    acceptTimer_.expires_after(backoff_.failed());
    acceptTimer_.async_wait([this](boost::system::error_code cancelled) {
        if (!cancelled && !stopped_) {
            accept();
        }
    });
}

void RouterServer::read(const SessionPtr& session) {
    if (!session->open) {
        return;
    }
    session->socket.async_read_some(
        net::buffer(session->buffer),
        [this, session](boost::system::error_code error, std::size_t size) {
            // open is false after close() or stop(), so a handler that arrives late does nothing.
            if (error == net::error::operation_aborted || !session->open) {
                return;
            }
            if (error) {
                close(session);
                return;
            }
            // Any bytes count as being heard from, for both maxIdle and makeRoom.
            session->heard = std::chrono::steady_clock::now();
            received(session, session->buffer, size);
            // If received() closed the session, this read() returns at the open check.
            read(session);
        });
}

void RouterServer::send(const SessionPtr& session, std::string bytes, bool counted) {
    if (!session->open || bytes.empty()) {
        return;
    }
    // One dump (as large as the router) may wait besides the backlog; another one asked
    // for while it waits counts, so that asking again and again without reading holds
    // no more than the limit.
    counted = counted || std::find(session->counted.begin(), session->counted.end(), false) !=
                             session->counted.end();
    if (counted) {
        session->backlog += bytes.size();
        // maxBacklog is 8 << 20, that is 8,388,608 bytes.
        if (session->backlog > maxBacklog) {
            // It reads nothing: let it go rather than hold its backlog.
            close(session, std::to_string(session->backlog) + " bytes wait for it to read them");
            return;
        }
    }
    if (pace_ == Pace::Reads) {
        // With Pace::Reads, anything queued is something the client must take, for the stall
        // check.
        waited(*session);
    }
    session->queue.push_back(std::move(bytes));
    session->counted.push_back(counted);
    // A write is started only when the queue was empty; otherwise the running write's handler
    // moves on to the next string.
    if (session->queue.size() == 1) {
        write(session);
    }
}

void RouterServer::write(const SessionPtr& session) {
    // The buffer refers to queue.front(). push_back on a deque keeps references to existing
    // elements valid, so that string stays in place while send() queues more.
    net::async_write(session->socket, net::buffer(session->queue.front()),
                     [this, session](boost::system::error_code error, std::size_t size) {
                         if (error == net::error::operation_aborted || !session->open) {
                             return;
                         }
                         if (error) {
                             close(session);
                             return;
                         }
                         if (session->counted.front()) {
                             // Only counted strings were added to the backlog, so only they are
                             // taken off it.
                             session->backlog -= size;
                         }
                         if (pace_ == Pace::Reads) {
                             took(*session);
                         }
                         session->queue.pop_front();
                         session->counted.pop_front();
                         if (!session->queue.empty()) {
                             write(session);
                         } else if (!session->pending.empty()) {
                             tell(session);
                         }
                     });
}

void RouterServer::close(const SessionPtr& session, const std::string& why) {
    if (!session->open) {
        return;
    }
    // Cleared first, so calls from handlers that run during the close return at once.
    session->open = false;
    if (!why.empty()) {
        studio_.transcript().warning("", where() + ": the client at " + session->peer +
                                             " is dropped: " + why);
    }
    boost::system::error_code ignored;
    session->socket.close(ignored);
    // The caller's SessionPtr keeps the session alive after it leaves the list.
    sessions_.remove(session);
    if (!session->holder.empty()) {
        // Only a client the protocol has named can hold studio locks.
        studio_.releaseLocks(device_, session->holder);
    }
    closed(session);
}

void RouterServer::act(const std::string& holder, const std::string& action, int destination,
                       const Error& refused) {
    studio_.acted({holder, action, device_, destination,
                   refused ? "refused: " + std::string(refused.what()) : std::string("done")});
}

std::string RouterServer::line(const char* verb, int number, const std::string& rest) const {
    // For example, on device 1, line("route", 17, "2") gives "route 1 17 2".
    return std::string(verb) + " " + std::to_string(device_) + " " + std::to_string(number) +
           (rest.empty() ? "" : " " + rest);
}

} // namespace zarn::host
