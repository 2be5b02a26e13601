#pragma once
// One GATT service of the maker on a Bluetooth Low Energy peripheral, as a
// hardware device (bus type 4): discovers the input/output characteristic and
// its client configuration, writes protocol reports as characteristic values
// and turns notified values back into 20-byte input reports. Notifications
// are switched on by the first write; configuration item 6 blocks writes and
// switches them off. Keep it in a shared pointer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/platform/GattHost.h"

namespace devio {

class GattBus;
class Win32Bus;

class GattDevice : public IHardwareDevice,
                   public Producer<IHardwareDevice::Write>,
                   public Producer<IHardwareDevice::Read>,
                   public Producer<IHardwareDevice::Connect>,
                   public std::enable_shared_from_this<GattDevice> {
public:
    GattDevice(std::weak_ptr<GattBus> bus, std::weak_ptr<Win32Bus> hid_bus, std::shared_ptr<IGattHost> system,
               std::string path);
    ~GattDevice() override;
    GattDevice(const GattDevice&) = delete;
    GattDevice& operator=(const GattDevice&) = delete;

    bool connected() override { return true; }
    bool open() override;
    void close() override;
    bool write(std::vector<Byte> report, bool blocking) override;
    std::shared_ptr<IHardwareBus> bus() override;
    std::string path() override { return path_; }
    std::string exchange_lock_scope() override { return system_ ? system_->lockScope() : std::string(); }
    std::uint16_t pid() override { return pid_.load(); }
    std::string name() override { return {}; }
    int receiver_counter() override { return 0; }
    int bus_type() override { return kBusTypeGatt; }
    int device_number() override { return 0; }
    bool verify_connection_following_timeout() override;
    // The thread the host's Bluetooth stack calls back on: it raises this
    // device's reports and would carry the reply an exchange there waits for.
    bool on_read_thread() override { return event_thread_.load() == std::this_thread::get_id(); }

    bool is_open() const;
    bool notifications_enabled() const;
    bool fixed_length() const { return fixed_length_.load(); }

protected:
    bool on_subscribe(IHardwareDevice::Read* subscriber) override;
    void on_unsubscribe(IHardwareDevice::Read* subscriber) override;

private:
    bool open_locked();
    bool open_gatt_locked();
    void discover_characteristic(const std::shared_ptr<IGattHandle>& handle, const GattCharacteristicRecord& c);
    void discover_descriptors(const std::shared_ptr<IGattHandle>& handle, const GattCharacteristicRecord& c,
                              bool chosen);
    void read_product_id(const std::shared_ptr<IGattHandle>& handle);
    void close_locked();
    bool read_register_locked();
    void read_unregister_locked();
    bool read_enable_locked();
    bool refuse(ErrorCode err, const char* text);
    void gatt_event(const GattValueEvent& event);
    void produce_write(std::vector<Byte> data, ErrorCode err, unsigned sys);

    std::atomic<bool> read_wanted_{false};
    std::atomic<std::uint16_t> pid_{0};
    const std::weak_ptr<GattBus> bus_;
    const std::weak_ptr<Win32Bus> hid_bus_;
    const std::shared_ptr<IGattHost> system_;
    const std::string path_;

    // Guards everything below except the atomics; never held while an
    // event is produced.
    mutable std::mutex mutex_;
    bool open_ = false;
    std::vector<GattDescriptorRecord> enable_descriptors_;
    std::vector<GattCharacteristicRecord> io_characteristics_;
    bool gatt_info_read_ = false;
    std::shared_ptr<IGattHandle> handle_;
    bool registered_ = false;
    std::vector<GattRegistrationId> event_handles_;
    bool notifications_enabled_ = false;
    bool notifications_on_ = false;  // what the last enabling wrote (off while item 6 is set)
    // Read by value callbacks without the lock; set before any registration.
    std::atomic<bool> fixed_length_{false};
    std::atomic<bool> destructed_{false};
    // Where the last value event came from (none yet: no thread matches).
    std::atomic<std::thread::id> event_thread_{};
};

}  // namespace devio
