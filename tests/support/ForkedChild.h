#pragma once
// Test helpers for work that must happen in another process: a forked child
// runs a function and exits with its result; pipes report progress back.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/Eventually.h"

namespace devio::test {

class ForkedChild {
public:
    // Runs body in a forked child, which exits with body's result.
    explicit ForkedChild(const std::function<int()>& body) {
        pid_ = ::fork();
        if (pid_ == 0) ::_exit(body());
    }
    ~ForkedChild() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    pid_t pid() const { return pid_; }
    void kill(int signal) { ::kill(pid_, signal); }
    // The exit status, or -signal when it was killed; -1000 when it could not be waited for.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
            if (errno != EINTR) return -1000;
        }
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

class Pipe {
public:
    Pipe() {
        if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Pipe() {
        for (int fd : fds_) {
            if (fd >= 0) ::close(fd);
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void send(char c) const { [[maybe_unused]] auto ignored = ::write(fds_[1], &c, 1); }
    // Blocks until a byte arrives; false when the writer closed or the wait timed out.
    bool receive(char& c, std::chrono::milliseconds timeout = kWaitLimit) const {
        pollfd readable{fds_[0], POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(timeout.count())) != 1) return false;
        return ::read(fds_[0], &c, 1) == 1;
    }
    bool hasData() const {
        pollfd readable{fds_[0], POLLIN, 0};
        return ::poll(&readable, 1, 0) == 1;
    }

private:
    int fds_[2];
};

// True while the process is waiting for a whole-file lock (seen in /proc/locks).
inline bool blockedOnFileLock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string id, arrow, kind, advisory, mode, owner;
        if (fields >> id >> arrow >> kind >> advisory >> mode >> owner && arrow == "->" && kind == "FLOCK" &&
            owner == std::to_string(pid)) {
            return true;
        }
    }
    return false;
}

}  // namespace devio::test
