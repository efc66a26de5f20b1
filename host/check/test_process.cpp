#include "check/test_process.h"

#include <zarn_script_helper/debug_output.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zarn::host {

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

TestResult runOn(const CheckTest& test, CheckContext& context) {
    TestResult result;
    try {
        const TestOutcome outcome = test.run(context);
        result.kind = outcome.kind == TestOutcome::Kind::Pass   ? TestResult::Kind::Pass
                      : outcome.kind == TestOutcome::Kind::Skip ? TestResult::Kind::Skip
                                                                : TestResult::Kind::Fail;
        result.reason = outcome.reason;
    } catch (const std::exception& error) {
        result.kind = TestResult::Kind::Fail;
        result.reason = std::string("the test stopped with an exception: ") + error.what();
    }
    return result;
}

#if !defined(_WIN32)

// The component's debug lines are its own business, but for one that says an exception
// escaped one of its handlers.
void noteDebugLine(void* context, const char* line) {
    auto* notes = static_cast<InFlight*>(context);
    if (line != nullptr &&
        std::strncmp(line, ZARN_ESCAPED_EXCEPTION, std::strlen(ZARN_ESCAPED_EXCEPTION)) == 0 &&
        notes->escaped.fetch_add(1) == 0) {
        std::snprintf(notes->escapedLine, sizeof notes->escapedLine, "%s", line);
    }
}

std::string inFlightText(const InFlight& inFlight) {
    char text[400];
    inFlight.describe(text, sizeof text);
    return text;
}

std::string signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGKILL:
        return "SIGKILL";
    default:
        return "signal " + std::to_string(signal);
    }
}

// The child's notes, for the handlers of a fork the module makes.
InFlight* forkNotes = nullptr;

void beforeFork() {
    if (forkNotes != nullptr && forkNotes->forks.fetch_add(1) == 0) {
        forkNotes->describe(forkNotes->forkedIn, sizeof forkNotes->forkedIn);
    }
}

// The module's new process ends at once: nothing of it runs on, nothing is left behind.
void inForkedProcess() {
    _exit(127);
}

void writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

// The child loads the module, runs the test, writes "<kind> <reason>\n" and leaves.
[[noreturn]] void child(const CheckTest& test, const TestSetup& setup, InFlight& inFlight,
                        int result, int output) {
    setpgid(0, 0); // its own process group, which the parent ends with the test
    fcntl(result, F_SETFD, FD_CLOEXEC);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    close(output);
    zarn_debug_capture(&noteDebugLine, &inFlight);
    forkNotes = &inFlight;
    pthread_atfork(&beforeFork, nullptr, &inForkedProcess);

    const auto start = std::chrono::steady_clock::now();
    const InFlight before = inFlight.enter(InFlight::loading, setup.modulePath.c_str());
    TestResult outcome;
    {
        const ComponentModule module(setup.modulePath);
        inFlight.leave(before);
        const double loading = millisecondsSince(start);
        if (!module.loaded()) {
            outcome = {TestResult::Kind::Fail, "the module does not load: " + module.error().what(),
                       0, ""};
        } else {
            CheckContext context{module,   setup.modulePath, setup.seed,      loading,
                                 inFlight, setup.scenario,   setup.components};
            outcome = runOn(test, context);
        }
    }
    std::fflush(nullptr); // what the module wrote through stdio
    std::string line = std::to_string(static_cast<int>(outcome.kind)) + " " + outcome.reason;
    for (char& c : line) {
        c = c == '\n' ? ' ' : c;
    }
    writeAll(result, line + "\n");
    close(result);
    _exit(0);
}

// Appends what `fd` has to `into`, up to the limit; gives false at its end.
bool readInto(int fd, std::string& into, std::size_t limit, std::size_t& dropped) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n <= 0) {
        return false;
    }
    const std::size_t room = limit > into.size() ? limit - into.size() : 0;
    const std::size_t kept = std::min(room, static_cast<std::size_t>(n));
    into.append(buffer, kept);
    dropped += static_cast<std::size_t>(n) - kept;
    return true;
}

