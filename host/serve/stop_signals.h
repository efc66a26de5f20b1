// How zarn-host serve (and router-sim) stop on SIGINT and SIGTERM. The signals are blocked
// in every thread and taken by one of their own, so that a component cannot keep the
// server from stopping by ignoring them or by changing their handlers: the first one
// stops cleanly (the call given), and a second one, or a grace of graceSeconds after the
// first without the stop having ended, ends the process at once with status 1 and a line
// saying so. POSIX; elsewhere Ctrl-C ends the process as it always does.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

namespace zarn::host {

class StopSignals {
public:
    static constexpr int graceSeconds = 10;

    // Blocks the signals in this thread (and so in every thread it starts from now on)
    // and waits for them; `stop` runs on the first, on the waiting thread. `errors` takes
    // the line of a stop that was cut short.
    StopSignals(std::function<void()> stop, std::ostream& errors);
    // The stop has ended: nothing is cut short any more.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct Waiter;
    std::unique_ptr<Waiter> waiter_;
};

// Makes a write past the most a file may grow to (RLIMIT_FSIZE) fail with EFBIG, as a full
// disk fails one, rather than end the process with SIGXFSZ: the state file then says it
// cannot be written, and the studio goes on holding its changes. POSIX; nothing elsewhere.
void ignoreFileSizeSignal();

} // namespace zarn::host
