#pragma once
// A device model reached over Bluetooth: the inner model's node, presented
// with the Bluetooth bus number and the device's address as its unique id.

#include <memory>
#include <string>

#include "sim/DeviceModel.h"

namespace sim {

class BluetoothLinkedModel : public IDeviceModel {
public:
    BluetoothLinkedModel(std::shared_ptr<IDeviceModel> inner, std::string uniq)
        : inner_(std::move(inner)), uniq_(std::move(uniq)) {}

    DeviceIdentity identity() const override { return inner_->identity(); }
    DeviceLink link() const override { return {kBluetoothBus, uniq_}; }
    std::vector<SimInterface> interfaces() const override { return inner_->interfaces(); }
    void onOutputReport(const std::vector<std::uint8_t>& report, DeviceActions& actions) override {
        inner_->onOutputReport(report, actions);
    }

    static constexpr std::uint16_t kBluetoothBus = 0x0005;

private:
    const std::shared_ptr<IDeviceModel> inner_;
    const std::string uniq_;
};

}  // namespace sim
