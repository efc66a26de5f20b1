#include "check/test_process.h"

#include "check/test_channel.h"
#include "module/process_tree.h"

#include <zarn_script_helper/debug_output.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <random>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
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

// The signals a module could send zarn-host check to end it, and what came while a test
// ran: the signal and who sent it.
constexpr int watchedSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
std::atomic<int> signalCame{0};
std::atomic<pid_t> signalSender{0};

void signalled(int signal, siginfo_t* info, void*) {
    signalSender = info != nullptr ? info->si_pid : 0;
    signalCame = signal;
}

// While a test's process runs: a signal to zarn-host check is held until it is seen whether
// the module sent it (from the test's process, or a process below it), which fails the
// test and no more; one from anyone else ends check as it would have.
class RunningTest {
public:
    explicit RunningTest(pid_t pid) : pid_(pid) {
        signalCame = 0;
        struct sigaction action {};
        action.sa_sigaction = &signalled;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(watchedSignals); ++i) {
            sigaction(watchedSignals[i], &action, &before_[i]);
        }
    }
    ~RunningTest() {
        signalledBy();
        for (std::size_t i = 0; i < std::size(watchedSignals); ++i) {
            sigaction(watchedSignals[i], &before_[i], nullptr);
        }
    }
    RunningTest(const RunningTest&) = delete;
    RunningTest& operator=(const RunningTest&) = delete;

    // The signal the module sent, 0 for none. A signal anyone else sent ends check here.
    int signalledBy() const {
        const int signal = signalCame.load();
        if (signal == 0) {
            return 0;
        }
        const pid_t sender = signalSender.load();
        const bool module =
            sender > 0 && (sender == pid_ || getpgid(sender) == pid_ || isBelowCheck(sender));
        if (!module) {
            kill(-pid_, SIGKILL);
            for (std::size_t i = 0; i < std::size(watchedSignals); ++i) {
                if (watchedSignals[i] == signal) {
                    sigaction(signal, &before_[i], nullptr);
                }
            }
            raise(signal);
        }
        return signal;
    }

private:
    // A process that zarn-host check took over (a module's, escaped from its group).
    static bool isBelowCheck(pid_t sender) {
        for (const int child : childProcesses()) {
            if (child == sender) {
                return true;
            }
        }
        return false;
    }
    pid_t pid_;
    struct sigaction before_[std::size(watchedSignals)];
};

// The child: its own process group, ended with its parent; takes over the orphans below
// it; loads the module; says "ready"; takes the report's socket and number; runs the test,
// ends what the module left running, reports and leaves (test_channel.h).
[[noreturn]] void child(const CheckTest& test, const TestSetup& setup, InFlight& inFlight,
                        int control, int output) {
    setpgid(0, 0); // its own process group, which the parent ends with the test
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL); // a check that is gone leaves no test running
#endif
    takeOverOrphans();
    fcntl(control, F_SETFD, FD_CLOEXEC);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    close(output);
    zarn_debug_capture(&noteDebugLine, &inFlight);
    forkNotes = &inFlight;
    pthread_atfork(&beforeFork, nullptr, &inForkedProcess);

    const ProcessState untouched = ProcessState::now();
    const auto start = std::chrono::steady_clock::now();
    const InFlight before = inFlight.enter(InFlight::loading, setup.modulePath.c_str());
    TestResult outcome;
    {
        // Never unloaded: the process ends without running the module's static destructors
        // (loading.reloads, which unloads it whole, is where they run).
        auto* loaded = new ComponentModule(setup.modulePath);
        inFlight.leave(before);
        const double loading = millisecondsSince(start);
        int report = -1;
        std::optional<std::string> number;
        if (sendPacket(control, readyPacket)) {
            number = receivePacket(control, &report);
        }
        if (!number || report < 0) {
            _exit(3); // no report can be made: the parent says so
        }
        static const ComponentModule unloaded("(unloaded for the test)", nullptr);
        if (test.unloads && loaded->loaded()) {
            // The test loads it itself; its destructors at unload run now.
            const InFlight held = inFlight.enter(InFlight::unloading, "");
            delete loaded;
            loaded = nullptr;
            inFlight.leave(held);
        }
        const ComponentModule& module = loaded != nullptr ? *loaded : unloaded;
        if (loaded != nullptr && !module.loaded()) {
            outcome = {TestResult::Kind::Fail, "the module does not load: " + module.error().what(),
                       0, ""};
        } else {
            CheckContext context{module,   setup.modulePath, setup.seed,       loading,
                                 inFlight, setup.scenario,   setup.components, untouched};
            outcome = runOn(test, context);
        }
        std::fflush(nullptr); // what the module wrote through stdio
        // What the module left running ends with its test (calls.no_processes judges them).
        endChildProcesses();
        std::uint64_t value = 0;
        std::sscanf(number->c_str(), "%16" SCNx64, &value);
        sendPacket(report, reportPacket(value, outcome.kind, outcome.reason));
        close(report);
    }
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

std::uint64_t madeUpNumber() {
    std::random_device random;
    return (static_cast<std::uint64_t>(random()) << 32) ^ random();
}

// What the parent heard from a test's process.
struct Heard {
    bool ready = false;
    std::uint64_t number = 0;
    int report = -1; // the parent's end of the report's socket, once handed over
    std::optional<TestResult> result;
    std::string wrong; // the first thing that was not what a test's process says
};

