// Router links whose state a test sets, with no router behind them: device 1 is linked,
// at the state the test gives, and every take and lock is refused as a link away would.
#pragma once

#include "studio/router_link_interface.h"

namespace zarn::host {

struct StandInLinks : RouterLinks {
    Error link(int, const RouterLinkSpec&) override { return {}; }
    bool linked(int device) const override { return device == 1; }
    LinkStatus status(int) const override { return state; }
    std::string describe(int) const override { return "videohub 127.0.0.1:9990"; }
    Error take(int, int, int) override { return Error("the link is away"); }
    Error takeAll(int, const std::vector<std::pair<int, int>>&) override {
        return Error("the link is away");
    }
    Error lock(int, int, LockChange) override { return Error("the link is away"); }
    void after(std::chrono::milliseconds, std::function<void()>) override {}
    bool pump(std::chrono::milliseconds, const std::function<bool()>&) override { return false; }
    void stop() override {}
    LinkStatus state{LinkStatus::State::Up, ""};
};

} // namespace zarn::host
