/*
 * Ends or waits for one process through the handle it owns.
 */
#include "app/platform/windows/WindowsProcessHandle.h"

namespace r88app::platform {

bool WindowsProcessHandle::terminate() { return ::TerminateProcess(process_.get(), 1) != FALSE; }

bool WindowsProcessHandle::waitForExit(std::chrono::milliseconds timeout) {
    // A negative timeout waits forever; one at or past INFINITE is held one below it, so a finite
    // wait never becomes infinite.
    const auto ms = timeout.count() < 0 ? INFINITE
                    : timeout.count() >= INFINITE ? INFINITE - 1
                                                  : static_cast<DWORD>(timeout.count());
    // A timeout or a failed wait gives false.
    return ::WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0;
}

}  // namespace r88app::platform
