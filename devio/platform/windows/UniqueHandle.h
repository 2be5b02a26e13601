#pragma once
// Owns a kernel handle (file, event, mutex, process); closes it once.

#include <windows.h>

namespace devio::platform {

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle();
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept;
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    // Both "no handle" values of the API count as none.
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE release();
    void reset(HANDLE handle = nullptr);

private:
    HANDLE handle_ = nullptr;
};

}  // namespace devio::platform
