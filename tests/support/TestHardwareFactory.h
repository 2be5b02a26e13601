/*
 * Records each factory call by name in calls, in order, so a test can check which buses and
 * devices the manager asked for. The primary bus is the prepared primary field, combiner and
 * pairing buses are new TestBus objects wrapping the bus passed in, and devices are TestDevice or
 * TestReceiverBus objects that all write to the one journal. Each object made is also kept in a
 * field for the test to inspect.
 */
#pragma once
// The device manager's factories for tests, in one object: hands out a
// primary bus the test prepared, wraps it in labelled filter doubles and
// makes recording devices.

#include <memory>
#include <string>
#include <vector>

#include "devio/hardware/IBusFactory.h"
#include "devio/protocol/IDeviceFactory.h"
#include "devio/base/ThreadError.h"
#include "tests/support/TestHardware.h"
#include "tests/support/TestProtocolDevice.h"

namespace devio::test {

class TestHardwareFactory : public IBusFactory, public IDeviceFactory {
public:
    // Hands out the same bus on every call. failing_primaries makes the first calls fail with
    // HostApiMissing and a null bus; the call is recorded either way.
    std::shared_ptr<IHardwareBus> make_primary_bus(const std::shared_ptr<IBusOwner>&) override {
        calls.push_back("primary");
        if (failing_primaries > 0) {
            --failing_primaries;
            set_thread_error(HostApiMissing, 0, "no host HID");
            return nullptr;
        }
        return primary;
    }

    std::shared_ptr<IHardwareBus> make_combiner_bus(const std::shared_ptr<IBusOwner>&,
                                                    std::shared_ptr<IHardwareBus> bus) override {
        calls.push_back("combiner");
        // A new combiner replaces any kept from an earlier call. It copies the Bluetooth and
        // secondary bus lists of the wrapped bus as they are now, so later changes to those lists
        // are not seen.
        combiner = std::make_shared<TestBus>("combiner");
        combiner->wraps = bus;
        combiner->bluetooth = bus->bluetooth_busses();
        combiner->secondaries = bus->secondary_busses();
        return combiner;
    }

    std::shared_ptr<IHardwareBus> make_pairing_bus(const std::shared_ptr<IBusOwner>&,
                                                   std::shared_ptr<IHardwareBus> bus) override {
        calls.push_back("pairing");
        pairing = std::make_shared<TestBus>("pairing");
        pairing->wraps = bus;
        return pairing;
    }

    std::shared_ptr<IDevice> make_device(const std::shared_ptr<IDeviceManager>&,
                                         std::shared_ptr<IHardwareDevice> hwdev) override {
        calls.push_back("device");
        // The device notes into this factory's journal member, so the factory must outlive the
        // devices.
        auto device = std::make_shared<TestDevice>(hwdev, &journal);
        devices.push_back(device);
        return device;
    }

    std::shared_ptr<IDevice> make_receiver_bus(const std::shared_ptr<IDeviceManager>&,
                                               std::shared_ptr<IHardwareDevice> hwdev, std::uint8_t link_protocol,
                                               unsigned slots) override {
        calls.push_back("receiver");
        auto receiver = std::make_shared<TestReceiverBus>(hwdev, &journal, link_protocol, slots);
        // Each receiver starts with the current receiver_failures count and with its children
        // paired in slots 0, 1, 2 and so on, in the order of receiver_children.
        receiver->failing_enumerations = receiver_failures;
        for (std::uint16_t pid : receiver_children) receiver->pair(static_cast<unsigned>(receiver->paired.size()), pid);
        receivers.push_back(receiver);
        return receiver;
    }

    // Only TestDevice objects, receivers included, record the directory; other devices are
    // ignored.
    void device_persistent_data_directory(const std::shared_ptr<IDevice>& device, const std::string& dir) override {
        if (auto test_device = std::dynamic_pointer_cast<TestDevice>(device)) test_device->directories.push_back(dir);
    }

    std::shared_ptr<TestBus> primary = std::make_shared<TestBus>("primary");
    int failing_primaries = 0;
    int receiver_failures = 0;
    std::vector<std::uint16_t> receiver_children;

    std::vector<std::string> calls;
    std::vector<std::string> journal;
    std::shared_ptr<TestBus> combiner;
    std::shared_ptr<TestBus> pairing;
    std::vector<std::shared_ptr<TestDevice>> devices;
    std::vector<std::shared_ptr<TestReceiverBus>> receivers;
};

}  // namespace devio::test
