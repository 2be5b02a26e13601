#pragma once
// A hardware device as the pairing filter presents it: follows the Bluetooth
// pairing and connection state of the device on its path, stays listed while
// the device is paired but absent, and turns Bluetooth events into Connect
// events. A device that is not a Bluetooth device passes through unchanged.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "devio/base/Producer.h"
#include "devio/base/Subscriber.h"
#include "devio/hardware/IBluetoothDevice.h"
#include "devio/hardware/IHardwareDevice.h"

namespace devio {

class PairingBus;

class PairingDevice : public IHardwareDevice,
                      public Subscriber<IHardwareDevice::Read>,
                      public Subscriber<IHardwareDevice::Write>,
                      public Subscriber<IBluetoothDevice::BtConnect>,
                      public Subscriber<IBluetoothDevice::BtFastConnect>,
                      public Subscriber<IBluetoothDevice::BtUnpair>,
                      public Producer<IHardwareDevice::Read>,
                      public Producer<IHardwareDevice::Write>,
                      public Producer<IHardwareDevice::Connect>,
                      public std::enable_shared_from_this<PairingDevice> {
public:
    static constexpr const char* kUnknownRadio = "unknown";

    // Subscribes to the Bluetooth device's events, so make it shared.
    static std::shared_ptr<PairingDevice> create(std::weak_ptr<PairingBus> bus, std::shared_ptr<IHardwareDevice> hwdev,
                                                 std::string path, std::uint16_t pid, std::string name,
                                                 std::string radio, std::shared_ptr<IBluetoothDevice> btdev,
                                                 int bus_type);
    PairingDevice(std::weak_ptr<PairingBus> bus, std::shared_ptr<IHardwareDevice> hwdev, std::string path,
                  std::uint16_t pid, std::string name, std::string radio, std::shared_ptr<IBluetoothDevice> btdev,
                  int bus_type);
    ~PairingDevice() override;
    PairingDevice(const PairingDevice&) = delete;
    PairingDevice& operator=(const PairingDevice&) = delete;

    // IHardwareDevice.
    bool connected() override;
    bool open() override;
    void close() override;
    bool write(std::vector<Byte> report, bool blocking) override;
    std::shared_ptr<IHardwareBus> bus() override;
    std::string path() override { return path_; }
    std::uint16_t pid() override { return pid_; }
    std::string name() override;
    // Takes name when it has none of its own (the one the pairing file remembers).
    void adopt_name(const std::string& name);
    int receiver_counter() override { return 0; }
    int bus_type() override { return bus_type_; }
    int device_number() override;
    bool verify_connection_following_timeout() override;
    // The data channel's report layout, while there is one.
    int collection_bit() override;
    int collection_mask() override;
    int report_length() override;
    int timeout_hint_ms() override;
    bool read_while_waiting(std::chrono::steady_clock::time_point deadline, const TakeReply& take,
                            const std::function<bool()>& done) override;
    bool on_read_thread() override;
    std::string exchange_lock_scope() override;

    // Pairing state, for the bus.
    bool visible();
    bool verify_pairing();  // true: the pairing is lost
    void data_connect(std::shared_ptr<IHardwareDevice> hwdev);
    void data_disconnect();
    void update_pairing(const std::string& radio);
    void add_monitor(std::shared_ptr<IHardwareDevice> monitor);
    std::shared_ptr<IHardwareDevice> take_monitor(const std::shared_ptr<IHardwareDevice>& device);
    bool has_hwdev();
    std::shared_ptr<IBluetoothDevice> btdev() const { return btdev_; }
    std::string radio();
    bool is_bletavro() const { return is_bletavro_; }

    // Bluetooth events.
    void onBtConnect(std::string radio) override;
    void onBtPairingResolve(std::string radio) override;
    void onBtDisconnect() override;
    void onBtFastConnect(std::string radio) override;
    void onBtFastDisconnect() override;
    void onBtUnpair(std::string radio) override;
    // Channel events, passed on unchanged.
    void onRead(std::vector<Byte> data, bool from_receiver, unsigned sys_error, unsigned length) override;
    void onTakenRead(std::vector<Byte> data, unsigned length) override;
    void onWrite(std::vector<Byte> data, ErrorCode err, unsigned sys_error) override;

protected:
    bool on_subscribe(IHardwareDevice::Read* subscriber) override;
    bool on_subscribe(IHardwareDevice::Write* subscriber) override;
    bool on_subscribe(IHardwareDevice::Connect* subscriber) override;

private:
    void subscribe_bluetooth();
    std::shared_ptr<IHardwareDevice> hwdev();
    std::shared_ptr<IHardwareDevice> monitor();
    void produce_connect(bool connected);

    const std::weak_ptr<PairingBus> bus_;
    const std::shared_ptr<IBluetoothDevice> btdev_;
    const std::string path_;
    const std::uint16_t pid_;
    const int bus_type_;
    const bool is_bletavro_;

    // The channels change on the run-loop thread while callers on other
    // threads write and read through them.
    mutable std::mutex mutex_;
    std::shared_ptr<IHardwareDevice> hwdev_;
    std::shared_ptr<IHardwareDevice> monitor_;
    std::string name_;
    bool name_from_bluetooth_ = false;
    std::string radio_;

    std::atomic<bool> bt_connected_;
    std::atomic<bool> realtime_bt_connected_;
    std::atomic<bool> opened_{false};
    std::atomic<bool> reading_{false};
    std::atomic<bool> logging_writes_{false};
};

}  // namespace devio
