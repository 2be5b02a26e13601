#pragma once
// The GATT client of a replayed host (ReplayHost): the recorded services
// appear and leave as the replay reaches them, opened services answer with
// their recorded facts, and values written must match the recorded ones
// (ReplayBackend) before the values notified after them are delivered.

#include <memory>
#include <string>

#include "devio/platform/GattHost.h"
#include "sim/ReplayBackend.h"

namespace sim {

class ReplayGattHost : public devio::IGattHost {
public:
    ReplayGattHost(std::shared_ptr<ReplayBackend> backend, std::string lockScope);

    devio::HostResult<std::vector<std::string>> findServices(const std::string& serviceUuid) override;
    devio::HostResult<std::shared_ptr<devio::IGattHandle>> open(const std::string& path) override;
    devio::HostResult<devio::GattRegistrationId> watchServices(const std::string& serviceUuid,
                                                               ServiceCallback callback) override {
        return backend_->gattWatch(serviceUuid, std::move(callback));
    }
    void unwatchServices(devio::GattRegistrationId registration) override { backend_->gatt().unwatch(registration); }
    std::string lockScope() const override { return lockScope_; }

private:
    const std::shared_ptr<ReplayBackend> backend_;
    const std::string lockScope_;
};

}  // namespace sim
