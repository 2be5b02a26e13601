#pragma once
// The GATT side of a replayed host (ReplayBackend): the services the
// recording shows present, open handles, value-changed registrations and
// service watches. The replay applies its GATT steps here as it reaches
// them (its lock is taken before this one, never after). Callbacks run on
// this backend's own worker thread, never under a lock.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devio/platform/DeliveryGate.h"
#include "devio/platform/GattTypes.h"
#include "devio/platform/HidTrace.h"
#include "devio/platform/TimedWorker.h"

namespace sim {

class ReplayGattBackend {
public:
    using ServiceCallback = std::function<void(const devio::GattServiceChange&)>;
    using ValueCallback = std::function<void(const devio::GattValueEvent&)>;

    explicit ReplayGattBackend(const devio::HidTrace& trace);
    ~ReplayGattBackend();
    ReplayGattBackend(const ReplayGattBackend&) = delete;
    ReplayGattBackend& operator=(const ReplayGattBackend&) = delete;

    // Recorded steps.
    void found(const devio::HidTraceStep& step);
    void arrived(const std::string& path, const std::string& uuid);
    void left(const std::string& path, const std::string& uuid);
    void notify(const std::string& path, const std::string& characteristic, const std::vector<std::uint8_t>& value);

    // Host side.
    devio::HostResult<std::vector<std::string>> findServices(const std::string& uuid);
    devio::HostResult<std::uint64_t> open(const std::string& path);
    devio::GattRegistrationId watch(const std::string& uuid, ServiceCallback callback);
    void unwatch(devio::GattRegistrationId id);

    // Handle side, by handle id.
    bool isOpen(std::uint64_t h);
    std::optional<std::string> pathOf(std::uint64_t h);
    devio::HostResult<bool> setNotifications(std::uint64_t h);
    devio::HostResult<devio::GattRegistrationId> registerValueChanged(std::uint64_t h, const std::string& characteristic,
                                                                      ValueCallback callback);
    devio::HostResult<bool> unregisterValueChanged(devio::GattRegistrationId id);
    void close(std::uint64_t h);
    // The handle object is gone: forget it.
    void release(std::uint64_t h);

    // The recorded facts of a service, and one characteristic of it.
    const devio::HidTraceGattService* service(const std::string& path) const;
    std::optional<devio::GattCharacteristicRecord> characteristic(const std::string& path, const std::string& id) const;

private:
    struct Handle {
        std::string path;
        bool open = true;
    };
    struct Registration {
        std::uint64_t handle = 0;
        std::string characteristic;
        ValueCallback callback;
    };

    void closeLocked(std::uint64_t h);
    ServiceCallback serviceCallback(devio::GattRegistrationId id);
    ValueCallback valueCallback(devio::GattRegistrationId id);
    void announceLocked(bool arrived, const std::string& path, const std::string& uuid);

    const devio::HidTrace& trace_;
    std::mutex mutex_;
    std::map<std::string, std::set<std::string>> present_;  // paths by service UUID
    std::map<std::string, devio::HostError> failedFinds_;    // by service UUID
    std::map<std::string, std::size_t> opens_;                // opens per path so far
    std::map<std::string, std::size_t> switches_;             // notification switches per path so far
    std::map<std::uint64_t, Handle> handles_;
    std::map<devio::GattRegistrationId, Registration> registrations_;
    std::map<devio::GattRegistrationId, std::pair<std::string, ServiceCallback>> watches_;
    std::uint64_t nextId_ = 1;
    devio::DeliveryGate gate_;
    devio::TimedWorker worker_;  // last: it stops before the members its tasks use go
};

}  // namespace sim
