/*
 * Shared part of a link to a router: it keeps the link's status, reports to the studio's events
 * when the link comes up or goes away, and passes on names and routes only while it is up.
 * awaitState arms a timer that drops the connection if the link is not up in time, and cameUp and
 * wentAway each cancel it. hexBytes renders bytes for messages.
 */
#include "router_link.h"

RouterLink::RouterLink(boost::asio::io_context& io, int device, const RouterLinkSpec& spec,
                       RouterLinkEvents& events, const LinkTimings& timings)
    : device_(device), spec_(spec), events_(events), timings_(timings),
      connection_(io, spec.host, spec.port, *this, timings), stateTimer_(io) {}

void RouterLink::cameUp(const std::string& what, RouterSize size,
                        const std::map<int, std::string>& names, const std::map<int, int>& routes) {
    // Cancelling ends a wait started by awaitState; that handler also checks isUp(), so one
    // already queued does nothing either.
    stateTimer_.cancel();
    status_ = {LinkStatus::State::Up, ""};
    events_.linkUp(device_, what, size);
    events_.reportedNames(device_, names);
    events_.reportedRoutes(device_, routes);
}

void RouterLink::wentAway(const std::string& why) {
    stateTimer_.cancel();
    if (status_.state == LinkStatus::State::Away && status_.why == why) {
        return; // the same reason again, at every retry: said once
    }
    status_ = {LinkStatus::State::Away, why};
    events_.linkAway(device_, why);
}

void RouterLink::reportNames(const std::map<int, std::string>& names) {
    // Nothing is passed on before cameUp has sent the full names and routes, and an empty map
    // makes no event.
    if (isUp() && !names.empty()) {
        events_.reportedNames(device_, names);
    }
}

void RouterLink::reportRoutes(const std::map<int, int>& routes) {
    if (isUp() && !routes.empty()) {
        events_.reportedRoutes(device_, routes);
    }
}

void RouterLink::awaitState(const std::string& what) {
    stateTimer_.expires_after(timings_.state);
    // The handler runs on cancel too, with an error code. Only a real expiry while still not up
    // drops the link, e.g. "the router sent no routing within 2000 ms" for a state timing of 2000
    // ms.
    stateTimer_.async_wait([this, what](boost::system::error_code cancelled) {
        if (!cancelled && !isUp()) {
            drop("the router sent no " + what + " within " +
                 std::to_string(timings_.state.count()) + " ms");
        }
    });
}

// Upper-case hex pairs separated by spaces, at most `most` of them. For bytes {0x0A, 0xFF} and
// most 1, the result is "0A ... (2 bytes)".
std::string hexBytes(const unsigned char* bytes, std::size_t size, std::size_t most) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size && i < most; ++i) {
        text += (i == 0 ? "" : " ");
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    if (size > most) {
        text += " ... (" + std::to_string(size) + " bytes)";
    }
    return text;
}
