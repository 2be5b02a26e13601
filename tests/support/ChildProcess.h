#pragma once
// A process started by a test and ended by it: killed (and reaped) when the
// object goes, so a failing test leaves nothing running.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace r88test {

class ChildProcess {
public:
    // extraEnv is added to (and overrides) this process's environment.
    // runAs: the user (and group of the same number) the program runs as;
    // needs root.
    ChildProcess(const std::filesystem::path& program, const std::map<std::string, std::string>& extraEnv,
                 std::optional<unsigned> runAs = std::nullopt);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // True once it has ended (it stays a zombie until this object goes).
    bool waitExited(std::chrono::milliseconds timeout) const;
    bool running() const { return !waitExited(std::chrono::milliseconds(0)); }

    // Ends a process this test caused to be started elsewhere (a relaunch),
    // known by the pid it recorded itself.
    static void killStarted(int pid);
    static void setEnvironment(const std::string& name, const std::string& value);
    static void removeSemaphore(const std::string& name);

private:
    int pid_ = -1;
    int pidfd_ = -1;
};

}  // namespace r88test
