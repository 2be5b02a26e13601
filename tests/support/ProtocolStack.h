#pragma once
// The whole library stack over the simulated host, as the product builds it:
// DeviceManager -> the HID host's buses (Win32Bus, Win32Device) -> the
// protocol layer's factory -> Device. Optionally the hardware device is
// shown to the Device with another bus type (see BusTypeRelay).

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "devio/base/ConfigItem.h"
#include "devio/manager/DeviceManager.h"
#include "devio/protocol/Device.h"
#include "devio/protocol/ProtocolDeviceFactory.h"
#include "sim/SimHost.h"
#include "tests/support/BusTypeRelay.h"
#include "tests/support/DeviceTimings.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScriptedModel.h"
#include "tests/support/TestFactories.h"

namespace devio::test {

class RelayingDeviceFactory : public ProtocolDeviceFactory {
public:
    RelayingDeviceFactory(DeviceTiming timing, int busType) : ProtocolDeviceFactory(timing), bus_type_(busType) {}
    std::shared_ptr<IDevice> make_device(const std::shared_ptr<IDeviceManager>& manager,
                                         std::shared_ptr<IHardwareDevice> hwdev) override {
        if (bus_type_ != kBusTypeHost) hwdev = std::make_shared<BusTypeRelay>(std::move(hwdev), bus_type_);
        return ProtocolDeviceFactory::make_device(manager, std::move(hwdev));
    }

private:
    const int bus_type_;
};

class ProtocolStack {
public:
    // With model: the scenario's own devices are replaced by that one device.
    ProtocolStack(std::shared_ptr<sim::IDeviceModel> model, DeviceTiming timing = fast_timing(),
                  int busType = kBusTypeHost, sim::Scenario scenario = {})
        : host_(std::make_shared<sim::SimHost>(only_model(std::move(scenario), model != nullptr))) {
        if (model) serial_ = host_->plug(model);
        auto devices = std::make_shared<RelayingDeviceFactory>(timing, busType);
        manager_ = std::make_shared<DeviceManager>(test_factories(host_, devices));
        manager_->config_set(kConfigUsbActive, true);
    }

    ~ProtocolStack() {
        device_.reset();
        manager_.reset();
    }

    // The protocol device of the first device with this product id.
    std::shared_ptr<Device> device(std::uint16_t pid = kTargetApplicationPid) {
        if (device_) return device_;
        host_->waitForProduct(pid, kWaitLimit);
        eventually([&] {
            for (const auto& d : manager_->devices()) {
                if (d->pid() == pid) device_ = std::dynamic_pointer_cast<Device>(d);
            }
            return device_ != nullptr;
        });
        return device_;
    }

    sim::SimHost& host() { return *host_; }
    std::uint32_t serial() const { return serial_; }
    std::shared_ptr<DeviceManager> manager() { return manager_; }

    // Reports written to the device so far that satisfy match (all when empty).
    std::size_t writes(const std::function<bool(const Bytes&)>& match = {}) {
        std::size_t n = 0;
        for (const auto& entry : host_->recorder().entries()) {
            if (entry.direction == sim::TrafficDirection::ToDevice && (!match || match(entry.bytes))) ++n;
        }
        return n;
    }
    std::vector<Bytes> written() {
        std::vector<Bytes> out;
        for (const auto& entry : host_->recorder().entries()) {
            if (entry.direction == sim::TrafficDirection::ToDevice) out.push_back(entry.bytes);
        }
        return out;
    }

private:
    static sim::Scenario only_model(sim::Scenario scenario, bool hasModel) {
        if (hasModel) scenario.devices.clear();
        return scenario;
    }

    std::shared_ptr<sim::SimHost> host_;
    std::uint32_t serial_ = 0;
    std::shared_ptr<DeviceManager> manager_;
    std::shared_ptr<Device> device_;
};

// Bytes 1..3 of a recorded write equal those of request.
inline std::function<bool(const Bytes&)> same_header(const Bytes& request) {
    return [request](const Bytes& w) {
        return w.size() >= 4 && w[1] == request[1] && w[2] == request[2] && (w[3] & 0xF0) == (request[3] & 0xF0);
    };
}

}  // namespace devio::test
