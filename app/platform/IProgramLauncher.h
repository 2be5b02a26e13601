#pragma once
// Starts a program as the user sitting at the desktop.

#include <string>

namespace r88app::platform {

enum class LaunchResult {
    Started,
    NotExecutableFile,  // not an absolute path to a regular executable file
    NoDesktopUser,      // elevated, and the invoking user is unknown
    Failed,
};

class IProgramLauncher {
public:
    virtual ~IProgramLauncher() = default;
    // Runs the file directly, without arguments and without a shell.
    virtual LaunchResult launch(const std::string& path) = 0;
};

}  // namespace r88app::platform
