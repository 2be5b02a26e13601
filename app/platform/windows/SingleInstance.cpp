/*
 * Holds one claim per session on a named instance. claim() checks the name and creates or opens
 * the mutex under Local\. It then takes the mutex without waiting, storing the handle in fd_ as a
 * long. The destructor releases and closes it. A move hands the handle over and leaves -1, the
 * empty mark, in the source.
 */
#include "app/platform/SingleInstance.h"

#include <windows.h>

#include <utility>

#include "devio/platform/WideText.h"

// A named kernel mutex in the session: the kernel drops it with its holder.
// Kernel handles carry 32 significant bits, so the int member holds one.

namespace r88app::platform {

std::optional<SingleInstance> SingleInstance::claim(std::string_view name, Outcome& outcome, std::string& problem) {
    if (name.empty() || name.find('\\') != std::string_view::npos) {
        outcome = Outcome::Failed;
        problem = "bad instance name";
        return std::nullopt;
    }
    const std::wstring objectName = L"Local\\" + devio::platform::WideText::fromUtf8(name);
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, objectName.c_str());
    if (mutex == nullptr) {
        outcome = Outcome::Failed;
        problem = "cannot make the instance mutex: Windows error " + std::to_string(::GetLastError());
        return std::nullopt;
    }
    // A timeout of 0 never waits. WAIT_ABANDONED means the last holder ended without releasing the
    // mutex; ownership still passes here, so it counts as claimed.
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        outcome = Outcome::HeldElsewhere;
        problem = "another firmware update is running in this session";
        return std::nullopt;
    }
    outcome = Outcome::Claimed;
    return SingleInstance(HandleToLong(mutex));
}

SingleInstance::~SingleInstance() {
    if (fd_ == -1) return;
    HANDLE mutex = LongToHandle(fd_);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
    if (this != &other) {
        // old takes this object's handle and releases it when the block ends.
        SingleInstance old(std::move(*this));
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

}  // namespace r88app::platform
