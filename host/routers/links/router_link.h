// One link of a studio router to a real router, whatever its protocol: the connection,
// where the link is (connecting, up, away), and what it tells the studio. The protocols
// (videohub_link.h, swp08_link.h) read and write the bytes. Everything runs on the thread
// that runs the io_context, which is the studio's.
#pragma once

#include "routers/links/link_connection.h"
#include "studio/router_link_interface.h"
#include "text/error.h"

#include <boost/asio/steady_timer.hpp>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zarn::host {

// What a link knows of its router, numbers from 1.
struct RouterState {
    std::map<int, std::string> sourceNames;
    std::map<int, std::string> destinationNames;
    std::map<int, int> routes;        // destination to source
    std::map<int, std::string> locks; // destination to holder, as reportedLocks has them
    void clear() { *this = {}; }
};

class RouterLink : protected LinkConnection::Hooks {
public:
    // Takes and other requests that may wait for the router at once; one more is refused.
    static constexpr std::size_t maxWaiting = 1024;

    RouterLink(boost::asio::io_context& io, int device, const RouterLinkSpec& spec,
               RouterLinkEvents& events, const LinkTimings& timings);
    ~RouterLink() override = default;
    RouterLink(const RouterLink&) = delete;
    RouterLink& operator=(const RouterLink&) = delete;

    void start() { connection_.start(); }
    void stop() { connection_.stop(); }
    // Asks the router for a route, numbers from 1; gives why it cannot be asked.
    virtual Error take(int destination, int source) = 0;
    // Several routes, sent together where the protocol can; gives why they cannot be
    // asked (then none is).
    virtual Error takeAll(const std::vector<std::pair<int, int>>& takes) = 0;
    // Asks the router to lock, unlock or break the lock of a destination.
    virtual Error lock(int destination, LockChange change) = 0;
    const LinkStatus& status() const { return status_; }
    // How long the link waits before it tries again, once it must.
    std::chrono::milliseconds nextRetry() const { return connection_.nextRetry(); }
    const RouterLinkSpec& spec() const { return spec_; }

protected:
    // The router's whole state is read: the link is up, and the studio takes its size
    // (of which the last `monitoring` destinations are monitoring outputs), its state
    // (numbers from 1) and hears `what` the router is.
    void cameUp(const std::string& what, RouterSize size, int monitoring, const RouterState& state);
    // The link is away, and the studio hears why, once for each new reason.
    void wentAway(const std::string& why);
    void problem(const std::string& what) { events_.linkProblem(device_, what); }
    bool isUp() const { return status_.state == LinkStatus::State::Up; }
    // While up, what the router reports now.
    void reportNames(const std::map<int, std::string>& names);
    void reportRoutes(const std::map<int, int>& routes);
    void reportDestinationNames(const std::map<int, std::string>& names);
    void reportLocks(const std::map<int, std::string>& locks);
    // The router sent what the protocol's document does not say, with a meaning that is
    // still clear: read so, and said once a link (and connection) for each `kind`.
    void tolerated(const std::string& kind, const std::string& what);
    // Why the link cannot send now ("the link to ... is away").
    Error notUp() const;

    // A protocol that can wait no longer ends the connection; it is made again.
    void drop(const std::string& why) { connection_.drop(why); }
    // Starts the wait for the router's whole state after a connection, and stops it.
    void awaitState(const std::string& what);
    void stateRead() { stateTimer_.cancel(); }

    int device_;
    RouterLinkSpec spec_;
    RouterLinkEvents& events_;
    LinkTimings timings_;
    LinkConnection connection_;

private:
    LinkStatus status_{LinkStatus::State::Connecting, ""};
    std::set<std::string> tolerated_;
    // The locks the studio was told of, which a new connection's state replaces.
    std::map<int, std::string> toldLocks_;
    void tell(const std::map<int, std::string>& locks);
    boost::asio::steady_timer stateTimer_;
};

// `bytes` as hexadecimal pairs, at most the first `most` of them: "10 02 01 ...".
std::string hexBytes(const unsigned char* bytes, std::size_t size, std::size_t most = 32);

} // namespace zarn::host
