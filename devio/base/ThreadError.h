#pragma once
// The per-thread error record. A failing operation returns false or an empty
// result and leaves its reason here; a success leaves the record alone.

#include <cstdint>

#include "devio/base/ErrorCode.h"

namespace devio {

struct ThreadError {
    ErrorCode err = NoError;
    std::uint32_t sys = 0;          // host error value or raw device error byte, else 0
    const char* str = nullptr;      // static description of the failing call, else null

    // Writes all three fields of the calling thread's record at once.
    static void set(ErrorCode err, std::uint32_t sys = 0, const char* str = nullptr);
    // Writes NoError, 0, null.
    static void clear();
    // A copy of the calling thread's record.
    static ThreadError current();
};

// Short forms of the above, for failure sites.
inline void set_thread_error(ErrorCode err, std::uint32_t sys = 0, const char* str = nullptr) {
    ThreadError::set(err, sys, str);
}

inline ThreadError thread_error() { return ThreadError::current(); }

}  // namespace devio
