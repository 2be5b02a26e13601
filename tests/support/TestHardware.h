/*
 * Hardware doubles whose answers are public fields a test sets and whose call counts it reads
 * afterwards. Devices made by a bus's add keep a weak pointer back to that bus, so the bus must
 * already be owned by a shared_ptr when add is called. TestBus lists its added devices or forwards
 * listing to a wrapped bus, and sends plug, unplug and power events to its subscribers through
 * Producer.
 */
#pragma once
// Hardware doubles for the device manager tests: a hardware device with a
// settable identity and a bus that lists and plugs them on demand.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/base/ThreadError.h"
#include "devio/hardware/IBluetoothBus.h"
#include "devio/hardware/IHardwareBus.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/hardware/IHardwareSecondaryBus.h"

namespace devio::test {

// Every call succeeds except open, which returns the opens field so a test can make opening fail;
// open_calls counts attempts either way.
class TestHardwareDevice : public IHardwareDevice {
public:
    TestHardwareDevice(std::string path, std::uint16_t pid, int bus_type = kBusTypeHost,
                       std::weak_ptr<IHardwareBus> bus = {})
        : path_(std::move(path)), pid_(pid), bus_type_(bus_type), bus_(std::move(bus)) {}

    bool connected() override { return true; }
    bool open() override {
        ++open_calls;
        return opens;
    }
    void close() override {}
    bool write(std::vector<Byte>, bool) override { return true; }
    // Null when no bus was given or that bus is gone, since only a weak pointer is kept.
    std::shared_ptr<IHardwareBus> bus() override { return bus_.lock(); }
    std::string path() override { return path_; }
    std::uint16_t pid() override { return pid_; }
    std::string name() override { return "test device"; }
    int receiver_counter() override { return 0; }
    int bus_type() override { return bus_type_; }
    int device_number() override { return 0; }

    void set_bus(std::weak_ptr<IHardwareBus> bus) { bus_ = std::move(bus); }

    bool opens = true;
    int open_calls = 0;

private:
    std::string path_;
    std::uint16_t pid_;
    int bus_type_;
    std::weak_ptr<IHardwareBus> bus_;
};

// Reports no paired device for any path.
class TestBluetoothBus : public IBluetoothBus {
public:
    std::shared_ptr<IBluetoothDevice> device_paired_on_path(std::string) override { return nullptr; }
};

// A bus whose answers the test sets. When it wraps another bus it lists the
// wrapped bus's devices, as a filter would.
class TestBus : public IHardwareBus,
                public Producer<IHardwareBus::PlugUnplug>,
                public std::enable_shared_from_this<TestBus> {
public:
    explicit TestBus(std::string label = "bus") : label(std::move(label)) {}

    // Clears the thread error first, so a caller sees only one set by this call. While
    // failing_enumerations is positive, each call uses up one failure, sets HostCallFailed and
    // returns an empty list: with 2, the first two calls fail and the third lists devices.
    // devices_calls counts failed calls too.
    std::vector<std::shared_ptr<IHardwareDevice>> devices() override {
        ThreadError::clear();
        ++devices_calls;
        if (failing_enumerations > 0) {
            --failing_enumerations;
            set_thread_error(HostCallFailed, 5, "enumeration failed");
            return {};
        }
        // A wrapping bus forwards the call, so its own present list is not used.
        if (wraps) return wraps->devices();
        return present;
    }
    std::vector<std::shared_ptr<IBluetoothBus>> bluetooth_busses() override { return bluetooth; }
    // Records every directory handed down, duplicates included, in call order.
    void persistent_data_directory(std::string dir) override { directories.push_back(std::move(dir)); }
    bool needs_combiner() override { return combiner; }
    std::vector<std::shared_ptr<IHardwareSecondaryBus>> secondary_busses() override { return secondaries; }
    void refresh() override { ++refresh_calls; }
    std::shared_ptr<IHardwareBus> underlying_bus() override { return wraps; }

    // A device of this bus, listed from now on.
    std::shared_ptr<TestHardwareDevice> add(const std::string& path, std::uint16_t pid, int bus_type = kBusTypeHost) {
        // weak_from_this is empty unless this bus is already owned by a shared_ptr; otherwise the
        // device's bus() returns null.
        auto device = std::make_shared<TestHardwareDevice>(path, pid, bus_type, weak_from_this());
        present.push_back(device);
        return device;
    }
    // Sends onPlug to the current subscribers through produce, with a label naming the event. The
    // device is not added to present, so devices() lists it only if the test also adds it.
    void plug(std::shared_ptr<IHardwareDevice> device) {
        produce([device](PlugUnplug* s) { s->onPlug(device); }, "TestBus::PlugUnplug::onPlug");
    }
    void unplug(std::shared_ptr<IHardwareDevice> device) {
        produce([device](PlugUnplug* s) { s->onUnplug(device); }, "TestBus::PlugUnplug::onUnplug");
    }
    void power_change(bool standBy) {
        produce([standBy](PlugUnplug* s) { s->onPowerChange(standBy); }, "TestBus::PlugUnplug::onPowerChange");
    }

    std::string label;
    // When set, devices() and underlying_bus() answer with this wrapped bus.
    std::shared_ptr<IHardwareBus> wraps;
    std::vector<std::shared_ptr<IHardwareDevice>> present;
    std::vector<std::shared_ptr<IBluetoothBus>> bluetooth;
    std::vector<std::shared_ptr<IHardwareSecondaryBus>> secondaries;
    bool combiner = false;
    int failing_enumerations = 0;
    int devices_calls = 0;
    int refresh_calls = 0;
    std::vector<std::string> directories;
};

// Lists only devices added to it, ignores device-change messages and never sets a thread error.
class TestSecondaryBus : public IHardwareSecondaryBus,
                         public Producer<IHardwareBus::PlugUnplug>,
                         public std::enable_shared_from_this<TestSecondaryBus> {
public:
    std::vector<std::shared_ptr<IHardwareDevice>> devices() override {
        ThreadError::clear();
        return present;
    }
    void process_wm_devicechange(unsigned, const DeviceChangeHeader*) override {}

    std::shared_ptr<TestHardwareDevice> add(const std::string& path, std::uint16_t pid, int bus_type) {
        auto device = std::make_shared<TestHardwareDevice>(path, pid, bus_type, weak_from_this());
        present.push_back(device);
        return device;
    }

    std::vector<std::shared_ptr<IHardwareDevice>> present;
};

}  // namespace devio::test
