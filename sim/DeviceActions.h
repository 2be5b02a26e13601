#pragma once
// What a device model wants to happen after it saw an output report. The
// host applies latency and faults and carries the actions out in order.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sim {

class IDeviceModel;

struct DeviceReport {
    std::vector<std::uint8_t> bytes;
    std::chrono::milliseconds delay{0};  // on top of the host's latency
    bool isReply = true;                 // false: unsolicited notification
};

// The device leaves after its reports; a successor (another incarnation of
// the same hardware, e.g. the bootloader) may appear later.
struct DeviceDeparture {
    std::shared_ptr<IDeviceModel> successor;
    std::chrono::milliseconds successorDelay{0};
};

struct DeviceActions {
    std::vector<DeviceReport> reports;
    std::optional<DeviceDeparture> departure;

    void reply(std::vector<std::uint8_t> bytes) { reports.push_back({std::move(bytes), {}, true}); }
    void notify(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay = {}) {
        reports.push_back({std::move(bytes), delay, false});
    }
};

}  // namespace sim
