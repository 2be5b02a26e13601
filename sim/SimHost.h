#pragma once
// The simulated HID host: presents the devices of a scenario (or devices a
// test plugs itself) through the same interface as the real host, injects
// the scenario's faults and records all traffic.

#include <functional>
#include <memory>
#include <mutex>

#include "devio/platform/HidHost.h"
#include "sim/DeviceModel.h"
#include "sim/Scenario.h"
#include "sim/SimBackend.h"
#include "sim/SimGattHost.h"
#include "sim/SimBluetoothHost.h"
#include "sim/TrafficRecorder.h"

namespace sim {

class SimHost : public devio::IHidHost {
public:
    // Plugs the scenario's devices (after its plug-in delay).
    explicit SimHost(Scenario scenario = {});
    ~SimHost() override;
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    devio::HidEnumeration enumerate() override;
    devio::HostResult<std::shared_ptr<devio::IHidHandle>> open(const std::string& path) override;
    std::unique_ptr<devio::IHidMonitor> createMonitor() override;
    devio::HostResult<std::string> instanceFromPath(const std::string& path) override;
    devio::HostResult<std::string> parentInstance(const std::string& instance) override;
    // As the Linux host: a refused node of the maker gets the udev rule hint.
    std::string describeOpenError(const std::string& path, devio::HostError error) override;
    // As the Linux host, from the device's identity.
    std::optional<devio::HidAttributes> idsWithoutOpening(const std::string& path) override;
    std::shared_ptr<devio::IGattHost> gattHost() override { return gatt_; }
    std::string lockScope() const override;
    // Null until enableBluetooth() (or the scenario's bluetooth key).
    std::shared_ptr<devio::IBluetoothHost> bluetooth() override;

    // Gives this host a Bluetooth stack (once; later calls return the same).
    std::shared_ptr<SimBluetoothHost> enableBluetooth();
    // The radio and address the scenario's Bluetooth mouse uses.
    static constexpr const char* kScenarioRadio = "sim#bluetooth#hci0";
    static constexpr devio::BluetoothAddress kScenarioMouseAddress = 0x001122334455;

    // Test and scenario control. Serial numbers name one device instance.
    std::uint32_t plug(std::shared_ptr<IDeviceModel> model, Millis delay = Millis{0});
    bool unplug(std::uint32_t serial);
    // A report from the device as if it sent it by itself.
    bool inject(std::uint32_t serial, std::vector<std::uint8_t> report, Millis delay = Millis{0});
    std::vector<PresentDevice> devices();
    // Waits until a device with this product id is present / absent.
    bool waitForProduct(std::uint16_t productId, Millis timeout);
    bool waitForNoProduct(std::uint16_t productId, Millis timeout);

    const Scenario& scenario() const { return *scenario_; }
    TrafficRecorder& recorder() { return *recorder_; }
    // The Bluetooth Low Energy side of the host.
    SimGattHost& gatt() { return *gatt_; }

    // The models a scenario's device kind starts as.
    static std::shared_ptr<IDeviceModel> makeModel(DeviceKind kind, const std::shared_ptr<const Scenario>& scenario);

private:
    const std::shared_ptr<const Scenario> scenario_;
    const std::shared_ptr<TrafficRecorder> recorder_;
    const std::shared_ptr<SimBackend> backend_;
    const std::shared_ptr<SimGattHost> gatt_;
    const std::string ownLockScope_;
    std::mutex bluetoothMutex_;
    std::shared_ptr<SimBluetoothHost> bluetooth_;
};

}  // namespace sim
