/*
 * Watches only handles made by this same replay backend.
 */
#include "sim/ReplayMonitor.h"

#include "sim/ReplayHandle.h"

namespace sim {

namespace {

constexpr devio::HostError kBadHandle = 9;

}  // namespace

ReplayMonitor::ReplayMonitor(std::shared_ptr<ReplayBackend> backend)
    : backend_(std::move(backend)), id_(backend_->createMonitor()) {}

ReplayMonitor::~ReplayMonitor() { backend_->stopMonitor(id_); }

devio::HostResult<devio::HidNotificationId> ReplayMonitor::watchHandle(const std::shared_ptr<devio::IHidHandle>& handle) {
    const auto* replay = dynamic_cast<const ReplayHandle*>(handle.get());
    // Handles of another type, or from a different backend, fail with kBadHandle.
    if (!replay || replay->backend() != backend_.get()) {
        return devio::HostResult<devio::HidNotificationId>::failure(kBadHandle);
    }
    return backend_->watch(id_, replay->id());
}

}  // namespace sim
