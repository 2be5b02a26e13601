#include "app/ExitStatus.h"

namespace r88app {

int ExitStatusFor(int finalState, int failedAttempts) {
    if (finalState == 9 || finalState == 10) return kExitUpdatedOrUpToDate;
    // Three failed attempts end the update even when the bootloader took the
    // restart request and no failure text was shown.
    if (finalState == 11 || failedAttempts >= 3) return kExitUpdateFailed;
    return kExitNoOutcome;
}

}  // namespace r88app
