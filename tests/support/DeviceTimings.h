#pragma once
// Protocol-device timings for tests: no waits between attempts, short timers.

#include <chrono>

#include "devio/protocol/DeviceTiming.h"

namespace devio::test {

// No delays between retries and a short cache-write delay. An exchange waits
// long enough for a slow (sanitised, loaded) machine; tests that expect no
// reply shorten it with silent_timing().
inline DeviceTiming fast_timing() {
    DeviceTiming timing;
    timing.exchange_timeout = std::chrono::milliseconds(5000);
    timing.ping_random_ms = 0;
    timing.ping_base_ms = 0;
    timing.cache_write_delay = std::chrono::milliseconds(5);
    timing.deactivation_delay = std::chrono::milliseconds(5);
    timing.connect_retry_delay = std::chrono::milliseconds(5);
    return timing;
}

inline DeviceTiming silent_timing() {
    DeviceTiming timing = fast_timing();
    timing.exchange_timeout = std::chrono::milliseconds(40);
    return timing;
}

}  // namespace devio::test
