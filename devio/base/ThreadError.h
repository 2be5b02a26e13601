#pragma once
/// \file
/// The per-thread error record, where failing calls leave their reason.

#include <cstdint>

#include "devio/Export.h"
#include "devio/base/ErrorCode.h"

namespace devio {

/// The per-thread error record. A failing operation returns false or an empty
/// result and leaves its reason here; a success leaves the record alone,
/// except where an empty result is a success: IDeviceManager::devices()
/// clears it when there is no device.
///
/// Each thread has a record of its own, NoError on a new thread: read it with
/// current() on the thread that made the failing call, before that thread
/// calls the library again. err is the failure (ErrorCode); sys is the host's
/// error value or the device's raw error byte, else 0; str is a static
/// description of the failing call, else null. Failures met on the library's
/// own threads, where no caller hears of them, are raised as
/// IDeviceManager::UnreportedError.
struct DEVIO_API ThreadError {
    ErrorCode err = NoError;
    std::uint32_t sys = 0;          // host error value or raw device error byte, else 0
    const char* str = nullptr;      // static description of the failing call, else null

    /// Writes all three fields of the calling thread's record at once.
    static void set(ErrorCode err, std::uint32_t sys = 0, const char* str = nullptr);
    /// Writes NoError, 0, null.
    static void clear();
    /// A copy of the calling thread's record.
    static ThreadError current();
};

/// Short form of ThreadError::set(), for failure sites.
inline void set_thread_error(ErrorCode err, std::uint32_t sys = 0, const char* str = nullptr) {
    ThreadError::set(err, sys, str);
}

/// Short form of ThreadError::current().
inline ThreadError thread_error() { return ThreadError::current(); }

}  // namespace devio
