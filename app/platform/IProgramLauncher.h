#pragma once
// Starts a program as the user sitting at the desktop.

#include <string>

namespace r88app::platform {

enum class LaunchResult {
    Started,
    NotExecutableFile,  // not an absolute path to a regular executable file
    ThroughSymlink,     // the path passes through a symbolic link
    NotOwned,           // owned by neither the desktop user nor root, or writable by everyone
    NoDesktopUser,      // elevated, and the invoking user is unknown
    Failed,
};

class IProgramLauncher {
public:
    virtual ~IProgramLauncher() = default;
    // Runs the file directly, without arguments and without a shell.
    virtual LaunchResult launch(const std::string& path) = 0;
    // What launch would answer, without starting anything (Started: it would
    // be started).
    virtual LaunchResult check(const std::string& path) const = 0;
};

}  // namespace r88app::platform
