// What a component may not change in the process that hosts it, taken before the module
// loads and again after its test: the working folder, the file mode mask, the resource
// limits, the environment, the signal dispositions, a pending alarm or interval timer, and
// the threads running. A component that changes any of them changes its host's process.
#pragma once

#include <string>
#include <vector>

namespace zarn::host {

struct ProcessState {
    std::string folder;
    unsigned mask = 0;
    std::vector<std::string> limits;      // "open files 1024/4096", by resource
    std::vector<std::string> environment; // sorted
    std::vector<std::string> signals;     // "SIGALRM: a handler", by signal
    std::string alarm;                    // "" for none pending
    int threads = 0;

    // The process as it is now.
    static ProcessState now();
};

// What differs from `before` to `after`, in words ("the working folder: /work -> /"), each
// after a "; "; "" when nothing does. Threads are left to `threadsStarted`.
std::string changesOf(const ProcessState& before, const ProcessState& after);
// How many more threads run after than before; 0 or fewer when none.
inline int threadsStarted(const ProcessState& before, const ProcessState& after) {
    return after.threads - before.threads;
}

} // namespace zarn::host
