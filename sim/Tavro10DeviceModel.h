#pragma once
// A plain wired Tavro 1.0 device: short registers read and written with
// sub-ids 0x81/0x80, and a 1.0 error reply (code 1) to anything else, which
// is how the library tells it from a 2.0 device.

#include <array>
#include <cstdint>
#include <map>

#include "sim/DeviceModel.h"

namespace sim {

class Tavro10DeviceModel : public IDeviceModel {
public:
    // Product id of this simulated device (not one the updater looks for).
    static constexpr std::uint16_t kProductId = 0x0005;
    static constexpr std::uint8_t kErrInvalidAddress = 2;

    Tavro10DeviceModel();

    DeviceIdentity identity() const override;
    std::vector<SimInterface> interfaces() const override;
    void onOutputReport(const std::vector<std::uint8_t>& report, DeviceActions& actions) override;

private:
    std::map<std::uint8_t, std::array<std::uint8_t, 3>> registers_;
};

}  // namespace sim
