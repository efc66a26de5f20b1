// zarn-host serve as a child process of a load benchmark: quiet, on 127.0.0.1, on a port of
// the system's choosing. What it writes after the line that gives its address is kept
// (with --quiet, only warnings and failures, and the line that it stopped), read as it
// comes so that serve never waits on a full pipe.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

class ServeProcess {
public:
    // Starts `host` serve on the scenario file `scenario`, with `options` besides (such as
    // "--state", "none"), and waits at most `wait` for the line that gives its address.
    // port() is 0 when it did not come up; the process is stopped then.
    ServeProcess(const std::string& host, const std::string& scenario,
                 const std::vector<std::string>& options,
                 std::chrono::seconds wait = std::chrono::seconds(30)) {
        std::vector<std::string> words = {host, "serve", scenario, "--quiet"};
        words.insert(words.end(), options.begin(), options.end());
        words.insert(words.end(), {"--listen", "127.0.0.1:0"});
        start(words);
        if (pid_ > 0) {
            readAddress(std::chrono::steady_clock::now() + wait);
        }
        if (port_ == 0) {
            stop();
            return;
        }
        drainer_ = std::thread([this] { drain(); });
    }
    ~ServeProcess() { stop(); }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    unsigned short port() const { return port_; }
    pid_t pid() const { return pid_; }

    // Its peak memory so far, in KiB; -1 when unknown.
    long peakKilobytes() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmHWM:", 0) == 0) {
                return std::atol(line.c_str() + 6);
            }
        }
        return -1;
    }

    // Stops it: SIGTERM, and SIGKILL when it has not ended after `wait`. Its exit status;
    // -1 when a signal ended it. Stopping it again gives the same.
    int stop(std::chrono::seconds wait = std::chrono::seconds(30)) {
        if (pid_ <= 0) {
            return status_;
        }
        kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        pid_t ended = 0;
        while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            status = 0;
            ended = -1;
        }
        status_ = ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        ended_ = true;
        if (drainer_.joinable()) {
            drainer_.join();
        }
        if (out_ >= 0) {
            close(out_);
            out_ = -1;
        }
        return status_;
    }

    // Each line it wrote after its address (before it, when it never gave one); complete
    // once it is stopped.
    const std::vector<std::string>& output() const { return output_; }

private:
    void start(const std::vector<std::string>& words) {
        std::vector<char*> argv;
        for (const std::string& word : words) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // serve ends with the benchmark, however that ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(127);
            }
            dup2(out[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        if (pid_ < 0) {
            close(out[0]);
            return;
        }
        out_ = out[0];
    }

    static constexpr const char* address = "the studio is at http://127.0.0.1:";

    // Reads lines until the one that gives the address, the end of its output or `deadline`.
    void readAddress(std::chrono::steady_clock::time_point deadline) {
        std::string line;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{out_, POLLIN, 0};
            char c = 0;
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1 ||
                read(out_, &c, 1) != 1) {
                return;
            }
            if (c != '\n') {
                line += c;
                continue;
            }
            const std::size_t at = line.find(address);
            if (at != std::string::npos) {
                port_ = static_cast<unsigned short>(
                    std::atoi(line.c_str() + at + std::char_traits<char>::length(address)));
                return;
            }
            output_.push_back(line);
            line.clear();
        }
    }

    // Reads its output until the end, or until it has ended and nothing more comes within
    // a moment (a process it left behind may hold the pipe).
    void drain() {
        std::string line;
        char buffer[4096];
        for (;;) {
            pollfd ready{out_, POLLIN, 0};
            const int polled = poll(&ready, 1, 100);
            if (polled == 0 && ended_) {
                break;
            }
            if (polled < 0 && errno != EINTR) {
                break;
            }
            if (polled <= 0) {
                continue;
            }
            const ssize_t size = read(out_, buffer, sizeof buffer);
            if (size <= 0) {
                break;
            }
            for (ssize_t i = 0; i < size; ++i) {
                if (buffer[i] != '\n') {
                    line += buffer[i];
                } else {
                    output_.push_back(line);
                    line.clear();
                }
            }
        }
        if (!line.empty()) {
            output_.push_back(line);
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    unsigned short port_ = 0;
    int status_ = -1;
    std::atomic<bool> ended_{false};
    std::thread drainer_;
    std::vector<std::string> output_;
};
