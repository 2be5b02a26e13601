#pragma once
// The process's exit status from where the dialog ended.

namespace r88app {

inline constexpr int kExitUpdatedOrUpToDate = 0;
inline constexpr int kExitUpdateFailed = 1;
inline constexpr int kExitBadCommandLine = 2;
inline constexpr int kExitNoOutcome = 3;
// --check: the mouse would take the update.
inline constexpr int kExitUpdateAvailable = 10;

// finalState: the dialog's state when it ended; failedAttempts: transfers
// restarted, three meaning the update was given up.
int ExitStatusFor(int finalState, int failedAttempts);

}  // namespace r88app
