/*
 * Implements CapturedRun::run with posix_spawn. Standard input comes from /dev/null, and standard
 * output and standard error go to two close-on-exec pipes. The child's environment is this
 * process's environment with the extra entries replacing any of the same name. A poll loop reads
 * both pipes into the result until both close or the deadline passes, checking the SignalWhen
 * conditions on every round. A WNOHANG waitpid loop then reaps the child, killing it if the
 * deadline passes first.
 */
#include "tests/support/CapturedRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace r88test {

namespace {

// An entry's name is the text before its first '='; an entry without '=' uses its whole text.
// Entries named in extra are dropped, and extra is appended in map order. For example, PATH=/bin
// with extra {PATH: /x} leaves PATH=/x at the end.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (extra.count(name) == 0) env.push_back(entry);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

// The pointers point into the strings' own buffers, so they stay valid only while strings lives
// and is not resized. The final nullptr ends the argv or envp array.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

CapturedRunResult CapturedRun::run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::map<std::string, std::string>& extraEnv,
                                   std::chrono::milliseconds deadline, const SignalWhen& signalWhen) {
    CapturedRunResult result;
    int outPipe[2];
    int errPipe[2];
    // On pipe failure the result keeps its defaults: exitStatus -1, not timed out and empty
    // output.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets /dev/null as standard input and the pipes' write ends as standard output and
    // standard error.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    // The child starts with the default stop signals, whatever this process inherited.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // POSIX_SPAWN_SETSIGDEF must be set for the setsigdefault mask to take effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    // argv[0] is the program path, followed by the given arguments.
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = environmentWith(extraEnv);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);

    const auto started = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
    // The parent then closes its write ends, so once the child has closed its copies, read returns
    // 0 and the loop sees end of file.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        // posix_spawn returns the error number rather than setting errno, so that number is passed
        // to strerror.
        result.err = std::string("spawn failed: ") + std::strerror(spawned);
        return result;
    }

    // The deadline is counted from after the spawn, while elapsed is counted from just before it.
    const auto end = std::chrono::steady_clock::now() + deadline;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    bool signalled = false;
    bool signalledAgain = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // On timeout the child is sent SIGKILL and reading stops; the wait loop below still reaps
        // it.
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // A short poll, so that a condition that waits for no output is asked too.
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 20)));
        // EINTR just starts another round; any other poll error stops reading.
        if (ready < 0 && errno != EINTR) break;
        // ready sees all standard output read so far and is acted on at most once, since signalled
        // is then set. A signal of 0 sends nothing, so closeOutput can be used alone.
        if (!signalled && signalWhen.ready && signalWhen.ready(result.out)) {
            signalled = true;
            if (signalWhen.signal != 0) ::kill(pid, signalWhen.signal);
            if (signalWhen.closeOutput && fds[0].fd >= 0) {
                ::close(fds[0].fd);
                fds[0].fd = -1;
                --open;
            }
        }
        // again is consulted only after the first signal and at most once, and it sends the same
        // signal again.
        if (signalled && !signalledAgain && signalWhen.again && signalWhen.again(result.err)) {
            signalledAgain = true;
            ::kill(pid, signalWhen.signal);
        }
        for (int i = 0; i < 2; ++i) {
            // fds[0] may have been closed above in this same round while its revents are still
            // set, so the fd check comes first.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            // Reads up to 4096 bytes per ready pipe per round.
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // n == 0 means end of file, and any error other than EINTR also closes the pipe. EINTR
            // leaves it open for the next round.
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Closes the pipes still open after a timeout or a poll error.
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    // Output closed: the program is ending; a program that closed it early still has the deadline.
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // Stops once the child is reaped or waitpid fails for a reason other than EINTR.
        if (done == pid || (done < 0 && errno != EINTR)) break;
        // Kills the child when the deadline passes during the wait, for example when it closed its
        // output early but kept running.
        if (std::chrono::steady_clock::now() >= end && !result.timedOut) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
        }
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // exitStatus is set only for a normal exit within the deadline; a child ended by a signal
    // leaves it at -1.
    if (!result.timedOut && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    return result;
}

}  // namespace r88test
