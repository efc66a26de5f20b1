// How long a listening socket waits before accepting again while accepting fails: when
// the system has no descriptor left, say, accepting again at once fails again at once,
// for ever, and takes a core with it. The wait starts at `first`, doubles with each
// failure up to `last`, and starts over once accepting works.
//
// A value type with no socket of its own: each server keeps one beside its acceptor.
#pragma once

#include <chrono>

namespace zarn::host {

class AcceptBackoff {
public:
    static constexpr std::chrono::milliseconds first{50};
    static constexpr std::chrono::milliseconds last{1000};

    // Accepting failed: gives how long to wait before accepting again (first, then twice
    // the wait before, at most last).
    std::chrono::milliseconds failed();
    // Accepting worked: the next failure waits `first` again.
    void accepted() { wait_ = std::chrono::milliseconds(0); }
    // Whether the last accept failed: a server says so once, when this turns true.
    bool failing() const { return wait_.count() != 0; }

private:
    std::chrono::milliseconds wait_{0};
};

} // namespace zarn::host
