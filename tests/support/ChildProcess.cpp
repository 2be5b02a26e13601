/*
 * Starts a program with no arguments. Its environment is this process's environment with extraEnv
 * entries replacing any of the same name. With runAs, the child is forked and drops its
 * supplementary groups, then sets the group and then the user to that number, and execs. Without
 * it the program is started with posix_spawn. A pidfd lets waitExited poll for the end without
 * reaping, and the destructor kills and reaps. When starting fails, pid_ stays -1, so started() is
 * false and the destructor does nothing.
 */
#include "tests/support/ChildProcess.h"

#include <csignal>
#include <grp.h>
#include <cstdlib>
#include <poll.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace r88test {

namespace {

// pidfd_open is called through syscall and returns -1 on failure.
int openPidfd(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)); }

// A pidfd becomes readable once its process has exited, so a positive poll result means it has
// ended. A zero timeout returns at once.
bool pollExit(int pidfd, std::chrono::milliseconds timeout) {
    pollfd fd{pidfd, POLLIN, 0};
    return ::poll(&fd, 1, static_cast<int>(timeout.count())) > 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::map<std::string, std::string>& extraEnv,
                           std::optional<unsigned> runAs) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (!extraEnv.count(text.substr(0, text.find('=')))) env.push_back(text);
    }
    for (const auto& [name, value] : extraEnv) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* const argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    if (runAs) {
        pid = ::fork();
        if (pid == 0) {
            // Groups are changed before setuid, because a process no longer running as root cannot
            // change them afterwards. If any step or execve fails, the child exits with status
            // 127.
            if (::setgroups(0, nullptr) == 0 && ::setgid(*runAs) == 0 && ::setuid(*runAs) == 0) {
                ::execve(path.c_str(), argv, envp.data());
            }
            ::_exit(127);
        }
        if (pid < 0) return;
    } else if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        return;
    }
    pid_ = pid;
    // When the pidfd cannot be opened, waitExited always returns false and running() stays true.
    pidfd_ = openPidfd(pid_);
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);  // our own child, not yet reaped: the pid is still ours
    ::waitpid(pid_, nullptr, 0);
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool ChildProcess::waitExited(std::chrono::milliseconds timeout) const {
    return pidfd_ >= 0 && pollExit(pidfd_, timeout);
}

// Works on a pid this object did not start: SIGKILL is sent through a pidfd, then the call waits
// up to 10 s for the exit. Reaping is left to that process's parent.
void ChildProcess::killStarted(int pid) {
    const int fd = openPidfd(pid);
    if (fd < 0) return;
    ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    pollExit(fd, std::chrono::milliseconds(10000));
    ::close(fd);
}

void ChildProcess::setEnvironment(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

// sem_unlink's result is ignored, so removing a semaphore that does not exist is silent.
void ChildProcess::removeSemaphore(const std::string& name) { ::sem_unlink(name.c_str()); }

}  // namespace r88test
