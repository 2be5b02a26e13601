#pragma once
// The GATT host over BlueZ on the system D-Bus: services are GattService1
// objects (arrivals and removals from the object manager's InterfacesAdded and
// InterfacesRemoved; a service counts while its device's ServicesResolved is
// true: after discovery, and not while a bonded device is away, whose services
// BlueZ keeps listed), characteristics
// GattCharacteristic1, descriptors GattDescriptor1; notifications are StartNotify/StopNotify (BlueZ owns the
// client configuration descriptor) and arrive as PropertiesChanged "Value".
// Callbacks run on a thread of their own, so they may call back into the host;
// once unwatched or unregistered, a callback is not called again.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "devio/platform/DeliveryGate.h"
#include "devio/platform/GattHost.h"
#include "devio/platform/TimedWorker.h"
#include "devio/platform/linux/BluezObjects.h"
#include "devio/platform/linux/DbusThread.h"

namespace devio {

class BluezGattHost : public IGattHost, public std::enable_shared_from_this<BluezGattHost> {
public:
    static constexpr const char* kService = "org.bluez";

    // address empty: the system bus. Null when the bus cannot be reached.
    static std::shared_ptr<BluezGattHost> create(const std::string& address = {});

    explicit BluezGattHost(DbusThread::Opener opener);
    ~BluezGattHost() override;

    HostResult<std::vector<std::string>> findServices(const std::string& serviceUuid) override;
    HostResult<std::shared_ptr<IGattHandle>> open(const std::string& path) override;
    HostResult<GattRegistrationId> watchServices(const std::string& serviceUuid, ServiceCallback callback) override;
    void unwatchServices(GattRegistrationId registration) override;

    // Whether handles take the sockets BlueZ offers (AcquireNotify,
    // AcquireWrite) for notifications and writes without response; on by
    // default. Off: a D-Bus message each (for comparison). Handles opened
    // afterwards follow it.
    void setAcquiring(bool acquiring) { acquiring_ = acquiring; }
    bool acquiring() const { return acquiring_; }

    // For handles.
    bool connected() const { return thread_.connected(); }
    HostResult<BluezObjectMap> objects();
    // Runs a call on the bus thread; the reply (null message on failure).
    DbusConnection::Reply call(const std::string& path, const std::string& interface, const std::string& member,
                               const DbusConnection::Appender& append = {});
    std::optional<std::string> stringProperty(const std::string& path, const std::string& interface,
                                              const std::string& property);
    GattRegistrationId addValueCallback(const std::string& characteristic, IGattHandle::ValueCallback callback);
    // A value the characteristic notified, however it came (a signal, or the
    // socket of AcquireNotify): to its value callbacks, on their thread.
    void deliverValue(const std::string& characteristic, const std::vector<std::uint8_t>& value);
    bool removeValueCallback(GattRegistrationId id);
    bool removed(const std::string& service) const;
    // The object path behind a lower-case path this host reported.
    std::string object_path(const std::string& path) const;

private:
    void install_matches(DbusConnection& connection);
    void on_interfaces_added(sd_bus_message* message);
    void on_interfaces_removed(sd_bus_message* message);
    void on_properties_changed(sd_bus_message* message);
    // A device's ServicesResolved: its services waiting for it are announced.
    void on_device_changed(const std::string& device, const BluezProperties& changed);
    // Whether the device of a service has its services resolved.
    static bool resolved(const BluezObjectMap& objects, const BluezProperties& service);
    // BlueZ gone: every service it had leaves.
    void on_name_owner_changed(sd_bus_message* message);
    void announce(const std::string& path, const std::string& uuid, bool arrived);
    // The callback of a registration still in force, or none.
    ServiceCallback service_callback(GattRegistrationId id) const;
    IGattHandle::ValueCallback value_callback(GattRegistrationId id) const;
    std::string remember(const std::string& object, const std::string& uuid);

    mutable std::mutex mutex_;
    GattRegistrationId next_ = 1;
    std::map<GattRegistrationId, std::pair<std::string, ServiceCallback>> watches_;
    std::map<GattRegistrationId, std::pair<std::string, IGattHandle::ValueCallback>> values_;
    std::map<std::string, std::string> service_uuids_;  // services seen, by object path
    std::map<std::string, std::string> object_paths_;   // lower-case path -> object path
    std::set<std::string> removed_;
    // Devices seen added or changed: whether their services are resolved.
    std::map<std::string, bool> devices_;
    // The device of each service seen, by object path.
    std::map<std::string, std::string> service_owners_;
    // Services listed by BlueZ whose device has not (or no longer) resolved
    // its services: not announced, counted as removed until it does.
    std::set<std::string> withdrawn_;
    std::atomic<bool> acquiring_{true};
    DeliveryGate gate_;
    TimedWorker callbacks_;
    DbusThread thread_;  // last: its thread ends before the members it uses go
};

}  // namespace devio
