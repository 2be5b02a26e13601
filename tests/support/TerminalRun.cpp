/*
 * Starts a program in a child process whose controlling terminal is the slave side of a new
 * pseudo-terminal, then reads the master side until the terminal closes or the deadline passes.
 * Each read is appended to the screen text, which is searched for the next answer's trigger; when
 * it is found, that answer's keys are written to the master as if typed. The child is then reaped,
 * and killed if the deadline passes first; its exit code is kept only on a normal exit.
 */
#include "tests/support/TerminalRun.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace r88test {

namespace {

// Copies the parent's environment, dropping each entry whose name (the text before the first '=')
// is in extra, then appends extra, so each such name appears once with its new value. An empty
// value, as for DISPLAY, still gives 'NAME='.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (extra.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

// The pointers refer into strings, so strings must outlive the result and must not change
// meanwhile; the trailing nullptr ends the list as execve expects.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeProgram(int terminal, const char* program, char* const* argv, char* const* envp) {
    ::setsid();
    ::ioctl(terminal, TIOCSCTTY, 0);
    ::dup2(terminal, STDIN_FILENO);
    ::dup2(terminal, STDOUT_FILENO);
    ::dup2(terminal, STDERR_FILENO);
    // The terminal is now descriptors 0 to 2; the original descriptor is closed unless it is one
    // of them.
    if (terminal > STDERR_FILENO) ::close(terminal);
    // Blocked signals stay blocked across execve, so the mask inherited from the parent is
    // cleared, and SIGINT and SIGTERM get their default action back.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::execve(program, argv, envp);
    ::_exit(127);
}

// Writes until all keys are sent, retrying on EINTR and after partial writes; any other failure
// stops quietly, leaving the rest untyped.
void type(int master, const std::string& keys) {
    std::string_view rest = keys;
    while (!rest.empty()) {
        const ssize_t n = ::write(master, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

TerminalRunResult TerminalRun::run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::map<std::string, std::string>& extraEnv,
                                   const std::vector<TerminalAnswer>& answers, std::chrono::milliseconds deadline) {
    TerminalRunResult result;
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = environmentWith(extraEnv);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);

    int master = -1;
    int terminal = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    // The program sees a terminal of 24 rows by 100 columns. If no pseudo-terminal can be opened,
    // the result keeps exitStatus -1 and timedOut false.
    if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0) return result;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    const pid_t pid = ::fork();
    // The child never returns from becomeProgram. The parent then closes its copy of the terminal
    // side, so master reads end once the program's copies are closed.
    if (pid == 0) becomeProgram(terminal, argv[0].c_str(), argvPointers.data(), envPointers.data());
    ::close(terminal);
    if (pid < 0) {
        ::close(master);
        return result;
    }

    const auto end = std::chrono::steady_clock::now() + deadline;
    std::size_t nextAnswer = 0;
    // Each trigger is searched for only after the text that fired the previous answer, so two
    // answers both after 'Continue?' need the prompt shown twice.
    std::size_t searchFrom = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // At the deadline the child is killed and reading stops; reaping is left to the wait loop
        // below.
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fd{master, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A poll timeout returns to the deadline check.
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO: every holder of the terminal has closed it
        result.screen.append(buffer, static_cast<std::size_t>(n));
        // One read may reveal several triggers, so answers are matched in order until one's text
        // is not yet on screen.
        while (nextAnswer < answers.size()) {
            const std::size_t at = result.screen.find(answers[nextAnswer].after, searchFrom);
            if (at == std::string::npos) break;
            searchFrom = at + answers[nextAnswer].after.size();
            type(master, answers[nextAnswer].keys);
            ++nextAnswer;
        }
    }
    ::close(master);
    // Non-blocking waits every 2 ms keep the deadline in force if the program outlives its
    // terminal. An error other than EINTR, such as no child to wait for, also ends the wait.
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= end && !result.timedOut) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
        }
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A death by signal or a timeout leaves exitStatus at -1.
    if (!result.timedOut && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    return result;
}

}  // namespace r88test
