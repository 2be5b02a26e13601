#pragma once
// The device side of a virtual HID device on a real kernel (/dev/uhid): the
// kernel presents it like a plugged-in device (hidraw node included); this
// side sees the host's output reports and sends input reports.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/IVirtualHidDevice.h"

namespace e2e {

using UhidIdentity = VirtualHidIdentity;

class UhidDevice : public IVirtualHidDevice {
public:
    // Every incarnation of the device comes over this link.
    explicit UhidDevice(VirtualHidLink link = {}) : link_(std::move(link)) {}
    ~UhidDevice() override;
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    // Opens /dev/uhid and creates the device; the error text says why not.
    bool create(const UhidIdentity& identity, const std::vector<std::uint8_t>& descriptor,
                std::string* error) override;
    // Removes the device (as an unplug).
    void destroy() override;
    bool created() const override { return fd_ >= 0; }

    // The next output report the host wrote (report id first), skipping
    // other kernel events; nothing after the time limit or on failure.
    std::optional<std::vector<std::uint8_t>> nextOutput(std::chrono::milliseconds timeout) override;
    // Sends one input report (report id first, full declared length).
    bool sendInput(const std::vector<std::uint8_t>& report) override;

private:
    const VirtualHidLink link_;
    int fd_ = -1;
};

}  // namespace e2e
