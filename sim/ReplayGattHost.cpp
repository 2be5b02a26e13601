/*
 * Finds and opens GATT services of the replay, wrapping each id the backend hands out in a
 * ReplayGattHandle.
 */
#include "sim/ReplayGattHost.h"

#include "sim/ReplayGattHandle.h"

namespace sim {

ReplayGattHost::ReplayGattHost(std::shared_ptr<ReplayBackend> backend, std::string lockScope)
    : backend_(std::move(backend)), lockScope_(std::move(lockScope)) {}

devio::HostResult<std::vector<std::string>> ReplayGattHost::findServices(const std::string& serviceUuid) {
    backend_->touch();
    return backend_->gatt().findServices(serviceUuid);
}

devio::HostResult<std::shared_ptr<devio::IGattHandle>> ReplayGattHost::open(const std::string& path) {
    using Result = devio::HostResult<std::shared_ptr<devio::IGattHandle>>;
    backend_->touch();
    const auto id = backend_->gatt().open(path);
    // A failed open passes the backend's error on and makes no handle.
    if (!id.ok()) return Result::failure(id.error);
    return Result::success(std::make_shared<ReplayGattHandle>(backend_, *id.value, path));
}

}  // namespace sim
