/*
 * Takes a snapshot of the process settings a component may not change, and words the differences
 * between two snapshots. now() reads the working folder, the file mode mask, a fixed set of
 * resource limits, the environment, the dispositions of signals 1 to 31, a pending real timer and
 * the running threads. changesOf() compares the single values directly and each list through
 * listChanges, then joins every change into one text. On Windows only the folder and the thread
 * count are read.
 */
#include "check/process_state.h"

#include "module/process_tree.h"

#include <algorithm>
#include <filesystem>

#if !defined(_WIN32)
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
// POSIX leaves environ undeclared by its headers, so it is declared here to walk the environment.
extern char** environ;
#endif

namespace zarn::host {

namespace {

#if !defined(_WIN32)

// RLIM_INFINITY reads "unlimited", any other limit its number, so a limit of 1024 soft and none
// hard reads "1024/unlimited".
std::string limitText(rlim_t value) {
    return value == RLIM_INFINITY ? std::string("unlimited") : std::to_string(value);
}

// The limits read and the names they are shown under; a resource getrlimit refuses is left out of
// the list, not shown as unknown.
const std::pair<int, const char*> limitNames[] = {
    {RLIMIT_NOFILE, "open files"}, {RLIMIT_CORE, "core size"}, {RLIMIT_STACK, "stack size"},
    {RLIMIT_AS, "address space"},  {RLIMIT_CPU, "CPU time"},   {RLIMIT_NPROC, "processes"},
    {RLIMIT_FSIZE, "file size"},   {RLIMIT_DATA, "data size"},
};

#endif

// A list's differences: what is only in `after`, and only in `before`.
std::string listChanges(const char* what, const std::vector<std::string>& before,
                        const std::vector<std::string>& after) {
    // An item of `after` not found in `before` is new, one of `before` not in `after` is gone, so
    // a changed value such as "open files 1024/4096" to "open files 256/4096" shows as both.
    std::vector<std::string> added;
    std::vector<std::string> gone;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(gone));
    if (added.empty() && gone.empty()) {
        return "";
    }
    // Each item is cut to 120 characters and ends with a comma; at least one item was added, so
    // pop_back drops exactly the last comma: "the environment: now X=1, no longer X=0".
    std::string text = std::string(what) + ":";
    for (const std::string& item : added) {
        text += " now " + item.substr(0, 120) + ",";
    }
    for (const std::string& item : gone) {
        text += " no longer " + item.substr(0, 120) + ",";
    }
    text.pop_back();
    return text;
}

} // namespace

ProcessState ProcessState::now() {
    ProcessState state;
    std::error_code unknown;
    // With an error_code, current_path gives an empty path instead of throwing, so an unreadable
    // folder reads "".
    state.folder = std::filesystem::current_path(unknown).string();
#if !defined(_WIN32)
    // The mask can only be read by setting it: 022 is set to get the old mask back, which is put
    // back at once.
    state.mask = umask(022);
    umask(state.mask);
    for (const auto& [resource, name] : limitNames) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0) {
            state.limits.push_back(std::string(name) + " " + limitText(limit.rlim_cur) + "/" +
                                   limitText(limit.rlim_max));
        }
    }
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        state.environment.emplace_back(*entry);
    }
    std::sort(state.environment.begin(), state.environment.end());
    // SIGKILL and SIGSTOP are skipped since their dispositions cannot change; sigaction with a
    // null new action only reads.
    for (int signal = 1; signal < 32; ++signal) {
        struct sigaction action {};
        if (signal == SIGKILL || signal == SIGSTOP || sigaction(signal, nullptr, &action) != 0) {
            continue;
        }
        // SA_SIGINFO or anything but SIG_DFL counts as handled; of those, SIG_IGN reads "ignored"
        // and the rest "a handler".
        const bool handled = (action.sa_flags & SA_SIGINFO) != 0 || action.sa_handler != SIG_DFL;
        state.signals.push_back(std::string(strsignal(signal)) + ": " +
                                (!handled                       ? "default"
                                 : action.sa_handler == SIG_IGN ? "ignored"
                                                                : "a handler"));
    }
    std::sort(state.signals.begin(), state.signals.end());
    itimerval timer{};
    // An it_value of zero means the timer is disarmed; only whole seconds are shown.
    if (getitimer(ITIMER_REAL, &timer) == 0 &&
        (timer.it_value.tv_sec != 0 || timer.it_value.tv_usec != 0)) {
        state.alarm = "an alarm in " + std::to_string(timer.it_value.tv_sec) + " s";
    }
#endif
    state.threads = runningThreads();
    return state;
}

// An alarm counts only when one is pending after and none was before, so one still pending, or one
// that ran out, is no change.
std::string changesOf(const ProcessState& before, const ProcessState& after) {
    std::vector<std::string> changes;
    if (before.folder != after.folder) {
        changes.push_back("the working folder: " + before.folder + " -> " + after.folder);
    }
    if (before.mask != after.mask) {
        changes.push_back("the file mode mask: " + std::to_string(before.mask) + " -> " +
                          std::to_string(after.mask));
    }
    for (const std::string& change :
         {listChanges("the resource limits", before.limits, after.limits),
          listChanges("the environment", before.environment, after.environment),
          listChanges("the signal dispositions", before.signals, after.signals)}) {
        if (!change.empty()) {
            changes.push_back(change);
        }
    }
    if (!after.alarm.empty() && before.alarm.empty()) {
        changes.push_back(after.alarm + " is pending");
    }
    std::string text;
    for (const std::string& change : changes) {
        // Changes are joined with "; ", e.g. "the working folder: /work -> /; the file mode mask:
        // 18 -> 63", the mask in decimal.
        text += (text.empty() ? "" : "; ") + change;
    }
    return text;
}

} // namespace zarn::host
