/*
 * Keeps one link's status and passes what a protocol subclass reads on to the studio's events,
 * each tagged with the device number. A subclass calls awaitState after connecting, cameUp once
 * the router's whole state is read, wentAway when the connection ends, and the report methods in
 * between. Reports made before the link is up are dropped, because cameUp hands over the whole
 * state at once. toldLocks_ remembers which locks the studio holds, so a new state can clear the
 * ones that vanished. hexBytes formats raw bytes for problem reports.
 */
#include "routers/links/router_link.h"

namespace zarn::host {

RouterLink::RouterLink(boost::asio::io_context& io, int device, const RouterLinkSpec& spec,
                       RouterLinkEvents& events, const LinkTimings& timings)
    : device_(device), spec_(spec), events_(events), timings_(timings),
      connection_(io, spec.host, spec.port, *this, timings), stateTimer_(io) {}

void RouterLink::cameUp(const std::string& what, RouterSize size, int monitoring,
                        const RouterState& state) {
    // The state has arrived, so the wait started by awaitState must not drop the connection now.
    stateTimer_.cancel();
    status_ = {LinkStatus::State::Up, ""};
    events_.linkUp(device_, what, size, monitoring);
    events_.reportedNames(device_, state.sourceNames);
    events_.reportedDestinationNames(device_, state.destinationNames);
    // The state is whole: a lock the studio was told of before that the router no longer
    // lists is gone.
    std::map<int, std::string> locks = state.locks;
    // emplace adds an empty holder only where the new state has no entry, so a lock still held
    // keeps its holder; e.g. toldLocks_ {3:"A", 5:"B"} and state.locks {5:"C"} give {3:"", 5:"C"},
    // and destination 3 is reported unlocked.
    for (const auto& [destination, holder] : toldLocks_) {
        locks.emplace(destination, "");
    }
    // tell rebuilds toldLocks_ from the non-empty holders only, so the old contents must go first.
    toldLocks_.clear();
    tell(locks);
    events_.reportedAllRoutes(device_, state.routes);
}

Error RouterLink::notUp() const {
    // Up gives an empty text, which callers that test the result as a bool treat as no error;
    // otherwise the text names the router and its status.
    return Error(isUp() ? "" : "the link to " + spec_.describe() + " is " + status_.text());
}

void RouterLink::tolerated(const std::string& kind, const std::string& what) {
    // The set's insert reports true only the first time a kind is seen, so each kind reaches the
    // studio once while tolerated_ holds it.
    if (tolerated_.insert(kind).second) {
        events_.linkProblem(device_, what);
    }
}

void RouterLink::wentAway(const std::string& why) {
    stateTimer_.cancel();
    // Only a repeat of the same Away reason is swallowed; a new reason, or Away after Up or
    // Connecting, is reported.
    if (status_.state == LinkStatus::State::Away && status_.why == why) {
        return; // the same reason again, at every retry: said once
    }
    status_ = {LinkStatus::State::Away, why};
    events_.linkAway(device_, why);
}

void RouterLink::reportNames(const std::map<int, std::string>& names) {
    // Empty reports are skipped, and anything read before up travels later in cameUp's state.
    if (isUp() && !names.empty()) {
        events_.reportedNames(device_, names);
    }
}

void RouterLink::reportRoutes(const std::map<int, int>& routes) {
    if (isUp() && !routes.empty()) {
        events_.reportedRoutes(device_, routes);
    }
}

void RouterLink::reportDestinationNames(const std::map<int, std::string>& names) {
    if (isUp() && !names.empty()) {
        events_.reportedDestinationNames(device_, names);
    }
}

void RouterLink::reportLocks(const std::map<int, std::string>& locks) {
    if (isUp() && !locks.empty()) {
        tell(locks);
    }
}

void RouterLink::tell(const std::map<int, std::string>& locks) {
    // An empty holder means unlocked, so it leaves toldLocks_; any other holder replaces the one
    // there.
    for (const auto& [destination, holder] : locks) {
        if (holder.empty()) {
            toldLocks_.erase(destination);
        } else {
            toldLocks_[destination] = holder;
        }
    }
    events_.reportedLocks(device_, locks);
}

void RouterLink::awaitState(const std::string& what) {
    // Setting a new expiry cancels any wait still pending, so only the latest awaitState can fire.
    stateTimer_.expires_after(timings_.state);
    stateTimer_.async_wait([this, what](boost::system::error_code cancelled) {
        // A cancelled wait gets an error code; the isUp check covers a state that arrived without
        // a cancel.
        if (!cancelled && !isUp()) {
            drop("the router sent no " + what + " within " +
                 std::to_string(timings_.state.count()) + " ms");
        }
    });
}

// Each byte becomes two uppercase hex digits, high half first, with a space between bytes; bytes
// {0x10, 0x02} give "10 02", and 40 bytes with most 32 give 32 pairs then " ... (40 bytes)".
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

} // namespace zarn::host
