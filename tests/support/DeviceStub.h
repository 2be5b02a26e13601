/*
 * Gives every IDevice member a fixed answer. The device is connected and not removed, reports
 * zeros and "stub" as its path and name, has swid 1 and no features, and every command send fails.
 * set_configured and set_pending accept, yet is_configured and has_pending stay false, because
 * nothing is stored.
 */
#pragma once
// The base of the tests' protocol-device doubles: every IDevice call answered
// as a present, idle device with no features would answer it. A double
// overrides what its tests look at.

#include <memory>
#include <string>
#include <vector>

#include "devio/protocol/IDevice.h"

namespace devio::test {

class DeviceStub : public IDevice {
public:
    void initDevice(std::shared_ptr<IDeviceManager>) override {}
    void uninitDevice() override {}
    bool connected() override { return true; }
    bool removed() override { return false; }
    int hardware_type() override { return 0; }
    int bus_type() override { return 0; }
    int device_number() override { return 0; }
    std::shared_ptr<IHardwareBus> bus() override { return nullptr; }
    std::string path() override { return "stub"; }
    std::uint16_t pid() override { return 0; }
    std::string name() override { return "stub"; }
    int swid() override { return 1; }
    int receiver_counter() override { return 0; }
    bool set_configured(std::shared_ptr<IFeature>) override { return true; }
    bool is_configured() override { return false; }
    bool set_pending(std::shared_ptr<IFeature>) override { return true; }
    bool has_pending() override { return false; }
    bool shutdown() override { return true; }
    void forget() override {}
    // An empty weak_ptr, whose lock() yields null.
    std::weak_ptr<IDeviceManager> device_manager() override { return {}; }
    std::shared_ptr<IFeature> feature_by_id(int) override { return nullptr; }
    std::vector<std::shared_ptr<IFeature>> features() override { return {}; }
    // Both send paths report failure and leave any reply vector untouched.
    bool sendCommand(const std::vector<Byte>&, bool) override { return false; }
    bool sendSynchronousCommand(const std::vector<Byte>&, std::vector<Byte>&, int, const std::vector<int>&) override {
        return false;
    }
    void abandon() override {}
    bool retry_load_feature_root() override { return false; }
    int receiver_query() override { return 0; }
    void confirm_configuration() override {}
};

}  // namespace devio::test
