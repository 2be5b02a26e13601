#pragma once
// A dbus-daemon of the test's own, on a socket in a temporary folder, and
// programs started against it (a mocked service). Everything it started is
// killed and reaped when it goes. available() is false when dbus-daemon is
// not installed: tests skip then.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace devio::test {

class PrivateDbus {
public:
    PrivateDbus() {
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string config = write_config();
        const std::string print = "--print-address=" + std::to_string(fds[1]);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const std::string configArg = "--config-file=" + config;
            ::execl("/usr/bin/dbus-daemon", "dbus-daemon", configArg.c_str(), "--nofork", print.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return;
        }
        children_.push_back(pid);
        char buffer[512];
        std::string line;
        for (;;) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
            if (line.find('\n') != std::string::npos) break;
        }
        ::close(fds[0]);
        if (const auto end = line.find('\n'); end != std::string::npos) address_ = line.substr(0, end);
    }
    ~PrivateDbus() {
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
            ::kill(*it, SIGKILL);
            ::waitpid(*it, nullptr, 0);
        }
    }
    PrivateDbus(const PrivateDbus&) = delete;
    PrivateDbus& operator=(const PrivateDbus&) = delete;

    bool available() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

    // Starts a program with this bus as both its system and session bus;
    // its pid, or -1.
    pid_t spawn(const std::vector<std::string>& argv) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        if (pid > 0) children_.push_back(pid);
        return pid;
    }

    // Ends one spawned service at once (as a crash would) and reaps it.
    void kill(pid_t pid) {
        const auto found = std::find(children_.begin(), children_.end(), pid);
        if (found == children_.end()) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        children_.erase(found);
    }

private:
    std::string write_config() {
        const std::string path = (folder_.path() / "bus.conf").string();
        const std::string socket = (folder_.path() / "bus").string();
        std::ofstream out(path);
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << socket
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        return path;
    }

    TempFolder folder_;
    std::string address_;
    std::vector<pid_t> children_;
};

}  // namespace devio::test
