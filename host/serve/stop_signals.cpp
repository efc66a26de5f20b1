/*
 * Takes SIGINT and SIGTERM on a thread of their own. The Waiter blocks them, with SIGUSR1, in the
 * constructing thread, so every thread started from it afterwards inherits the mask, and then
 * starts a thread that waits for them with sigwait. The first stop signal runs the stop call on
 * that thread. The thread then waits up to graceSeconds for another signal, and a second signal or
 * the grace running out ends the process with _Exit(1). The destructor sets ended and wakes the
 * thread with SIGUSR1 so that it returns and can be joined. On Windows the waiter does nothing.
 */
#include "serve/stop_signals.h"

#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32)
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <thread>
#endif

namespace zarn::host {

#if !defined(_WIN32)

struct StopSignals::Waiter {
    Waiter(std::function<void()> stopWith, std::ostream& errorsTo)
        : stop(std::move(stopWith)), errors(errorsTo) {
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGUSR1); // the waiter's own wake-up, when the stop has ended
        // The mask is set before the thread starts so the waiter inherits it; a blocked signal
        // stays pending until sigwait takes it.
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        thread = std::thread([this] { wait(); });
    }
    ~Waiter() {
        // ended is set before the wake-up, so whatever signal the waiter takes next makes it
        // return rather than stop or exit.
        ended = true;
        pthread_kill(thread.native_handle(), SIGUSR1);
        thread.join();
    }

    void wait() {
        int signal = 0;
        // A SIGUSR1 taken before any stop signal is passed over; SIGINT or SIGTERM leaves the
        // loop, and so does a failing sigwait, which also runs the stop.
        while (sigwait(&signals, &signal) == 0) {
            if (ended) {
                return;
            }
            if (signal != SIGUSR1) {
                break;
            }
        }
        stop();
        // The stop runs on the other threads now; a second signal or the grace cuts it.
        timespec grace{graceSeconds, 0};
        siginfo_t info{};
        for (;;) {
            const int second = sigtimedwait(&signals, &info, &grace);
            if (ended) {
                return;
            }
            // A SIGUSR1 or an interrupted wait starts the timed wait again with the full grace; a
            // timeout returns -1 with a different errno and falls through to the grace line.
            if (second == SIGUSR1 || (second < 0 && errno == EINTR)) {
                continue;
            }
            errors << (second > 0 ? "zarn-host: a second signal: stopped at once, before every "
                                    "component was destroyed"
                                  : "zarn-host: the stop did not end within " +
                                        std::to_string(graceSeconds) +
                                        " s: stopped at once, before every component was "
                                        "destroyed")
                   << std::endl;
            // _Exit flushes nothing and runs no handlers, so every C stream is flushed here first.
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }

    std::function<void()> stop;
    std::ostream& errors;
    sigset_t signals;
    std::atomic<bool> ended{false};
    std::thread thread;
};

#else

struct StopSignals::Waiter {
    Waiter(std::function<void()>, std::ostream&) {}
};

#endif

StopSignals::StopSignals(std::function<void()> stop, std::ostream& errors)
    : waiter_(std::make_unique<Waiter>(std::move(stop), errors)) {}

StopSignals::~StopSignals() = default;

void ignoreFileSizeSignal() {
#if !defined(_WIN32)
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace zarn::host
