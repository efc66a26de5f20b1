/*
 * Reads this process's children, threads and reaped-child totals from /proc and getrusage on
 * Linux; elsewhere the functions other than describeProcesses give -1, false, 0 or nothing.
 * childProcesses underlies endChildProcesses, and it sees a module's orphans only after
 * takeOverOrphans has made this process their subreaper.
 */
#include "module/process_tree.h"

#include <filesystem>
#include <fstream>

#if defined(__linux__)
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zarn::host {

int runningThreads() {
#if defined(__linux__)
    std::error_code unknown;
    int threads = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task", unknown)) {
        ++threads;
    }
    // A failure to list /proc/self/task gives -1, not a partial count.
    return unknown ? -1 : threads;
#else
    return -1;
#endif
}

bool takeOverOrphans() {
#if defined(__linux__)
    return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
#else
    return false;
#endif
}

std::vector<int> childProcesses() {
    std::vector<int> pids;
#if defined(__linux__)
    std::error_code ignored;
    // Each thread has its own children file for the processes it started, so every thread's file
    // is read and merged.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::ifstream children(task.path() / "children");
        for (int pid = 0; children >> pid;) {
            pids.push_back(pid);
        }
    }
#endif
    return pids;
}

std::string describeProcesses(const std::vector<int>& pids) {
    std::string text;
    for (const int pid : pids) {
        std::string name;
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::getline(comm, name);
        text += (text.empty() ? "pid " : ", pid ") + std::to_string(pid) +
                (name.empty() ? "" : " (" + name + ")");
    }
    return text;
}

std::vector<int> endChildProcesses(int spared) {
    std::vector<int> ended;
#if defined(__linux__)
    // A process ended may leave children of its own, which come here: a few rounds.
    for (int round = 0; round < 64; ++round) {
        bool any = false;
        for (const int pid : childProcesses()) {
            if (pid == spared) {
                continue;
            }
            any = true;
            kill(pid, SIGKILL);
            // Waiting reaps the killed process so it leaves the next round's list; its own
            // children then come here as orphans.
            waitpid(pid, nullptr, 0);
            ended.push_back(pid);
        }
        if (!any) {
            break;
        }
    }
#else
    (void)spared;
#endif
    return ended;
}

long endedChildrenCount() {
#if defined(__linux__)
    rusage used{};
    // The minor and major page faults of all waited-for children added up; 0 when the call fails.
    return getrusage(RUSAGE_CHILDREN, &used) == 0 ? used.ru_minflt + used.ru_majflt : 0;
#else
    return 0;
#endif
}

bool anyChildEnded() {
#if defined(__linux__)
    rusage used{};
    // ru_maxrss of children stays 0 until some child has been waited for.
    return getrusage(RUSAGE_CHILDREN, &used) == 0 && used.ru_maxrss > 0;
#else
    return false;
#endif
}

} // namespace zarn::host
