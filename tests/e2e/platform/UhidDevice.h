#pragma once
// The device side of a virtual HID device on a real kernel (/dev/uhid): the
// kernel presents it like a plugged-in device (hidraw node included); this
// side sees the host's output reports and sends input reports.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct UhidIdentity {
    std::string name;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t version = 0;
};

class UhidDevice {
public:
    UhidDevice() = default;
    ~UhidDevice();
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    // Opens /dev/uhid and creates the device; the error text says why not.
    bool create(const UhidIdentity& identity, const std::vector<std::uint8_t>& descriptor, std::string* error);
    // Removes the device (as an unplug).
    void destroy();
    bool created() const { return fd_ >= 0; }

    // The next output report the host wrote (report id first), skipping
    // other kernel events; nothing after the time limit or on failure.
    std::optional<std::vector<std::uint8_t>> nextOutput(std::chrono::milliseconds timeout);
    // Sends one input report (report id first, full declared length).
    bool sendInput(const std::vector<std::uint8_t>& report);

private:
    int fd_ = -1;
};

}  // namespace e2e
