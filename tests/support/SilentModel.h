#pragma once
// A device model that answers nothing: every report a test or a fuzz target
// needs comes from it, not from the model.

#include <cstdint>
#include <vector>

#include "sim/DeviceModel.h"

namespace devio::test {

class SilentModel : public sim::IDeviceModel {
public:
    sim::DeviceIdentity identity() const override { return {}; }
    std::vector<sim::SimInterface> interfaces() const override { return {}; }
    void onOutputReport(const std::vector<std::uint8_t>&, sim::DeviceActions&) override {}
};

}  // namespace devio::test
