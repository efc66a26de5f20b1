// The call into a module that is under way, written where the parent of a test's child
// process can read it after the child crashed, hung or exited: which message kind, and
// what it carried. Also what the module did that only the process can see: a process it
// made (fork), a call into the host from a thread of its own. Plain bytes and lock-free
// atomics, so that it can live in memory shared between the two processes.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstring>

namespace zarn::host {

struct InFlight {
    // The message kind of the call under way (0 to 7 and beyond), or one of these.
    static constexpr int factory = -1;
    static constexpr int destructor = -2;
    static constexpr int none = -3;
    static constexpr int loading = -4;
    static constexpr int unloading = -5;

    int kind = none;
    int depth = 0; // calls under way, one inside the other
    char what[240] = {};

    // Processes the module made (fork), and where the first one was made.
    std::atomic<int> forks{0};
    char forkedIn[300] = {};
    // Calls into the host from another thread than the one the host called on, and the
    // first of them.
    std::atomic<int> foreignCalls{0};
    char foreignCall[300] = {};
    // Exceptions that escaped a handler of the component's (its base caught them and said
    // so on the debug output), and the line of the first.
    std::atomic<int> escaped{0};
    char escapedLine[300] = {};

    InFlight() = default;
    InFlight(const InFlight& other) { copyCall(other); }
    InFlight& operator=(const InFlight& other) {
        copyCall(other);
        return *this;
    }

    // A call begins; gives what was under way before, to be put back when it ends.
    InFlight enter(int callKind, const char* description) {
        InFlight before;
        before.copyCall(*this);
        kind = callKind;
        ++depth;
        std::snprintf(what, sizeof what, "%s", description);
        return before;
    }
    void leave(const InFlight& before) { copyCall(before); }

    // "kind 1 (a revertive of device 2, destination 33)", "the factory", ...
    void describe(char* out, std::size_t room) const {
        if (kind == factory) {
            std::snprintf(out, room, "in the factory (%s)", what);
        } else if (kind == destructor) {
            std::snprintf(out, room, "in the destructor");
        } else if (kind == loading) {
            std::snprintf(out, room, "while loading the module (its constructors ran)");
        } else if (kind == unloading) {
            std::snprintf(out, room, "while unloading the module (its destructors ran)");
        } else if (kind == none) {
            std::snprintf(out, room, "outside any call into the module");
        } else {
            std::snprintf(out, room, "in callback, kind %d (%s)", kind, what);
        }
    }

private:
    // The call under way only: what the module did stays as it was.
    void copyCall(const InFlight& other) {
        kind = other.kind;
        depth = other.depth;
        std::memcpy(what, other.what, sizeof what);
    }
};

static_assert(std::atomic<int>::is_always_lock_free, "InFlight lives in shared memory");

} // namespace zarn::host
