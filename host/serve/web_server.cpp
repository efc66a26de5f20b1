/*
 * Accepts TCP connections for the browser pages, hands each socket to an HTTP session, and keeps
 * the set of web sessions that joined so the studio's change messages can be broadcast to all of
 * them. The first state each new page receives is rationed by bytes: firstStates_ sums the sizes
 * of states handed out and not yet reported done, and a page that would pass maxFirstStates waits
 * in awaitingState_, newest first. A one-second watch timer, kept running while sessions or
 * waiting pages exist, drops pages idle past maxIdle and, when others wait, pages stalled on their
 * first state. After stop(), nothing is accepted, joined or given a state.
 */
#include "serve/web_server.h"

#include "serve/http_session.h"
#include "serve/web_session.h"

#include <boost/asio/strand.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace zarn::host {

namespace net = boost::asio;
using tcp = net::ip::tcp;

WebServer::WebServer(net::io_context& io, const tcp::endpoint& endpoint, Access::Rules rules,
                     const std::vector<PageFile>& files, StudioAccess& studio)
    : io_(io), acceptor_(io), acceptTimer_(io), files_(files), studio_(studio), watchTimer_(io) {
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    // Made after bind, because port() reads the bound local endpoint, so an endpoint with port 0
    // yields the port actually chosen.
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
    // One accept is outstanding at a time: the handler re-arms it after each success, and each
    // accepted socket gets its own strand.
    acceptor_.async_accept(net::make_strand(io_),
                           [this](boost::system::error_code error, tcp::socket socket) {
                               // stop() closes the acceptor, which ends the pending accept with
                               // operation_aborted; returning without re-arming ends the loop.
                               if (stopped_ || error == net::error::operation_aborted) {
                                   return;
                               }
                               if (error) {
                                   acceptLater(error);
                                   return;
                               }
                               backoff_.accepted();
                               serveHttp(std::move(socket), *this);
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
    acceptTimer_.async_wait([this](boost::system::error_code cancelled) {
        if (!cancelled && !stopped_) {
            accept();
        }
    });
}

void WebServer::askState(const std::shared_ptr<WebSession>& session) {
    if (stopped_) {
        session->close();
        return;
    }
    // Once the bytes in flight reach the budget, the page waits without asking the studio, since a
    // state's size is known only after it is made.
    if (firstStates_ >= maxFirstStates) {
        awaitingState_.push_back(session);
        watch();
        return;
    }
    studio_.state([this, session](std::shared_ptr<const std::string> state) {
        if (session->closed()) {
            return;
        }
        // Another page's state may have come first: the first state a page gets always
        // fits, any other waits for room.
        if (firstStates_ != 0 && firstStates_ + state->size() > maxFirstStates) {
            awaitingState_.push_back(session); // still the newest to wait
            watch();
            return;
        }
        firstStates_ += state->size();
        session->begin(state);
        // Room may still be left after this page's share, so the next waiting page is tried.
        giveStates();
    });
}

void WebServer::firstStateDone(std::size_t size) {
    // Takes back the size that askState added for this session, making room for waiting pages.
    firstStates_ -= size;
    giveStates();
}

void WebServer::giveStates() {
    while (!awaitingState_.empty() && firstStates_ < maxFirstStates && !stopped_) {
        // The newest first: a page just opened (an operator reloading) is not held behind
        // a burst of pages that came before it and may never read.
        const std::shared_ptr<WebSession> next = awaitingState_.back();
        awaitingState_.pop_back();
        if (!next->closed()) {
            askState(next);
            // Only one waiting page is asked for at a time; its callback in askState calls
            // giveStates again once its size is counted.
            return; // its state's size is known when it comes; it gives the next one room
        }
    }
}

void WebServer::watch() {
    if (watching_ || stopped_) {
        return;
    }
    watching_ = true;
    watchTimer_.expires_after(std::chrono::seconds(1));
    watchTimer_.async_wait([this](boost::system::error_code cancelled) {
        watching_ = false;
        if (cancelled || stopped_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // Walks a copy so that sessions_ may change while sessions are dropped.
        const std::set<std::shared_ptr<WebSession>> sessions = sessions_;
        for (const auto& session : sessions) {
            if (now - session->heard() >= maxIdle) {
                sayOnce(saidIdle_, "zarn-host serve closes a page that has sent nothing for " +
                                       std::to_string(maxIdle.count()) + " s (said once)");
                session->drop();
            }
        }
        if (!awaitingState_.empty()) {
            // Pages slow to take their first state give way to those that wait.
            for (const auto& session : sessions) {
                const auto since = session->stateStalledSince();
                if (since && now - *since >= maxStateWait && !session->closed()) {
                    sayOnce(saidSlowState_,
                            "zarn-host serve drops a page that has taken nothing of the studio's "
                            "state for " +
                                std::to_string(maxStateWait.count()) +
                                " s while other pages wait for theirs (said once)");
                    session->drop();
                }
            }
        }
        // The timer re-arms only while there is something to watch; join and askState start it
        // again through watch(), and watching_ keeps it to one timer.
        if (!sessions_.empty() || !awaitingState_.empty()) {
            watch();
        }
    });
}

void WebServer::sayOnce(bool& said, const std::string& text) {
    if (!said) {
        said = true;
        studio_.warn(text);
    }
}

void WebServer::join(const std::shared_ptr<WebSession>& session) {
    if (!stopped_) {
        sessions_.insert(session);
        watch();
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
    // The returned pointer owns no object: its deleter alone lowers the count, when the session's
    // last copy goes.
    ++*pages_;
    // Held by the session: the count goes down when it is gone, whenever that is.
    return std::shared_ptr<void>(nullptr, [pages = pages_](void*) { --*pages; });
}

bool WebServer::makeRoom(bool local) {
    // Only a page from this machine may push another out; false means no room was made.
    if (!local || sessions_.empty()) {
        return false;
    }
    const auto silentLongest =
        std::min_element(sessions_.begin(), sessions_.end(),
                         [](const auto& a, const auto& b) { return a->heard() < b->heard(); });
    // The longest-silent page is replaced only if it has been silent for at least maxSilence.
    if (std::chrono::steady_clock::now() - (*silentLongest)->heard() < maxSilence) {
        return false;
    }
    sayOnce(saidCrowded_, "zarn-host serve has " + std::to_string(maxPages) +
                              " pages open: a page of this machine takes the place of the page "
                              "that has sent nothing for longest (said once)");
    const std::shared_ptr<WebSession> silent = *silentLongest;
    silent->drop();
    return true;
}

void WebServer::broadcast(const std::string& message) {
    // One shared string serves every session, rather than a copy for each.
    const auto shared = std::make_shared<const std::string>(message);
    // A session may leave while it is sent to: a copy of the set is walked.
    const std::set<std::shared_ptr<WebSession>> sessions = sessions_;
    for (const auto& session : sessions) {
        session->send(shared);
    }
}

void WebServer::stop() {
    // Set first, so handlers already queued (accept, the timers, a state's answer) see it and stop
    // instead of re-arming.
    stopped_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    acceptTimer_.cancel();
    watchTimer_.cancel();
    awaitingState_.clear();
    const std::set<std::shared_ptr<WebSession>> sessions = sessions_;
    for (const auto& session : sessions) {
        session->close();
    }
    sessions_.clear();
}

} // namespace zarn::host
