#pragma once
// The simulated host's Bluetooth stack: radios, devices paired to them, and
// their connections. A connected device is a node on the simulated HID host
// with the Bluetooth bus number and the device's address as its unique id.
// Control calls notify the listener on the calling thread, as the real stack
// does on the thread that serves it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devio/platform/BluetoothHost.h"
#include "sim/DeviceModel.h"
#include "sim/SimBackend.h"

namespace sim {

class SimBluetoothHost : public devio::IBluetoothHost {
public:
    explicit SimBluetoothHost(std::shared_ptr<SimBackend> backend);

    // IBluetoothHost.
    devio::HostResult<bool> start(std::weak_ptr<devio::IBluetoothHostListener> listener, std::string& problem) override;
    void stop() override;
    std::vector<std::string> radios() override;
    devio::HostResult<devio::BluetoothDeviceInfo> deviceInfo(const std::string& radio,
                                                             devio::BluetoothAddress address) override;
    std::optional<devio::BluetoothHidLink> deviceForHidPath(const std::string& path) override;

    // Control (any thread).
    // Without a stack, start() fails as on a host with no Bluetooth service.
    void setStackPresent(bool present);
    void addRadio(const std::string& radio);
    void removeRadio(const std::string& radio);
    void pair(devio::BluetoothAddress address, const std::string& radio, const std::string& name, bool lowEnergy);
    // The pairing is forgotten (and the device disconnected).
    void unpair(devio::BluetoothAddress address);
    // The device connects: its node (model) appears on the HID host. Returns
    // the node's serial, 0 when the device is not paired.
    std::uint32_t connect(devio::BluetoothAddress address, std::shared_ptr<IDeviceModel> model);
    void disconnect(devio::BluetoothAddress address);

    // "aa:bb:cc:dd:ee:ff", the form a HID node's unique id has.
    static std::string uniqText(devio::BluetoothAddress address);
    static std::optional<devio::BluetoothAddress> parseUniq(const std::string& text);

private:
    struct Paired {
        std::string radio;
        std::string name;
        bool lowEnergy = false;
        bool connected = false;
        std::uint32_t serial = 0;
    };
    std::shared_ptr<devio::IBluetoothHostListener> listener();
    void drop_node(Paired& device);

    const std::shared_ptr<SimBackend> backend_;
    std::mutex mutex_;
    bool stackPresent_ = true;
    std::weak_ptr<devio::IBluetoothHostListener> listener_;
    std::vector<std::string> radios_;
    std::map<devio::BluetoothAddress, Paired> devices_;
};

}  // namespace sim