TestResult runInChild(const CheckTest& test, const TestSetup& setup, int timeoutMilliseconds) {
    // The call under way, and what the module did, where the parent reads it at the end.
    void* shared =
        mmap(nullptr, sizeof(InFlight), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int results[2];
    int outputs[2];
    if (shared == MAP_FAILED || pipe(results) != 0 || pipe(outputs) != 0) {
        return {TestResult::Kind::Fail, "cannot start a child process", 0, ""};
    }
    InFlight* inFlight = new (shared) InFlight();
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(results[0]);
        close(outputs[0]);
        child(test, setup, *inFlight, results[1], outputs[1]);
    }
    setpgid(pid, pid); // as the child does, whichever comes first
    close(results[1]);
    close(outputs[1]);
    std::string said;
    std::string output;
    std::size_t dropped = 0;
    bool timedOut = false;
    bool resultOpen = true;
    bool outputOpen = true;
    // Until the result's line is whole: a process the module left behind may hold the
    // pipes open, and is not waited for.
    while (resultOpen && said.find('\n') == std::string::npos) {
        const double left = timeoutMilliseconds - millisecondsSince(start);
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait[2] = {{results[0], POLLIN, 0}, {outputs[0], POLLIN, 0}};
        const int ready = poll(wait, outputOpen ? 2 : 1, static_cast<int>(left) + 1);
        if (ready <= 0) {
            continue;
        }
        if (wait[0].revents != 0) {
            std::size_t none = 0;
            resultOpen = readInto(results[0], said, 4096, none);
        }
        if (outputOpen && wait[1].revents != 0) {
            outputOpen = readInto(outputs[0], output, maxCapturedOutput, dropped);
        }
    }
    if (timedOut) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // What is left of its writing, without waiting for anyone who still holds the pipe.
    fcntl(outputs[0], F_SETFL, fcntl(outputs[0], F_GETFL) | O_NONBLOCK);
    for (char buffer[4096]; outputOpen;) {
        const ssize_t n = read(outputs[0], buffer, sizeof buffer);
        if (n <= 0) {
            break; // its end, or nothing more for now
        }
        const std::size_t room =
            maxCapturedOutput > output.size() ? maxCapturedOutput - output.size() : 0;
        const std::size_t kept = std::min(room, static_cast<std::size_t>(n));
        output.append(buffer, kept);
        dropped += static_cast<std::size_t>(n) - kept;
    }
    kill(-pid, SIGKILL); // anything of its process group that is still there
    close(results[0]);
    close(outputs[0]);
    TestResult result;
    result.milliseconds = millisecondsSince(start);
    result.output = output;
    if (dropped != 0) {
        result.output += "... (" + std::to_string(dropped) + " more bytes)";
    }
    const std::string where = inFlightText(*inFlight);
    munmap(shared, sizeof(InFlight));
    if (timedOut) {
        result.kind = TestResult::Kind::Timeout;
        result.reason = "no end after " + std::to_string(timeoutMilliseconds) + " ms, " + where;
        return result;
    }
    if (WIFSIGNALED(status)) {
        result.kind = TestResult::Kind::Crash;
        result.reason = signalName(WTERMSIG(status)) + " " + where;
        return result;
    }
    const std::size_t blank = said.find(' ');
    const std::size_t end = said.find('\n');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || blank == std::string::npos ||
        end == std::string::npos) {
        result.kind = TestResult::Kind::Crash;
        result.reason = "the process exited with " +
                        std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + " " + where;
        return result;
    }
    result.kind = static_cast<TestResult::Kind>(std::stoi(said.substr(0, blank)));
    result.reason = said.substr(blank + 1, end - blank - 1);
    return result;
}

#endif

} // namespace

TestResult runTest(const CheckTest& test, const TestSetup& setup, int timeoutMilliseconds,
                   bool inProcess, const ComponentModule* loadedHere) {
    TestResult result;
#if !defined(_WIN32)
    if (!inProcess) {
        result = runInChild(test, setup, timeoutMilliseconds);
    } else
#else
    (void)timeoutMilliseconds;
    (void)inProcess;
#endif
    {
        InFlight inFlight;
        const auto start = std::chrono::steady_clock::now();
        CheckContext context{*loadedHere, setup.modulePath, setup.seed,      setup.loadMilliseconds,
                             inFlight,    setup.scenario,   setup.components};
        result = runOn(test, context);
        result.milliseconds = millisecondsSince(start);
    }
    if (test.silent && !result.output.empty() && result.kind == TestResult::Kind::Pass) {
        result.kind = TestResult::Kind::Fail;
        result.reason = "it wrote to the standard output or error, which a component never "
                        "does (its one way out is the debug output)";
    }
    return result;
}

const char* resultName(TestResult::Kind kind) {
    switch (kind) {
    case TestResult::Kind::Pass:
        return "PASS";
    case TestResult::Kind::Fail:
        return "FAIL";
    case TestResult::Kind::Crash:
        return "CRASH";
    case TestResult::Kind::Timeout:
        return "TIMEOUT";
    case TestResult::Kind::Skip:
        return "SKIP";
    }
    return "FAIL";
}

} // namespace zarn::host
