/*
 * Adapts the GATT host interface onto a backend it shares with every handle it opens. findServices
 * and watchServices always report success with whatever the backend returns. Only open can fail,
 * and it passes the backend's error through. The destructor shuts the backend down, but handles
 * that still hold it keep the object alive.
 */
#include "sim/SimGattHost.h"

#include "sim/HostLockScope.h"
#include "sim/SimBackend.h"
#include "sim/SimGattHandle.h"

namespace sim {

SimGattHost::SimGattHost() : backend_(std::make_shared<SimGattBackend>()), lockScope_(HostLockScope::of("sim-gatt")) {}

SimGattHost::~SimGattHost() { backend_->shutdown(); }

devio::HostResult<std::vector<std::string>> SimGattHost::findServices(const std::string& serviceUuid) {
    return devio::HostResult<std::vector<std::string>>::success(backend_->findServices(serviceUuid));
}

devio::HostResult<std::shared_ptr<devio::IGattHandle>> SimGattHost::open(const std::string& path) {
    const auto id = backend_->open(path);
    if (!id.ok()) return devio::HostResult<std::shared_ptr<devio::IGattHandle>>::failure(id.error);
    return devio::HostResult<std::shared_ptr<devio::IGattHandle>>::success(
        std::make_shared<SimGattHandle>(backend_, *id.value, path));
}

devio::HostResult<devio::GattRegistrationId> SimGattHost::watchServices(const std::string& serviceUuid,
                                                                        ServiceCallback callback) {
    return devio::HostResult<devio::GattRegistrationId>::success(backend_->watch(serviceUuid, std::move(callback)));
}

void SimGattHost::unwatchServices(devio::GattRegistrationId registration) { backend_->unwatch(registration); }

}  // namespace sim
