// The studio's router links on Boost.Asio: one RouterLink a linked device, all on one
// io_context. A scenario run alone lets them work only while it waits for them (pump);
// zarn-host serve lends its studio thread's io_context, which runs them all the time.
#pragma once

#include "routers/links/link_connection.h"
#include "routers/links/router_link.h"
#include "studio/router_link_interface.h"
#include "text/error.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <list>
#include <map>
#include <memory>

namespace zarn::host {

class LinkLoop : public RouterLinks {
public:
    // Links with an io_context of their own, run only by pump().
    LinkLoop(RouterLinkEvents& events, const LinkTimings& timings = {});
    // Links on `io`, which the caller runs (and must not run in pump() from another thread).
    LinkLoop(boost::asio::io_context& io, RouterLinkEvents& events,
             const LinkTimings& timings = {});
    ~LinkLoop() override;

    Error link(int device, const RouterLinkSpec& spec) override;
    bool linked(int device) const override { return links_.count(device) != 0; }
    LinkStatus status(int device) const override;
    std::string describe(int device) const override;
    Error take(int device, int destination, int source) override;
    Error takeAll(int device, const std::vector<std::pair<int, int>>& takes) override;
    Error lock(int device, int destination, LockChange change) override;
    void after(std::chrono::milliseconds wait, std::function<void()> then) override;
    bool pump(std::chrono::milliseconds timeout, const std::function<bool()>& done) override;
    void stop() override;

private:
    std::unique_ptr<boost::asio::io_context> own_;
    boost::asio::io_context& io_;
    RouterLinkEvents& events_;
    LinkTimings timings_;
    std::map<int, std::unique_ptr<RouterLink>> links_;
    // What waits to run (after()), until it has run or the links stop.
    std::list<std::shared_ptr<boost::asio::steady_timer>> timers_;
    bool stopped_ = false;
};

} // namespace zarn::host
