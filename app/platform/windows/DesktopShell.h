#pragma once
// The desktop's shell (the program showing the desktop), reached through its
// automation interfaces: whose it is, and starting a program through it, so
// that the program runs as the user at the desktop with that user's rights,
// whatever the rights of the caller.

#include <optional>
#include <string>

namespace r88app::platform {

class DesktopShell {
public:
    // The string SID of the user running the desktop's shell; nothing when
    // no shell shows a desktop (no one logged on at it, or a service session).
    static std::optional<std::wstring> userSid();
    // Asks the shell to open the program (no arguments, no folder, shown
    // normally). False when any step of the way yields nothing.
    static bool execute(const std::wstring& program);
};

}  // namespace r88app::platform
