#include "app/platform/LinuxProgramLauncher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace r88app::platform {

namespace {

void writeError(int fd, int error) {
    // Nothing more can be done if the report itself fails.
    [[maybe_unused]] const ssize_t n = ::write(fd, &error, sizeof error);
}

bool replaces(const std::string& entry, const char* name) {
    const std::string prefix = std::string(name) + "=";
    return entry.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

LinuxProgramLauncher::LinuxProgramLauncher(DesktopIdentity identity) : identity_(std::move(identity)) {}

LaunchResult LinuxProgramLauncher::check(const std::string& path) const {
    if (identity_.mode == DesktopIdentity::Mode::Unknown) return LaunchResult::NoDesktopUser;
    return resultFor(ProgramFile(path, identity_.uid));
}

LaunchResult LinuxProgramLauncher::resultFor(const ProgramFile& file) {
    switch (file.verdict()) {
        case ProgramFile::Verdict::Ok:
            return LaunchResult::Started;
        case ProgramFile::Verdict::NotExecutableFile:
            return LaunchResult::NotExecutableFile;
        case ProgramFile::Verdict::ThroughSymlink:
            return LaunchResult::ThroughSymlink;
        case ProgramFile::Verdict::NotOwned:
            return LaunchResult::NotOwned;
    }
    return LaunchResult::Failed;
}

LaunchResult LinuxProgramLauncher::launch(const std::string& path) {
    if (identity_.mode == DesktopIdentity::Mode::Unknown) return LaunchResult::NoDesktopUser;
    const ProgramFile file(path, identity_.uid);
    if (const LaunchResult refused = resultFor(file); refused != LaunchResult::Started) return refused;

    // Everything the child needs is prepared here: after fork only
    // async-signal-safe calls are allowed.
    std::vector<std::string> env = environmentFor();
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = path;
    char* const argv[] = {program.data(), nullptr};

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return LaunchResult::Failed;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return LaunchResult::Failed;
    }
    if (middle == 0) {
        // A second fork leaves the program to init, so no zombie is left
        // behind and it outlives the updater, as a shell-started program does.
        ::close(pipeFds[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) runChild(file.fd(), argv, envp.data(), pipeFds[1]);
        if (child < 0) writeError(pipeFds[1], errno);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int childError = 0;
    ssize_t n = 0;
    do {
        n = ::read(pipeFds[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    // The pipe closes without data when execve succeeded.
    return n == 0 ? LaunchResult::Started : LaunchResult::Failed;
}

void LinuxProgramLauncher::runChild(int program, char* const argv[], char* const envp[], int errorPipe) const {
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // The program is the desktop's, not the updater's: it gets none of the
    // updater's terminal, pipes or files, not even as its standard streams.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) {
        writeError(errorPipe, errno);
        ::_exit(127);
    }
    if (null > 2) ::close(null);
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::fcntl(errorPipe, F_SETFD, FD_CLOEXEC);
    if (identity_.mode == DesktopIdentity::Mode::Switch) {
        const uid_t uid = identity_.uid;
        const gid_t gid = identity_.gid;
        if (::setgroups(identity_.groups.size(), identity_.groups.data()) != 0 || ::setgid(gid) != 0 ||
            ::setuid(uid) != 0) {
            writeError(errorPipe, errno);
            ::_exit(127);
        }
        // Refuse to run anything unless the drop is complete and for good.
        if (::getuid() != uid || ::geteuid() != uid || ::getgid() != gid || ::getegid() != gid ||
            ::setuid(0) == 0) {
            writeError(errorPipe, EPERM);
            ::_exit(127);
        }
    }
    // The checked file itself, not whatever its path names by now.
    ::execveat(program, "", argv, envp, AT_EMPTY_PATH);
    if (errno == ENOENT) {
        // A script's interpreter reads it through /dev/fd, so the descriptor
        // must survive the exec.
        ::fcntl(program, F_SETFD, 0);
        ::execveat(program, "", argv, envp, AT_EMPTY_PATH);
    }
    writeError(errorPipe, errno);
    ::_exit(127);
}

std::vector<std::string> LinuxProgramLauncher::environmentFor() const {
    std::vector<std::string> env;
    const bool switching = identity_.mode == DesktopIdentity::Mode::Switch && !identity_.name.empty();
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (switching && (replaces(text, "HOME") || replaces(text, "USER") || replaces(text, "LOGNAME"))) continue;
        env.push_back(text);
    }
    if (switching) {
        env.push_back("HOME=" + identity_.home);
        env.push_back("USER=" + identity_.name);
        env.push_back("LOGNAME=" + identity_.name);
    }
    return env;
}

}  // namespace r88app::platform
