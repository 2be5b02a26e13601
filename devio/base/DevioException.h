#pragma once
// Thrown by the host-services layer and the HID bus enumeration; always caught
// inside the hardware layer and turned back into the thread's error record.

#include <cstdint>
#include <stdexcept>

#include "devio/base/ErrorCode.h"

namespace devio {

class DevioException : public std::runtime_error {
public:
    // message must be a static text: it is kept as str() as well as what().
    DevioException(const char* message, ErrorCode code, std::uint32_t sys);

    ErrorCode code() const noexcept { return code_; }
    std::uint32_t sys() const noexcept { return sys_; }
    const char* str() const noexcept { return str_; }

    // Copies code, sys and str into the calling thread's error record.
    void to_thread_error() const;

private:
    ErrorCode code_;
    std::uint32_t sys_;
    const char* str_;
};

}  // namespace devio