// One packet of the control: "ready" once, when the report's socket is handed over; any
// other is wrong.
void heardOnControl(Heard& heard, const std::string& packet, int control) {
    if (packet == readyPacket && !heard.ready) {
        heard.ready = true;
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            heard.wrong = "no socket for its report could be made";
            return;
        }
        heard.number = madeUpNumber();
        char text[24];
        std::snprintf(text, sizeof text, "%016" PRIx64, heard.number);
        sendPacket(control, text, ends[1]);
        close(ends[1]);
        heard.report = ends[0];
        return;
    }
    if (heard.wrong.empty()) {
        heard.wrong = std::string(heard.ready ? "after" : "before") +
                      " the module was loaded, something else than the host wrote to the "
                      "channel of the test's process: \"" +
                      shownBytes(packet) + "\"";
    }
}

void heardOnReport(Heard& heard, const std::string& packet) {
    if (heard.result) {
        if (heard.wrong.empty()) {
            heard.wrong = "a second report came: \"" + shownBytes(packet) + "\"";
        }
        return;
    }
    std::string why;
    heard.result = readReport(packet, heard.number, why);
    if (!heard.result && heard.wrong.empty()) {
        heard.wrong = why;
    }
}

TestResult runInChild(const CheckTest& test, const TestSetup& setup, int timeoutMilliseconds) {
    // The call under way, and what the module did, where the parent reads it at the end.
    void* shared =
        mmap(nullptr, sizeof(InFlight), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int controls[2];
    int outputs[2];
    if (shared == MAP_FAILED || socketpair(AF_UNIX, SOCK_SEQPACKET, 0, controls) != 0 ||
        pipe(outputs) != 0) {
        return {TestResult::Kind::Fail, "cannot start a child process", 0, ""};
    }
    InFlight* inFlight = new (shared) InFlight();
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(controls[0]);
        close(outputs[0]);
        child(test, setup, *inFlight, controls[1], outputs[1]);
    }
    setpgid(pid, pid); // as the child does, whichever comes first
    const RunningTest running(pid);
    close(controls[1]);
    close(outputs[1]);
    Heard heard;
    std::string output;
    std::size_t dropped = 0;
    bool timedOut = false;
    bool controlOpen = true;
    bool outputOpen = true;
    bool exited = false;
    int status = 0;
    // Until the child has ended and what it said is read, or the time is up: a process the
    // module left behind may hold a socket or the pipe open, and is not waited for.
    while (!exited || (heard.report >= 0 && !heard.result && heard.wrong.empty())) {
        const double left = timeoutMilliseconds - millisecondsSince(start);
        if (left <= 0) {
            timedOut = !exited;
            break;
        }
        pollfd wait[3] = {{controls[0], static_cast<short>(controlOpen ? POLLIN : 0), 0},
                          {outputs[0], static_cast<short>(outputOpen ? POLLIN : 0), 0},
                          {heard.report, POLLIN, 0}};
        const int ready =
            poll(wait, heard.report >= 0 ? 3 : 2, std::min(static_cast<int>(left) + 1, 20));
        if (ready > 0 && wait[0].revents != 0) {
            if (const std::optional<std::string> packet = receivePacket(controls[0])) {
                heardOnControl(heard, *packet, controls[0]);
            } else {
                controlOpen = false;
            }
        }
        if (ready > 0 && outputOpen && wait[1].revents != 0) {
            outputOpen = readInto(outputs[0], output, maxCapturedOutput, dropped);
        }
        if (ready > 0 && heard.report >= 0 && wait[2].revents != 0) {
            if (const std::optional<std::string> packet = receivePacket(heard.report)) {
                heardOnReport(heard, *packet);
            } else {
                close(heard.report); // its end: nothing more comes
                heard.report = -2;
            }
        }
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
        }
        if (running.signalledBy() != 0) {
            break; // the module signalled zarn-host check: the test ends here
        }
    }
    if (!exited) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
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
    // Whatever else came on the control, to the last packet.
    fcntl(controls[0], F_SETFL, fcntl(controls[0], F_GETFL) | O_NONBLOCK);
    while (controlOpen) {
        const std::optional<std::string> packet = receivePacket(controls[0]);
        if (!packet) {
            break;
        }
        heardOnControl(heard, *packet, controls[0]);
    }
    kill(-pid, SIGKILL); // anything of its process group that is still there
    // And anything below it that left the group (a session of its own), which came here:
    // nothing a module started outlives its test.
    endChildProcesses();
    close(controls[0]);
    close(outputs[0]);
    if (heard.report >= 0) {
        close(heard.report);
    }
    TestResult result;
    result.milliseconds = millisecondsSince(start);
    result.output = output;
    if (dropped != 0) {
        result.output += "... (" + std::to_string(dropped) + " more bytes)";
    }
    const std::string where = inFlightText(*inFlight);
    munmap(shared, sizeof(InFlight));
    if (const int signal = running.signalledBy(); signal != 0) {
        result.kind = TestResult::Kind::Fail;
        result.reason = "the module signalled its host (" + signalName(signal) + ") " + where;
        return result;
    }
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
    if (!heard.wrong.empty()) {
        result.kind = TestResult::Kind::Fail;
        result.reason = heard.wrong;
        return result;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !heard.result) {
        result.kind = TestResult::Kind::Crash;
        result.reason = "the process exited with " +
                        std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                        (heard.result ? " " : " before it reported, ") + where;
        return result;
    }
    result.kind = heard.result->kind;
    result.reason = heard.result->reason;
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
        CheckContext context{
            *loadedHere, setup.modulePath, setup.seed,       setup.loadMilliseconds,
            inFlight,    setup.scenario,   setup.components, ProcessState::now()};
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
