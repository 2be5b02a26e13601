#pragma once
// The simulated GATT host: Bluetooth Low Energy peripherals that serve the
// maker's service, each over a device model (the R88 mouse for --simulate).
// Tests plug, unplug and inspect them here.

#include <memory>

#include "devio/platform/GattHost.h"
#include "sim/SimGattBackend.h"

namespace sim {

class SimGattHost : public devio::IGattHost {
public:
    SimGattHost();
    ~SimGattHost() override;
    SimGattHost(const SimGattHost&) = delete;
    SimGattHost& operator=(const SimGattHost&) = delete;

    devio::HostResult<std::vector<std::string>> findServices(const std::string& serviceUuid) override;
    devio::HostResult<std::shared_ptr<devio::IGattHandle>> open(const std::string& path) override;
    devio::HostResult<devio::GattRegistrationId> watchServices(const std::string& serviceUuid,
                                                               ServiceCallback callback) override;
    void unwatchServices(devio::GattRegistrationId registration) override;
    std::string lockScope() const override { return lockScope_; }

    SimGattBackend& backend() { return *backend_; }
    std::uint32_t plug(std::shared_ptr<IDeviceModel> model, GattIo io, Millis delay = Millis{0}) {
        return backend_->plug(std::move(model), io, delay);
    }
    bool unplug(std::uint32_t serial) { return backend_->unplug(serial); }

private:
    const std::shared_ptr<SimGattBackend> backend_;
    const std::string lockScope_;
};

}  // namespace sim
