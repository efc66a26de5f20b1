/*
 * Owns one RouterLink a device, a VideohubLink or a Swp08Link by spec.protocol, and passes take,
 * takeAll, lock, status and describe to the device's link, or gives an error or empty value when
 * it has none. The links and the timers of after all share one io_context, either owned here and
 * run only inside pump, or lent by the caller. stop cancels the timers, stops every link, runs
 * what is ready on an owned context, then destroys the links.
 */
#include "routers/links/link_loop.h"

#include "routers/links/swp08_link.h"
#include "routers/links/videohub_link.h"

#include <algorithm>
#include <thread>

namespace zarn::host {

namespace {

Error noLink(int device) {
    return Error("router " + std::to_string(device) + " has no link");
}

} // namespace

LinkLoop::LinkLoop(RouterLinkEvents& events, const LinkTimings& timings)
    : own_(std::make_unique<boost::asio::io_context>()), io_(*own_), events_(events),
      timings_(timings) {}

LinkLoop::LinkLoop(boost::asio::io_context& io, RouterLinkEvents& events,
                   const LinkTimings& timings)
    : io_(io), events_(events), timings_(timings) {}

LinkLoop::~LinkLoop() {
    stop();
}

// A protocol other than the two, or a device already linked, is refused before any link is made.
Error LinkLoop::link(int device, const RouterLinkSpec& spec) {
    if (spec.protocol != "videohub" && spec.protocol != "swp08") {
        return Error("\"" + spec.protocol + "\" is neither videohub nor swp08");
    }
    if (linked(device)) {
        return Error("router " + std::to_string(device) + " is linked already, to " +
                     describe(device));
    }
    std::unique_ptr<RouterLink> made;
    if (spec.protocol == "videohub") {
        made = std::make_unique<VideohubLink>(io_, device, spec, events_, timings_);
    } else {
        made = std::make_unique<Swp08Link>(io_, device, spec, events_, timings_);
    }
    // The reference is taken before the move empties made; start runs with the link already in
    // links_.
    RouterLink& link = *made;
    links_[device] = std::move(made);
    link.start();
    return {};
}

LinkStatus LinkLoop::status(int device) const {
    const auto found = links_.find(device);
    return found != links_.end() ? found->second->status() : LinkStatus{};
}

std::string LinkLoop::describe(int device) const {
    const auto found = links_.find(device);
    return found != links_.end() ? found->second->spec().describe() : "";
}

Error LinkLoop::take(int device, int destination, int source) {
    const auto found = links_.find(device);
    return found != links_.end() ? found->second->take(destination, source) : noLink(device);
}

Error LinkLoop::takeAll(int device, const std::vector<std::pair<int, int>>& takes) {
    const auto found = links_.find(device);
    return found != links_.end() ? found->second->takeAll(takes) : noLink(device);
}

Error LinkLoop::lock(int device, int destination, LockChange change) {
    const auto found = links_.find(device);
    return found != links_.end() ? found->second->lock(destination, change) : noLink(device);
}

void LinkLoop::after(std::chrono::milliseconds wait, std::function<void()> then) {
    if (stopped_) {
        return;
    }
    auto timer = std::make_shared<boost::asio::steady_timer>(io_, wait);
    // A list iterator stays valid while other timers are added or erased, so the handler erases
    // only its own entry; the shared_ptr in the list keeps the timer alive until then.
    const auto at = timers_.insert(timers_.end(), timer);
    timer->async_wait([this, at, then = std::move(then)](boost::system::error_code cancelled) {
        if (cancelled) {
            return; // stopped: the list, and perhaps the links, are gone
        }
        // Erased before then runs, so then may call after again without touching its own entry.
        timers_.erase(at);
        then();
    });
}

// True once done() holds, false when the timeout passes first; done is tested before any work, so
// a condition already true returns at once.
bool LinkLoop::pump(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        if (io_.stopped()) {
            // run_one_for leaves the context stopped once it runs out of work; without restart no
            // later handler would run.
            io_.restart();
        }
        // A handler at a time, so that done() is looked at after every bit of work.
        if (io_.run_one_for(deadline - now) == 0 && io_.stopped()) {
            // Nothing to do at all: no link is waiting for anything.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                deadline - now, std::chrono::milliseconds(10)));
        }
    }
    return true;
}

void LinkLoop::stop() {
    stopped_ = true;
    for (const auto& timer : timers_) {
        timer->cancel();
    }
    timers_.clear();
    for (auto& [device, link] : links_) {
        link->stop();
    }
    // What the links had waiting is handled while they still exist, so that nothing of
    // theirs runs after them; then they go.
    if (own_ != nullptr) {
        // restart then poll runs only handlers already ready, such as those just cancelled,
        // without waiting for more; a lent context is left to its caller.
        own_->restart();
        own_->poll();
    }
    // The links go last, after their waiting handlers have run.
    links_.clear();
}

} // namespace zarn::host
