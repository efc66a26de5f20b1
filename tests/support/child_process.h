// A child process for the tests that run zarn-host itself: its output (stdout and stderr
// together) read here, line by line, every wait bounded. POSIX only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A child process whose output (stdout and stderr) is read here, line by line.
class Process {
public:
    // Starts arguments[0] with the rest; `descriptors`, when given, is the most files the
    // child may have open (as prlimit --nofile sets it), and `fileSize` the most bytes a
    // file it writes may hold (as prlimit --fsize=SOFT: sets it).
    explicit Process(const std::vector<std::string>& arguments,
                     std::optional<rlim_t> descriptors = std::nullopt,
                     std::optional<rlim_t> fileSize = std::nullopt) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            if (descriptors) {
                const rlimit limit{*descriptors, *descriptors};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            if (fileSize) {
                // The soft limit only: the test may lift it again (prlimit(2)) as it runs.
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = *fileSize;
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            dup2(pipeEnds[1], 1);
            dup2(pipeEnds[1], 2);
            // Nothing of this process (its sockets, its pipes) goes on into the child.
            closefrom(3);
            std::vector<char*> argv;
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        out_ = pipeEnds[0];
    }
    ~Process() {
        if (pid_ > 0 && status_ < 0) {
            stop(SIGKILL);
        }
        if (out_ >= 0) {
            close(out_);
        }
    }

    // Reads until a line holds `text` or `within` has passed; gives the line.
    std::optional<std::string>
    lineWith(const std::string& text, std::chrono::milliseconds within = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                const std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (line.find(text) != std::string::npos) {
                    return line;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(left)) {
                return std::nullopt;
            }
        }
    }

    // Ends it with `signal` and gives its exit status (128 + the signal when killed).
    int stop(int signal) {
        kill(pid_, signal);
        return wait();
    }
    // Reads what is left, waits for it to end, and gives its exit status.
    int wait() {
        while (readSome(std::chrono::seconds(60))) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }
    const std::string& output() const { return all_; }
    pid_t pid() const { return pid_; }
    // Whether it still runs.
    bool running() {
        if (status_ >= 0) {
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        return true;
    }
    // Reads what it wrote so far, waiting up to `within` for the first of it.
    void drain(std::chrono::milliseconds within = std::chrono::milliseconds(0)) {
        while (readSome(within)) {
            within = std::chrono::milliseconds(0);
        }
    }

private:
    bool readSome(std::chrono::milliseconds within) {
        pollfd ready{out_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(within.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t size = read(out_, buffer, sizeof buffer);
        if (size <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(size));
        all_.append(buffer, static_cast<std::size_t>(size));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string pending_;
    std::string all_;
};
