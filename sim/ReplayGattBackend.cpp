/*
 * Holds the GATT side of the replayed host: services present per UUID, open service handles,
 * service watches and value-change registrations. ReplayBackend pushes released steps in through
 * found, arrived, left and notify. Callbacks are never run inline: each is posted to worker_, runs
 * through gate_, and looks its callback up by id only when delivered, so one removed first is
 * skipped. Open and notification outcomes come from the service facts in trace_, counted per path.
 * unwatch, unregisterValueChanged, close and release drop their entry under mutex_ and only then
 * call gate_.waitForDelivery, outside the lock.
 */
#include "sim/ReplayGattBackend.h"

#include <algorithm>

namespace sim {

namespace {

// Error numbers the replayed host gives where the recording has no answer.
constexpr devio::HostError kNoEntry = 2;
constexpr devio::HostError kNoDevice = 19;
constexpr devio::HostError kInvalid = 22;

// The outcome recorded for the n-th call; the last one stands for later calls.
devio::HostError nth(const std::vector<devio::HostError>& outcomes, std::size_t n) {
    return outcomes.empty() ? 0 : outcomes[std::min(n, outcomes.size() - 1)];
}

}  // namespace

// Keeps a reference: the trace must outlive this object. ReplayBackend passes its own trace_
// member.
ReplayGattBackend::ReplayGattBackend(const devio::HidTrace& trace) : trace_(trace) {}

// The destructor body runs before any member is destroyed, so worker_ is stopped while mutex_ and
// the maps its tasks use still exist.
ReplayGattBackend::~ReplayGattBackend() { worker_.stop(); }

// ---- recorded steps ----

void ReplayGattBackend::found(const devio::HidTraceStep& step) {
    const std::lock_guard lock(mutex_);
    // A failed find makes findServices fail for that UUID until a later successful find clears it.
    if (!step.enumerateOk) {
        failedFinds_[step.uuid] = step.error;
        return;
    }
    failedFinds_.erase(step.uuid);
    // A successful find replaces the UUID's set of paths outright.
    present_[step.uuid] = std::set<std::string>(step.paths.begin(), step.paths.end());
}

void ReplayGattBackend::arrived(const std::string& path, const std::string& uuid) {
    const std::lock_guard lock(mutex_);
    present_[uuid].insert(path);
    // Watchers of the UUID are told after the path is added, so a callback that calls findServices
    // sees it.
    announceLocked(true, path, uuid);
}

void ReplayGattBackend::left(const std::string& path, const std::string& uuid) {
    const std::lock_guard lock(mutex_);
    present_[uuid].erase(path);
    // The service object is gone: its handles close and their callbacks end,
    // after the values it notified before it left.
    worker_.post([this, path] {
        // The task runs later on the worker thread, so it takes mutex_ itself.
        const std::lock_guard inner(mutex_);
        for (auto& [id, handle] : handles_) {
            if (handle.path == path) closeLocked(id);
        }
    });
    announceLocked(false, path, uuid);
}

void ReplayGattBackend::announceLocked(bool arrived, const std::string& path, const std::string& uuid) {
    for (const auto& [id, watch] : watches_) {
        if (watch.first != uuid) continue;
        // Only the id is captured, so a watch removed before delivery gets nothing.
        worker_.post([this, id = id, change = devio::GattServiceChange{arrived, path}] {
            gate_.deliver([&] {
                if (const auto callback = serviceCallback(id)) callback(change);
            });
        });
    }
}

void ReplayGattBackend::notify(const std::string& path, const std::string& characteristic,
                               const std::vector<std::uint8_t>& value) {
    // characteristic() reads only trace_, so it runs before mutex_ is taken. An unrecorded
    // characteristic reports attribute handle 0.
    const auto recorded = this->characteristic(path, characteristic);
    const devio::GattValueEvent event{characteristic, recorded ? recorded->attributeHandle : std::uint16_t{0}, value};
    const std::lock_guard lock(mutex_);
    for (const auto& [id, registration] : registrations_) {
        const auto handle = handles_.find(registration.handle);
        // Registrations are matched by their handle's current path and the characteristic id. One
        // whose handle was released is skipped.
        if (handle == handles_.end() || handle->second.path != path || registration.characteristic != characteristic) {
            continue;
        }
        worker_.post([this, id = id, event] {
            gate_.deliver([&] {
                if (const auto callback = valueCallback(id)) callback(event);
            });
        });
    }
}

// ---- host side ----

devio::HostResult<std::vector<std::string>> ReplayGattBackend::findServices(const std::string& uuid) {
    const std::lock_guard lock(mutex_);
    // A remembered failure wins; a UUID never found gives an empty success.
    if (const auto failed = failedFinds_.find(uuid); failed != failedFinds_.end()) {
        return devio::HostResult<std::vector<std::string>>::failure(failed->second);
    }
    const auto found = present_.find(uuid);
    if (found == present_.end()) return devio::HostResult<std::vector<std::string>>::success({});
    return devio::HostResult<std::vector<std::string>>::success({found->second.begin(), found->second.end()});
}

devio::HostResult<std::uint64_t> ReplayGattBackend::open(const std::string& path) {
    const std::lock_guard lock(mutex_);
    // The path counts as present under any UUID.
    const bool present = std::any_of(present_.begin(), present_.end(),
                                     [&](const auto& entry) { return entry.second.count(path) != 0; });
    if (!present) return devio::HostResult<std::uint64_t>::failure(kNoEntry);
    const devio::HidTraceGattService* recorded = service(path);
    // Attempts are counted per path across handles, failures included, and nth picks the recorded
    // outcome.
    const std::size_t attempt = opens_[path]++;
    if (recorded) {
        const devio::HostError error = nth(recorded->opens, attempt);
        if (error != 0) return devio::HostResult<std::uint64_t>::failure(error);
    }
    const std::uint64_t id = nextId_++;
    handles_[id] = Handle{path, true};
    return devio::HostResult<std::uint64_t>::success(id);
}

devio::GattRegistrationId ReplayGattBackend::watch(const std::string& uuid, ServiceCallback callback) {
    const std::lock_guard lock(mutex_);
    // Never fails here; a recorded watch error is applied by ReplayBackend::gattWatch before this
    // is called.
    const devio::GattRegistrationId id = nextId_++;
    watches_[id] = {uuid, std::move(callback)};
    return id;
}

void ReplayGattBackend::unwatch(devio::GattRegistrationId id) {
    {
        const std::lock_guard lock(mutex_);
        watches_.erase(id);
    }
    gate_.waitForDelivery();
}

ReplayGattBackend::ServiceCallback ReplayGattBackend::serviceCallback(devio::GattRegistrationId id) {
    const std::lock_guard lock(mutex_);
    const auto found = watches_.find(id);
    return found == watches_.end() ? ServiceCallback{} : found->second.second;
}

ReplayGattBackend::ValueCallback ReplayGattBackend::valueCallback(devio::GattRegistrationId id) {
    const std::lock_guard lock(mutex_);
    const auto found = registrations_.find(id);
    return found == registrations_.end() ? ValueCallback{} : found->second.callback;
}

// ---- handle side ----

bool ReplayGattBackend::isOpen(std::uint64_t h) {
    const std::lock_guard lock(mutex_);
    const auto found = handles_.find(h);
    return found != handles_.end() && found->second.open;
}

std::optional<std::string> ReplayGattBackend::pathOf(std::uint64_t h) {
    const std::lock_guard lock(mutex_);
    const auto found = handles_.find(h);
    if (found == handles_.end()) return std::nullopt;
    return found->second.path;
}

devio::HostResult<bool> ReplayGattBackend::setNotifications(std::uint64_t h) {
    const std::lock_guard lock(mutex_);
    const auto found = handles_.find(h);
    if (found == handles_.end() || !found->second.open) return devio::HostResult<bool>::failure(kNoDevice);
    const devio::HidTraceGattService* recorded = service(found->second.path);
    // Counted per path across all handles, like opens.
    const std::size_t n = switches_[found->second.path]++;
    const devio::HostError error = recorded ? nth(recorded->notifications, n) : 0;
    if (error != 0) return devio::HostResult<bool>::failure(error);
    return devio::HostResult<bool>::success(true);
}

devio::HostResult<devio::GattRegistrationId> ReplayGattBackend::registerValueChanged(std::uint64_t h,
                                                                                    const std::string& characteristic,
                                                                                    ValueCallback callback) {
    const std::lock_guard lock(mutex_);
    const auto found = handles_.find(h);
    if (found == handles_.end() || !found->second.open) {
        return devio::HostResult<devio::GattRegistrationId>::failure(kNoDevice);
    }
    const devio::GattRegistrationId id = nextId_++;
    registrations_[id] = Registration{h, characteristic, std::move(callback)};
    return devio::HostResult<devio::GattRegistrationId>::success(id);
}

devio::HostResult<bool> ReplayGattBackend::unregisterValueChanged(devio::GattRegistrationId id) {
    bool removed = false;
    {
        const std::lock_guard lock(mutex_);
        removed = registrations_.erase(id) != 0;
    }
    // Waits even for an unknown id before answering kInvalid.
    gate_.waitForDelivery();
    if (!removed) return devio::HostResult<bool>::failure(kInvalid);
    return devio::HostResult<bool>::success(true);
}

void ReplayGattBackend::closeLocked(std::uint64_t h) {
    const auto found = handles_.find(h);
    if (found != handles_.end()) found->second.open = false;
    // Dropping the handle's registrations stops notify from posting for it. The entry stays,
    // marked closed, until release.
    std::erase_if(registrations_, [h](const auto& entry) { return entry.second.handle == h; });
}

void ReplayGattBackend::close(std::uint64_t h) {
    {
        const std::lock_guard lock(mutex_);
        closeLocked(h);
    }
    gate_.waitForDelivery();
}

void ReplayGattBackend::release(std::uint64_t h) {
    {
        const std::lock_guard lock(mutex_);
        closeLocked(h);
        handles_.erase(h);
    }
    gate_.waitForDelivery();
}

// ---- recorded facts ----

const devio::HidTraceGattService* ReplayGattBackend::service(const std::string& path) const {
    const auto found = trace_.gattServices.find(path);
    return found == trace_.gattServices.end() ? nullptr : &found->second;
}

std::optional<devio::GattCharacteristicRecord> ReplayGattBackend::characteristic(const std::string& path,
                                                                                 const std::string& id) const {
    const devio::HidTraceGattService* recorded = service(path);
    if (!recorded) return std::nullopt;
    for (const auto& [serviceId, listing] : recorded->characteristics) {
        if (!listing.ok()) continue;
        // Returns the first match across the service's listings, skipping listings that failed.
        for (const auto& c : *listing.value) {
            if (c.id == id) return c;
        }
    }
    return std::nullopt;
}

}  // namespace sim
