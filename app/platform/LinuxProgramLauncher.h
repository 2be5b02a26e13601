#pragma once
// Starts a program directly (execve, no shell, no arguments) in its own
// session, detached from the updater. When the identity says so, the child
// drops to the desktop user before it runs anything.

#include "app/platform/DesktopUser.h"
#include "app/platform/IProgramLauncher.h"

#include <vector>

namespace r88app::platform {

class LinuxProgramLauncher : public IProgramLauncher {
public:
    explicit LinuxProgramLauncher(DesktopIdentity identity);

    LaunchResult launch(const std::string& path) override;

private:
    static bool isExecutableFile(const std::string& path);
    std::vector<std::string> environmentFor() const;
    [[noreturn]] void runChild(const char* path, char* const argv[], char* const envp[], int errorPipe) const;

    DesktopIdentity identity_;
};

}  // namespace r88app::platform
