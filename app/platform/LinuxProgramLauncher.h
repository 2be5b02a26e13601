#pragma once
// Starts a program directly (execve, no shell, no arguments) in its own
// session, detached from the updater. When the identity says so, the child
// drops to the desktop user before it runs anything. Only files that are the
// desktop user's or root's are started (see ProgramFile).

#include "app/platform/DesktopUser.h"
#include "app/platform/IProgramLauncher.h"
#include "app/platform/ProgramFile.h"

#include <vector>

namespace r88app::platform {

class LinuxProgramLauncher : public IProgramLauncher {
public:
    explicit LinuxProgramLauncher(DesktopIdentity identity);

    LaunchResult launch(const std::string& path) override;
    LaunchResult check(const std::string& path) const override;

private:
    static LaunchResult resultFor(const ProgramFile& file);
    std::vector<std::string> environmentFor() const;
    [[noreturn]] void runChild(int program, char* const argv[], char* const envp[], int errorPipe) const;

    DesktopIdentity identity_;
};

}  // namespace r88app::platform
