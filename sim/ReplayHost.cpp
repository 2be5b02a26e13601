/*
 * Builds the replayed host's parts around one shared ReplayBackend and opens HID nodes as
 * ReplayHandle objects.
 */
#include "sim/ReplayHost.h"

#include "sim/HostLockScope.h"
#include "sim/ReplayGattHost.h"
#include "sim/ReplayHandle.h"
#include "sim/ReplayMonitor.h"

namespace sim {

ReplayHost::ReplayHost(devio::HidTrace trace, ReplaySpeed speed)
    : backend_(std::make_shared<ReplayBackend>(std::move(trace), speed)), lockScope_(HostLockScope::of("replay")),
      gatt_(backend_->offersGatt() ? std::make_shared<ReplayGattHost>(backend_, lockScope_) : nullptr) {}

devio::HostResult<std::shared_ptr<devio::IHidHandle>> ReplayHost::open(const std::string& path) {
    using Result = devio::HostResult<std::shared_ptr<devio::IHidHandle>>;
    const auto id = backend_->openNode(path);
    if (!id.ok()) return Result::failure(id.error);
    return Result::success(std::make_shared<ReplayHandle>(backend_, *id.value, path));
}

std::unique_ptr<devio::IHidMonitor> ReplayHost::createMonitor() { return std::make_unique<ReplayMonitor>(backend_); }

std::string ReplayHost::describeOpenError(const std::string& path, devio::HostError error) {
    (void)error;
    // The hint depends on the path alone; the error code is not used.
    return backend_->openHint(path);
}

std::optional<ReplaySpeed> ReplayHost::speed(std::string_view name) {
    if (name == "asap") return ReplaySpeed::Asap;
    if (name == "recorded") return ReplaySpeed::Recorded;
    // Any other name, including a different letter case, yields no speed.
    return std::nullopt;
}

}  // namespace sim
