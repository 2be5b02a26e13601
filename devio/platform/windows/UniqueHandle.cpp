/*
 * Move-only ownership of a kernel handle: release hands the handle out without closing it, and
 * reset closes the old handle first.
 */
#include "devio/platform/windows/UniqueHandle.h"

namespace devio::platform {

UniqueHandle::~UniqueHandle() { reset(); }

UniqueHandle& UniqueHandle::operator=(UniqueHandle&& other) noexcept {
    // A self-move changes nothing; otherwise our handle is closed and the other's is taken.
    if (this != &other) reset(other.release());
    return *this;
}

HANDLE UniqueHandle::release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
}

void UniqueHandle::reset(HANDLE handle) {
    // Null and INVALID_HANDLE_VALUE are never passed to CloseHandle.
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
}

}  // namespace devio::platform
