#include "module/process_guard.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <streambuf>

#if !defined(_WIN32)
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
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

ProcessGuard::ProcessGuard() : streams_(std::make_unique<Streams>()) {
    installed = this;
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

ProcessGuard::Call::Call(const std::string& what) : before_(underWay) {
    underWay = what;
}

ProcessGuard::Call::~Call() {
    underWay = before_;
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
    const int made = forks.exchange(0);
    if (made == 0) {
        return "";
    }
#if !defined(_WIN32)
    const std::lock_guard<std::mutex> lock(forkedInLock);
    return std::to_string(made) + (made == 1 ? " process" : " processes") + ", the first " +
           forkedIn;
#else
    return std::to_string(made) + " processes";
#endif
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
