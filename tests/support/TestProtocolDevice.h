/*
 * TestDevice counts the manager's init, uninit, shutdown and confirm calls and answers identity
 * questions from the hardware device it was made for. Uninit and shutdown also append a line such
 * as 'shutdown <path>' to a journal that can be shared by many devices, giving the order of those
 * calls across devices. TestReceiverBus adds a bus face that lists the devices paired through
 * pair(), whose paths extend its own with ':slot'.
 */
#pragma once
// Protocol-device doubles: a device that records what the manager asks of it,
// and a receiver that is both a device and the bus of its paired devices.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devio/base/IDeviceManager.h"
#include "devio/base/Producer.h"
#include "devio/base/ThreadError.h"
#include "devio/hardware/IHardwareBus.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/protocol/IDevice.h"
#include "tests/support/DeviceStub.h"
#include "tests/support/TestHardware.h"

namespace devio::test {

class TestDevice : public DeviceStub {
public:
    // journal may be null, and then note records nothing; otherwise the vector must outlive the
    // device.
    TestDevice(std::shared_ptr<IHardwareDevice> hwdev, std::vector<std::string>* journal)
        : hwdev_(std::move(hwdev)), journal_(journal) {}

    // Only a weak pointer to the manager is kept, so the device does not keep the manager alive.
    void initDevice(std::shared_ptr<IDeviceManager> manager) override {
        manager_ = manager;
        ++init_calls;
    }
    void uninitDevice() override {
        ++uninit_calls;
        note("uninit");
    }
    // A device counts as removed from its first uninit call on.
    bool removed() override { return uninit_calls > 0; }
    // Both hardware_type and bus_type report the hardware device's bus type.
    int hardware_type() override { return hwdev_->bus_type(); }
    int bus_type() override { return hwdev_->bus_type(); }
    int device_number() override { return hwdev_->device_number(); }
    std::shared_ptr<IHardwareBus> bus() override { return hwdev_->bus(); }
    std::string path() override { return hwdev_->path(); }
    std::uint16_t pid() override { return hwdev_->pid(); }
    std::string name() override { return hwdev_->name(); }
    bool shutdown() override {
        ++shutdown_calls;
        note("shutdown");
        return true;
    }
    std::weak_ptr<IDeviceManager> device_manager() override { return manager_; }
    void confirm_configuration() override { ++confirm_calls; }

    std::shared_ptr<IHardwareDevice> hardware() const { return hwdev_; }

    int init_calls = 0;
    int uninit_calls = 0;
    int shutdown_calls = 0;
    int confirm_calls = 0;
    std::vector<std::string> directories;  // from the factory's hook

protected:
    void note(const std::string& what) {
        if (journal_ != nullptr) journal_->push_back(what + " " + hwdev_->path());
    }

private:
    std::shared_ptr<IHardwareDevice> hwdev_;
    std::weak_ptr<IDeviceManager> manager_;
    std::vector<std::string>* journal_;
};

// A receiver: enumerating its paired devices fails the first
// failing_enumerations times, as a receiver that does not answer yet.
class TestReceiverBus : public TestDevice,
                        public IHardwareBus,
                        public Producer<IHardwareBus::PlugUnplug>,
                        public std::enable_shared_from_this<TestReceiverBus> {
public:
    TestReceiverBus(std::shared_ptr<IHardwareDevice> hwdev, std::vector<std::string>* journal, std::uint8_t link,
                    unsigned slots)
        : TestDevice(std::move(hwdev), journal), link_protocol(link), slot_count(slots) {}

    // As with TestBus, each pending failure sets NoResponse and returns an empty list, and
    // devices_calls counts every call.
    std::vector<std::shared_ptr<IHardwareDevice>> devices() override {
        ThreadError::clear();
        ++devices_calls;
        if (failing_enumerations > 0) {
            --failing_enumerations;
            set_thread_error(NoResponse, 0, "receiver did not answer");
            return {};
        }
        return paired;
    }

    // A paired device in slot (0-based), listed from now on.
    std::shared_ptr<TestHardwareDevice> pair(unsigned slot, std::uint16_t pid) {
        // For a receiver at path 'usb1', slot 2 gives 'usb1:2'. The device is typed as a receiver
        // device and points back weakly to this receiver, which must already be owned by a
        // shared_ptr. Pairing the same slot twice lists two devices.
        auto device = std::make_shared<TestHardwareDevice>(path() + ":" + std::to_string(slot), pid,
                                                           kBusTypeReceiver, weak_from_this());
        paired.push_back(device);
        return device;
    }

    std::uint8_t link_protocol;
    unsigned slot_count;
    int failing_enumerations = 0;
    int devices_calls = 0;
    std::vector<std::shared_ptr<IHardwareDevice>> paired;
};

}  // namespace devio::test
