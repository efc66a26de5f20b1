#include "module/process_guard.h"

#include "module/process_tree.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <streambuf>

#if !defined(_WIN32)
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <unistd.h>
#else
// The Windows cross compiler's C++ library has no threads: the watchdog is Windows's own.
#include <iostream>
#include <windows.h>
#endif

namespace zarn::host {

namespace {

ProcessGuard* installed = nullptr;
std::atomic<bool> done{false};
ProcessGuard::Report report;
// The call into a component under way, for the lines written when the process ends.
std::string underWay;
// Forks since last asked, and where the first of them was made (no process forks on
// Windows).
std::atomic<int> forks{0};
#if !defined(_WIN32)
std::string forkedIn;
std::mutex forkedInLock;
#endif

// The innermost call into a component under way and when it began, for the watchdog on
// a thread of its own: the count is odd while they are written, so that the watchdog
// takes them whole (it looks again when the count moved meanwhile).
struct CallClock {
    std::atomic<unsigned> serial{0};
    std::atomic<long long> since{0}; // steady nanoseconds; 0 while no call is under way
    char what[240] = {};
};
CallClock callClock;

// The count of ended child processes when last asked.
long endedChildren = 0;

long long steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void setCallClock(const std::string& what, long long since) {
    callClock.serial.fetch_add(1);
    std::snprintf(callClock.what, sizeof callClock.what, "%s", what.c_str());
    callClock.since.store(since);
    callClock.serial.fetch_add(1);
}

// What ends the process when a call does not return in time.
[[noreturn]] void callTookTooLong(const std::string& what) {
    if (report) {
        report(what + " did not return within " + std::to_string(ProcessGuard::maxCallSeconds) +
               " s; zarn-host ends here");
    }
    std::fflush(nullptr);
    std::_Exit(1);
}

// Once a tenth of a second: whether the call under way has run past maxCallSeconds.
void checkCallClock() {
    const unsigned before = callClock.serial.load();
    if ((before & 1) != 0 || done.load()) {
        return;
    }
    const long long since = callClock.since.load();
    char what[sizeof callClock.what];
    std::memcpy(what, callClock.what, sizeof what);
    if (callClock.serial.load() != before || since == 0) {
        return;
    }
    if (steadyNanoseconds() - since > ProcessGuard::maxCallSeconds * 1000000000LL) {
        what[sizeof what - 1] = '\0';
        callTookTooLong(what);
    }
}

void endedEarly() {
    if (installed == nullptr || done.load()) {
        return;
    }
    const std::string where =
        underWay.empty() ? std::string("outside any call into a component") : "by " + underWay;
    if (report) {
        report("the process was ended before the run's end, " + where +
               ": a component ends nothing but its own calls, so this run fails");
    }
    std::fflush(nullptr);
    std::_Exit(1);
}

#if !defined(_WIN32)

void beforeFork() {
    if (installed != nullptr && forks.fetch_add(1) == 0) {
        const std::lock_guard<std::mutex> lock(forkedInLock);
        forkedIn = underWay.empty() ? "outside any call into a component" : "in " + underWay;
    }
}

// The component's new process ends at once: nothing of it runs on.
void inForkedProcess() {
    if (installed != nullptr) {
        _exit(127);
    }
}

// An output stream onto a file descriptor, which may be set after the stream is made.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(const int& fd) : fd_(fd) {}

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            const char byte = static_cast<char>(c);
            write(&byte, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        write(text, static_cast<std::size_t>(size));
        return size;
    }

private:
    void write(const char* text, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, text, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            text += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    const int& fd_;
};

#endif

} // namespace

#if !defined(_WIN32)

struct ProcessGuard::Streams {
    Streams() {
        std::fflush(nullptr);
        savedOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        savedErrors = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        int ends[2];
        if (savedOut < 0 || savedErrors < 0 || pipe(ends) != 0) {
            return;
        }
        for (const int end : ends) {
            fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
            fcntl(end, F_SETFD, FD_CLOEXEC);
        }
#if defined(F_SETPIPE_SZ)
        fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
#endif
        dup2(ends[1], STDOUT_FILENO);
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
        stray = ends[0];
    }
    ~Streams() {
        std::fflush(nullptr);
        if (savedOut >= 0) {
            dup2(savedOut, STDOUT_FILENO);
            close(savedOut);
        }
        if (savedErrors >= 0) {
            dup2(savedErrors, STDERR_FILENO);
            close(savedErrors);
        }
        if (stray >= 0) {
            close(stray);
        }
    }

    int savedOut = -1;
    int savedErrors = -1;
    int stray = -1; // the reading end of what fd 1 and 2 now write to
    DescriptorBuffer outBuffer{savedOut};
    DescriptorBuffer errorBuffer{savedErrors};
    std::ostream outStream{&outBuffer};
    std::ostream errorStream{&errorBuffer};
};

#else

struct ProcessGuard::Streams {};

#endif

#if !defined(_WIN32)

// The thread that watches the call clock, until the guard goes. It takes no signal: those
// are for the threads that wait for them (serve's stop), whatever a component does to
// their dispositions.
struct ProcessGuard::Watchdog {
    Watchdog() {
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        thread = std::thread([this] {
            std::unique_lock<std::mutex> waiting(lock);
            while (
                !ended.wait_for(waiting, std::chrono::milliseconds(100), [this] { return stop; })) {
                checkCallClock();
            }
        });
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> held(lock);
            stop = true;
        }
        ended.notify_one();
        thread.join();
    }
    std::mutex lock;
    std::condition_variable ended;
    bool stop = false;
    std::thread thread;
};

