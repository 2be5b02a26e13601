#pragma once
// One Bluetooth device of the host's stack, made and kept by its
// BluetoothMicrosoftBus: answers connection, radio, pairing and name queries
// through the bus and carries the bus's connection events to subscribers.
// The name is a role (the host's Bluetooth device), whatever host runs it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "devio/base/Producer.h"
#include "devio/hardware/IBluetoothDevice.h"

namespace devio {

class BluetoothMicrosoftBus;

class BluetoothMicrosoftDevice : public IBluetoothDevice,
                                 public Producer<IBluetoothDevice::BtConnect>,
                                 public Producer<IBluetoothDevice::BtFastConnect>,
                                 public Producer<IBluetoothDevice::BtUnpair>,
                                 public std::enable_shared_from_this<BluetoothMicrosoftDevice> {
public:
    BluetoothMicrosoftDevice(std::weak_ptr<BluetoothMicrosoftBus> bus, std::string address_text,
                             std::uint64_t address, int bus_type);
    ~BluetoothMicrosoftDevice() override;

    bool connected() override;
    std::string connected_radio(std::string path, int bus_type) override;
    bool verify_pairing(std::string& radio) override;
    bool radio_present(std::string radio) override;
    int bt_type() override { return bus_type_; }
    std::string name() override;
    bool verify_connection_following_timeout() override;
    std::shared_ptr<IBluetoothBus> bus() override;
    std::string path() override { return address_text_; }

    std::uint64_t address() const { return address_; }

    // Called by the bus: they only inform subscribers (and record the radio).
    void connect(std::string radio);
    void disconnect();
    void unpair(std::string radio);
    void resolve_unknown_connected_radio(std::string radio);

protected:
    bool on_subscribe(IBluetoothDevice::BtConnect* subscriber) override;

private:
    const std::string address_text_;
    const std::weak_ptr<BluetoothMicrosoftBus> bus_;
    bool connected_ = false;
    bool connected_known_ = false;
    std::string connected_radio_;
    std::mutex mutex_;
    const std::uint64_t address_;
    const int bus_type_;
};

}  // namespace devio
