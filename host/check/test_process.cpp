#include "check/test_process.h"

#include "module/process_tree.h"
#if !defined(_WIN32)
#include "check/relay_client.h"
#include "check/relay_server.h"
#include "check/test_channel.h"
#endif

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
#include <sched.h>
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

#if defined(__linux__)
// Writes `text` into the file at `path`; false when it cannot.
bool writeFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// The test's process in a user namespace of its own, its user and group the same as
// before: it keeps every right it had over its own files, and has none over zarn-host
// check's process, which is not dumpable, so nothing in it can open what check holds
// through /proc (its standard output, say). Where user namespaces cannot be made, the
// process goes on as it is.
void leaveCheckAlone() {
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if (unshare(CLONE_NEWUSER) != 0) {
        return;
    }
    writeFile("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1");
    writeFile("/proc/self/setgroups", "deny");
    writeFile("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1");
}
#endif

// The child: its own process group, ended with its parent, in a user namespace of its own;
// takes over the orphans below it; loads the module; says "ready"; takes the relay's channel and
// serves zarn-host check's requests on it to the end of the test (relay_server.h).
[[noreturn]] void child(const CheckTest& test, const TestSetup& setup, InFlight& inFlight,
                        int control, int output) {
    setpgid(0, 0); // its own process group, which the parent ends with the test
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL); // a check that is gone leaves no test running
    prctl(PR_SET_DUMPABLE, 1);        // its own, as any process's (check's is not)
    leaveCheckAlone();
#endif
    takeOverOrphans();
    fcntl(control, F_SETFD, FD_CLOEXEC);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    close(output);
    zarn_debug_capture(&noteDebugLine, &inFlight);
    forkNotes = &inFlight;
    pthread_atfork(&beforeFork, nullptr, &inForkedProcess);

    RelayStart start;
    start.notes = &inFlight;
    start.before = ProcessState::now();
    const auto began = std::chrono::steady_clock::now();
    const InFlight before = inFlight.enter(InFlight::loading, setup.modulePath.c_str());
    start.module = std::make_unique<ComponentModule>(setup.modulePath);
    inFlight.leave(before);
    start.loadMicroseconds = static_cast<long long>(millisecondsSince(began) * 1000);
    start.loaded = start.module->loaded();
    std::optional<std::string> handed;
    if (sendPacket(control, readyPacket)) {
        handed = receivePacket(control, &start.channel);
    }
    if (!handed || *handed != channelPacket || start.channel < 0) {
        _exit(3); // no channel: the parent says so
    }
    if (test.unloads && start.loaded) {
        // The test loads it itself; its destructors at unload run now.
        const InFlight held = inFlight.enter(InFlight::unloading, "");
        start.module.reset();
        inFlight.leave(held);
    }
    serveRelay(std::move(start));
}

TestResult runInChild(const CheckTest& test, const TestSetup& setup, int timeoutMilliseconds) {
    // The call under way, and what the module did, where both processes read it.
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
    fcntl(outputs[0], F_SETFL, fcntl(outputs[0], F_GETFL) | O_NONBLOCK);

    RelayClient::Setup relaySetup;
    relaySetup.control = controls[0];
    relaySetup.output = outputs[0];
    relaySetup.deadline = start + std::chrono::milliseconds(timeoutMilliseconds);
    relaySetup.callLimitMilliseconds = setup.callLimitMilliseconds;
    relaySetup.inFlight = inFlight;
    relaySetup.signalled = [&running] { return running.signalledBy(); };
    RelayClient relay(relaySetup);
    TestResult outcome;
    if (relay.start()) {
        // The test's logic, here; the module, there.
        const std::unique_ptr<ComponentModule> module = relay.firstModule(setup.modulePath);
        if (module->loaded() || !module->error()) {
            CheckContext context{
                *module,   setup.modulePath, setup.seed,       relay.loadMilliseconds(),
                *inFlight, setup.scenario,   setup.components, relay.before(),
                relay};
            outcome = runOn(test, context);
        } else {
            outcome = {TestResult::Kind::Fail,
                       "the module does not load: " + module->error().what(), 0, ""};
        }
    }
    // The test is over: its process ends when its channel does.
    relay.close();
    int status = 0;
    bool exited = false;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= relaySetup.deadline ||
            relay.broken() == RelayClient::Broken::Signalled) {
            break;
        }
        relay.pump(20);
    }
    const bool timedOut = !exited && relay.broken() != RelayClient::Broken::Signalled;
    if (!exited) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    relay.pump(0);       // what is left of its writing, without waiting for anyone who holds it
    kill(-pid, SIGKILL); // anything of its process group that is still there
    // And anything below it that left the group (a session of its own), which came here:
    // nothing a module started outlives its test.
    endChildProcesses();
    close(controls[0]);
    close(outputs[0]);
    TestResult result;
    result.milliseconds = millisecondsSince(start);
    result.output = relay.output();
    const std::string where = relay.broken() == RelayClient::Broken::Ended
                                  ? relay.whyBroken()
                                  : "the process ended " + inFlightText(*inFlight);
    munmap(shared, sizeof(InFlight));
    if (const int signal = running.signalledBy(); signal != 0) {
        result.kind = TestResult::Kind::Fail;
        result.reason = "the module signalled its host (" + signalName(signal) + ")";
        return result;
    }
    if (WIFSIGNALED(status) && !timedOut) {
        result.kind = TestResult::Kind::Crash;
        result.reason = signalName(WTERMSIG(status)) + ": " + where;
        return result;
    }
    if (relay.broken() == RelayClient::Broken::Timeout || timedOut) {
        result.kind = TestResult::Kind::Timeout;
        result.reason = relay.broken() == RelayClient::Broken::Timeout
                            ? relay.whyBroken()
                            : "its process did not end within the test's time";
        return result;
    }
    if (relay.broken() == RelayClient::Broken::Wrong) {
        result.kind = TestResult::Kind::Fail;
        result.reason = relay.whyBroken();
        return result;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        relay.broken() == RelayClient::Broken::Ended) {
        result.kind = TestResult::Kind::Crash;
        result.reason = "exit status " +
                        std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ": " + where;
        return result;
    }
    result.kind = outcome.kind;
    result.reason = outcome.reason;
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
        LocalModuleHost host;
        const auto start = std::chrono::steady_clock::now();
        CheckContext context{
            *loadedHere, setup.modulePath, setup.seed,       setup.loadMilliseconds,
            inFlight,    setup.scenario,   setup.components, ProcessState::now(),
            host};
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

void keepCheckApart() {
#if defined(__linux__)
    prctl(PR_SET_DUMPABLE, 0);
#endif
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
