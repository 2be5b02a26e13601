#pragma once
// Time limits and retry counts of a protocol device. The defaults are the
// product's; tests shorten them.

#include <chrono>

namespace devio {

struct DeviceTiming {
    // Deadline of one exchange.
    std::chrono::milliseconds exchange_timeout{3000};
    // How long an exchange waits for the named mutex another program holds:
    // long enough for that program's own exchange to end, short enough that
    // a stuck holder fails our exchange as a silent device would.
    std::chrono::milliseconds exchange_lock_wait{6000};
    // Highest attempt number of the retrying exchange (attempts 0..max_tries).
    int max_tries = 10;
    // Attempt number after which a silent device off the host bus is quarantined.
    int silent_tries = 4;
    // Delay before a retry's ping: rand() % ping_random_ms + (ping_base_ms << attempt).
    int ping_random_ms = 500;
    int ping_base_ms = 10;
    // From the first reply-cache change to the cache write.
    std::chrono::milliseconds cache_write_delay{10000};
    // Session inactive to deactivation of a configured device.
    std::chrono::milliseconds deactivation_delay{5000};
    // A reconnection this soon after the last report is handled later.
    std::chrono::milliseconds connect_retry_delay{1000};
};

}  // namespace devio
