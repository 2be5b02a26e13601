/*
 * Opens another process to end it and wait for it: it refuses low ids and this process, then wraps
 * the owned handle in a WindowsProcessHandle.
 */
#include "app/platform/windows/WindowsProcessControl.h"

#include "app/platform/windows/WindowsProcessHandle.h"

namespace r88app::platform {

std::unique_ptr<IProcessHandle> WindowsProcessControl::open(ProcessId pid) {
    // Never ourselves, never the idle and system processes.
    if (pid <= 4 || static_cast<DWORD>(pid) == ::GetCurrentProcessId()) return nullptr;
    devio::platform::UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    // An exited or unknown process, or one the kernel refuses these rights to, gives null.
    if (!process.valid()) return nullptr;
    return std::make_unique<WindowsProcessHandle>(std::move(process));
}

}  // namespace r88app::platform
