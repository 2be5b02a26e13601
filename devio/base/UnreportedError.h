#pragma once
// Turns the calling thread's error record into an UnreportedError event: the
// body of the device manager's report_unreported_error. E is the event
// interface with onUnreportedError(const char*, ErrorCode, const char*, unsigned long).

#include <cstdint>
#include <string>

#include "devio/base/Producer.h"
#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"

namespace devio {

// Produces nothing when the record holds no error. Returns whether it produced.
// context must outlive queued deliveries (callers pass string literals).
template <class E>
bool produce_unreported_error(Producer<E>& producer, const char* context) {
    const ThreadError record = ThreadError::current();
    if (record.err == NoError) return false;
    // The description is logged by address, as the record holds it.
    xLogPrint("DeviceManager", 1, "devio::DeviceManager::report_unreported_error",
              "-api- Reporting unreported error: %s, err=%d, str=%d, sys=0x%x",
              context != nullptr ? context : "", static_cast<int>(record.err),
              static_cast<int>(reinterpret_cast<std::uintptr_t>(record.str)),
              static_cast<unsigned>(record.sys));
    const ErrorCode err = record.err;
    const char* const str = record.str;
    const unsigned long sys = record.sys;
    producer.produce([context, err, str, sys](E* e) { e->onUnreportedError(context, err, str, sys); },
                     "DeviceManager::UnreportedError::onUnreportedError");
    return true;
}

}  // namespace devio