#else

struct ProcessGuard::Watchdog {
    Watchdog()
        : stop(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          thread(stop != nullptr ? CreateThread(nullptr, 0, &watch, this, 0, nullptr) : nullptr) {}
    ~Watchdog() {
        if (thread != nullptr) {
            SetEvent(stop);
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        if (stop != nullptr) {
            CloseHandle(stop);
        }
    }
    static DWORD WINAPI watch(void* self) {
        while (WaitForSingleObject(static_cast<Watchdog*>(self)->stop, 100) == WAIT_TIMEOUT) {
            checkCallClock();
        }
        return 0;
    }
    HANDLE stop;
    HANDLE thread;
};

#endif

ProcessGuard::ProcessGuard()
    : streams_(std::make_unique<Streams>()), watchdog_(std::make_unique<Watchdog>()) {
    installed = this;
    takeOverOrphans();
    endedChildren = endedChildrenCount();
    done = false;
    static const bool handlers = [] {
        std::atexit(&endedEarly);
#if !defined(_WIN32)
        std::at_quick_exit(&endedEarly);
        pthread_atfork(&beforeFork, nullptr, &inForkedProcess);
#endif
        return true;
    }();
    (void)handlers;
}

ProcessGuard::~ProcessGuard() {
    watchdog_.reset();
    done = true;
    installed = nullptr;
    report = nullptr;
}

std::ostream& ProcessGuard::out() {
#if !defined(_WIN32)
    return streams_->outStream;
#else
    return std::cout;
#endif
}

std::ostream& ProcessGuard::errors() {
#if !defined(_WIN32)
    return streams_->errorStream;
#else
    return std::cerr;
#endif
}

void ProcessGuard::reportWith(Report reportLine) {
    report = std::move(reportLine);
}

ProcessGuard::Call::Call(const std::string& what)
    : before_(underWay), beforeSince_(callClock.since.load()) {
    underWay = what;
    setCallClock(what, steadyNanoseconds());
}

ProcessGuard::Call::~Call() {
    underWay = before_;
    setCallClock(before_, beforeSince_);
}

void ProcessGuard::finished() {
    done = true;
}

std::string ProcessGuard::takeStrayOutput() {
    std::string taken;
#if !defined(_WIN32)
    if (streams_->stray < 0) {
        return taken;
    }
    std::fflush(stdout); // what a component left in the C library's buffers
    std::fflush(stderr);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(streams_->stray, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        if (taken.size() < 64 * 1024) {
            taken.append(buffer, static_cast<std::size_t>(n));
        }
    }
#endif
    return taken;
}

std::string ProcessGuard::takeForks() {
    std::string text;
    const int made = forks.exchange(0);
    if (made != 0) {
#if !defined(_WIN32)
        const std::lock_guard<std::mutex> lock(forkedInLock);
        text = std::to_string(made) + (made == 1 ? " process" : " processes") + ", the first " +
               forkedIn;
#else
        text = std::to_string(made) + " processes";
#endif
    }
    // Started any other way: still running (ended now), or ended already. (A fork's
    // process, which ended at once, is one of them: the fork says it.)
    const std::vector<int> running = childProcesses();
    if (!running.empty() && made == 0) {
        text = "processes of its own (" + describeProcesses(running) + "), ended now";
    }
    endChildProcesses();
    const long ended = endedChildrenCount();
    if (text.empty() && ended != endedChildren) {
        text = "a process that has ended already (posix_spawn, vfork or system, say)";
    }
    endedChildren = endedChildrenCount();
    return text;
}

namespace {

// What ends the process when a load takes too long.
[[noreturn]] void loadTookTooLong(const std::string& what) {
    if (report) {
        report("loading " + what + " did not end within " +
               std::to_string(ProcessGuard::maxLoadSeconds) + " s; zarn-host ends here");
    }
    std::fflush(nullptr);
    std::_Exit(2);
}

#if defined(_WIN32)
struct LoadWatch {
    HANDLE ended;
    const std::string* what;
};

DWORD WINAPI watchLoad(void* parameter) {
    const LoadWatch& watch = *static_cast<const LoadWatch*>(parameter);
    if (WaitForSingleObject(watch.ended, ProcessGuard::maxLoadSeconds * 1000) == WAIT_TIMEOUT) {
        loadTookTooLong(*watch.what);
    }
    return 0;
}
#endif

} // namespace

void ProcessGuard::loadWithin(const std::string& what, const std::function<void()>& load) {
#if defined(_WIN32)
    LoadWatch watch{CreateEventA(nullptr, TRUE, FALSE, nullptr), &what};
    HANDLE watchdog =
        watch.ended != nullptr ? CreateThread(nullptr, 0, &watchLoad, &watch, 0, nullptr) : nullptr;
    load();
    if (watchdog != nullptr) {
        SetEvent(watch.ended);
        WaitForSingleObject(watchdog, INFINITE);
        CloseHandle(watchdog);
    }
    if (watch.ended != nullptr) {
        CloseHandle(watch.ended);
    }
#else
    std::mutex lock;
    std::condition_variable ended;
    bool loaded = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> waiting(lock);
        if (!ended.wait_for(waiting, std::chrono::seconds(maxLoadSeconds),
                            [&] { return loaded; })) {
            loadTookTooLong(what);
        }
    });
    load();
    {
        const std::lock_guard<std::mutex> held(lock);
        loaded = true;
    }
    ended.notify_one();
    watchdog.join();
#endif
}

ProcessGuard* ProcessGuard::current() {
    return installed;
}

} // namespace zarn::host
