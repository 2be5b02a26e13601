// A wireless receiver through the device manager and its run loop on the
// simulated host: its paired devices are enumerated and follow the
// receiver's notifications; the receiver's register bits are kept; the
// status a paired device sends is handled off the receiver's read thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "devio/base/ConfigurationConstants.h"
#include "devio/features/IFeature0020ConfigChange.h"
#include "devio/hardware/IHardwareBus.h"
#include "devio/manager/DeviceManager.h"
#include "devio/protocol/Device.h"
#include "devio/protocol/TVR10Command.h"
#include "devio/protocol/VarnelBus.h"
#include "devio/protocol/VarnelDevice.h"
#include "tests/support/NestedExchange.h"
#include "tests/support/ReceiverRig.h"
#include "tests/support/TestHardware.h"

namespace devio::test {
namespace {

using Register = std::array<std::uint8_t, 3>;
using Lines = std::vector<std::string>;

TEST(VarnelBusTest, EnumeratesThePairedDevicesOfEachReceiverProduct) {
    const struct {
        const char* scenario;
        std::uint16_t receiverPid;
        Lines arrivals;
    } cases[] = {
        {"receiver-slots=6,paired=mouse+tavro10", 0x0010, {"arrival 0x0010", "arrival 0x4001", "arrival 0x4002"}},
        {"receiver-slots=7,paired=keyboard+wheelmouse+mouse+tavro10+keyboard+wheelmouse+mouse", 0x0014,
         {"arrival 0x0014", "arrival 0x4003", "arrival 0x4004", "arrival 0x4001", "arrival 0x4002", "arrival 0x4003",
          "arrival 0x4004", "arrival 0x4001"}},
        {"receiver-slots=1,paired=keyboard", 0x0013, {"arrival 0x0013", "arrival 0x4003"}},
        {"receiver-slots=2,paired=none", 0x0011, {"arrival 0x0011"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        ReceiverRig rig(c.scenario);
        rig.connect();
        ASSERT_TRUE(rig.saw(c.arrivals.size()));
        EXPECT_EQ(rig.arrivals.lines, c.arrivals);
        EXPECT_EQ(rig.receiver->registerZero(), (Register{0x00, 0x01, 0x00})) << "connection notifications on";

        auto bus = rig.receiver_bus();
        ASSERT_TRUE(bus);
        EXPECT_EQ(bus->pid(), c.receiverPid);
        EXPECT_EQ(bus->bus_type(), kBusTypeHost);
        EXPECT_EQ(bus->receiver_devices().size(), c.arrivals.size() - 1);
        for (std::size_t k = 1; k < rig.arrivals.present.size(); ++k) {
            const auto& paired = rig.arrivals.present[k];
            EXPECT_EQ(paired->bus_type(), kBusTypeReceiver);
            EXPECT_EQ(paired->device_number(), static_cast<int>(k));
            EXPECT_EQ(paired->path(), bus->path() + ":" + std::to_string(k - 1));
            EXPECT_EQ(paired->bus(), std::static_pointer_cast<IHardwareBus>(bus));
            EXPECT_TRUE(paired->connected());
        }
    }
}

TEST(VarnelBusTest, PairedDevicesAnswerThroughTheirSlot) {
    ReceiverRig rig("receiver-slots=6,paired=tavro10+keyboard");
    rig.connect();
    ASSERT_TRUE(rig.saw(3));
    auto keyboard = std::dynamic_pointer_cast<Device>(rig.device(0x4003));
    ASSERT_TRUE(keyboard);
    EXPECT_EQ(keyboard->name(), "R88 VANTA Keyb");  // register 0xB5 of the receiver, cut at the reply's end
    ASSERT_TRUE(keyboard->load_feature_root(false));           // a 2.0 exchange through device number 2
    EXPECT_TRUE(keyboard->feature_by_id(0x1D4B));
    EXPECT_TRUE(keyboard->feature<IFeature0020ConfigChange>());

    // A 1.0 device behind the receiver answers its registers through device number 1.
    auto legacy = rig.device(0x4002);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->name(), "Tavro 1.0 Keyb");
    std::vector<Byte> reply;
    ASSERT_TRUE(legacy->sendSynchronousCommand({0x10, 0xFF, 0x80, 0x07, 0x12, 0x34, 0x56}, reply, 0, {}));
    reply.clear();
    ASSERT_TRUE(legacy->sendSynchronousCommand({0x10, 0xFF, 0x81, 0x07, 0x00, 0x00, 0x00}, reply, 0, {}));
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ((std::vector<Byte>(reply.begin() + 4, reply.end())), (std::vector<Byte>{0x12, 0x34, 0x56}));
}

class Reports : public Subscriber<IDevice::Report> {
public:
    ~Reports() override { unsubscribe_all(); }
    void onReport(const std::vector<Byte>& report, unsigned, unsigned, IDevice::ReportType type) override {
        if (type == IDevice::Notification) lines.add(std::to_string(report[1]) + " " + std::to_string(report[2]));
    }
    EventLines lines;
};

// The 1.0 notifications a paired device sends reach that device alone, as its own.
TEST(VarnelBusTest, APairedDevicesNotificationsReachIt) {
    ReceiverRig rig("receiver-slots=6,paired=tavro10+keyboard");
    rig.connect();
    ASSERT_TRUE(rig.saw(3));
    auto legacy = rig.device(0x4002);
    auto keyboard = rig.device(0x4003);
    ASSERT_TRUE(legacy && keyboard);
    auto legacyReports = std::make_shared<Reports>();
    auto keyboardReports = std::make_shared<Reports>();
    ASSERT_TRUE(legacyReports->subscribe(legacy, kDeliveryImmediate, "test"));
    ASSERT_TRUE(keyboardReports->subscribe(keyboard, kDeliveryImmediate, "test"));
    // A program follows its devices' connections, which starts their reading.
    auto connections = std::make_shared<ReceiverRig::Connections>();
    ASSERT_TRUE(connections->subscribe(legacy, kDeliveryImmediate, "test"));
    ASSERT_TRUE(connections->subscribe(keyboard, kDeliveryImmediate, "test"));

    ASSERT_TRUE(rig.tell(rig.receiver->deviceNotification(0, 0x4B, {0x01, 0x00, 0x00, 0x00})));
    ASSERT_TRUE(rig.tell(rig.receiver->deviceNotification(0, 0x49, {0x00, 0x51, 0x00, 0x00})));
    ASSERT_TRUE(rig.tell(rig.receiver->deviceNotification(1, 0x4B, {0x01, 0x00, 0x00, 0x00})));
    EXPECT_EQ(legacyReports->lines.all(), (Lines{"255 75", "255 73"}));  // the slot's index stands for the device
    EXPECT_EQ(keyboardReports->lines.all(), Lines{"255 75"});
}

TEST(VarnelBusTest, PairedDevicesFollowTheReceiverAtRunTime) {
    ReceiverRig rig("receiver-slots=6,paired=keyboard");
    rig.connect();
    ASSERT_TRUE(rig.saw(2));
    auto keyboard = rig.device(0x4003);
    ASSERT_TRUE(keyboard);
    auto connections = std::make_shared<ReceiverRig::Connections>();
    ASSERT_TRUE(connections->subscribe(keyboard, kDeliveryImmediate, "test"));

    ASSERT_TRUE(rig.tell(rig.receiver->setLink(0, false)));
    EXPECT_FALSE(keyboard->connected());
    ASSERT_TRUE(rig.tell(rig.receiver->setLink(0, true)));
    EXPECT_TRUE(keyboard->connected());
    EXPECT_EQ(connections->lines.all(), (Lines{"disconnect", "connect"}));

    // Pairing into a free slot plugs a device; unpairing it unplugs it.
    ASSERT_TRUE(rig.tell(rig.receiver->pairNow(1, *sim::ReceiverModel::pairedDevice(sim::DeviceKind::WheelMouse,
                                                                                   rig.scenario_))));
    ASSERT_TRUE(rig.tell(rig.receiver->unpairNow(1)));
    // Another product in an occupied slot replaces the device there.
    ASSERT_TRUE(rig.tell(rig.receiver->pairNow(0, *sim::ReceiverModel::pairedDevice(sim::DeviceKind::Mouse,
                                                                                   rig.scenario_))));
    ASSERT_TRUE(rig.saw(6));  // the manager tells its subscribers on a later turn of the loop
    EXPECT_EQ(rig.arrivals.lines, (Lines{"arrival 0x0010", "arrival 0x4003", "arrival 0x4004", "removal 0x4004",
                                         "removal 0x4003", "arrival 0x4001"}));
    EXPECT_EQ(connections->lines.all(), (Lines{"disconnect", "connect", "disconnect"}));
}

TEST(VarnelBusTest, NotificationsTheBusMustIgnore) {
    ReceiverRig rig("receiver-slots=6,paired=keyboard");
    rig.connect();
    ASSERT_TRUE(rig.saw(2));
    const std::vector<std::vector<std::uint8_t>> ignored = {
        {0x10, 0x00, 0x41, 0x04, 0x00, 0x01, 0x40},  // device number 0
        {0x10, 0x07, 0x41, 0x04, 0x00, 0x01, 0x40},  // above the slot count
        {0x10, 0x02, 0x41, 0x0C, 0x00, 0x01, 0x40},  // another link protocol
        {0x10, 0x03, 0x40, 0x01, 0x00, 0x00, 0x00},  // a disconnection without byte 3 = 2
        {0x10, 0x05, 0x40, 0x02, 0x00, 0x00, 0x00},  // removal of an empty slot
        {0x10, 0x02, 0x41},                          // too short
    };
    for (const auto& report : ignored) ASSERT_TRUE(rig.tell(report));
    EXPECT_EQ(rig.arrivals.lines, (Lines{"arrival 0x0010", "arrival 0x4003"}));
}

TEST(VarnelBusTest, ReportsOfADisconnectedDeviceConnectItUnlessTheyAreErrors) {
    ReceiverRig rig("receiver-slots=6,paired=keyboard");
    rig.connect();
    ASSERT_TRUE(rig.saw(2));
    auto keyboard = rig.device(0x4003);
    ASSERT_TRUE(keyboard);
    auto connections = std::make_shared<ReceiverRig::Connections>();
    ASSERT_TRUE(connections->subscribe(keyboard, kDeliveryImmediate, "test"));
    ASSERT_TRUE(rig.tell(rig.receiver->setLink(0, false)));

    ASSERT_TRUE(rig.tell({0x10, 0x01, 0x8F, 0x00, 0x1A, 0x09, 0x00}));  // an error reply: still away
    EXPECT_FALSE(keyboard->connected());
    ASSERT_TRUE(rig.tell({0x11, 0x01, 0x05, 0x00, 0x01, 0x02, 0x03}));  // anything else: it is back
    EXPECT_TRUE(keyboard->connected());
    EXPECT_EQ(connections->lines.all(), (Lines{"disconnect", "connect"}));
}

// Which of our bits the receiver's registers hold as a paired device is
// configured, gets pending changes, and as the library shuts down.
TEST(VarnelBusTest, SoftwarePresentAndSlotBitsFollowTheConfiguration) {
    const struct {
        const char* name;
        bool pending;
        Register reg03;
    } cases[] = {
        {"configured", false, {0x00, 0x00, 0x00}},
        {"pending changes mark the slot", true, {0x02, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverRig rig("receiver-slots=6,paired=tavro10+keyboard");
        rig.connect();
        ASSERT_TRUE(rig.saw(3));
        auto keyboard = rig.device(0x4003);
        ASSERT_TRUE(keyboard);
        auto feature = keyboard->feature_by_id(0x0020);
        ASSERT_TRUE(feature);
        ASSERT_TRUE(c.pending ? keyboard->set_pending(feature) : keyboard->set_configured(feature));
        EXPECT_EQ(rig.receiver->registerZero(), (Register{0x00, 0x09, 0x00}));
        EXPECT_EQ(rig.receiver->registerThree(), c.reg03);

        // Shutting the library down withdraws the software-present bit.
        rig.facade.reset();
        EXPECT_EQ(rig.receiver->registerZero(), (Register{0x00, 0x01, 0x00}));
    }
}

TEST(VarnelBusTest, ARegisterZeroOverwriteIsRestored) {
    const struct {
        const char* name;
        bool configured;
        Register restored;
    } cases[] = {
        {"nothing configured: notifications only", false, {0x00, 0x01, 0x00}},
        {"a configured device: software present too", true, {0x00, 0x09, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverRig rig("receiver-slots=6,paired=keyboard");
        rig.connect();
        ASSERT_TRUE(rig.saw(2));
        if (c.configured) {
            auto keyboard = rig.device(0x4003);
            ASSERT_TRUE(keyboard);
            ASSERT_TRUE(keyboard->set_configured(keyboard->feature_by_id(0x0020)));
        }
        ASSERT_TRUE(rig.tell(rig.receiver->overwriteRegisterZero({0, 0, 0})));
        EXPECT_TRUE(rig.run_until([&] { return rig.receiver->registerZero() == c.restored; }));
        EXPECT_EQ(rig.receiver->registerZero(), c.restored);
    }
}

// The status report arrives on the receiver's read thread; reading the
// cookie there would be refused, and the settings always reported lost.
TEST(VarnelBusTest, WirelessStatusChecksTheCookieOffTheReadThread) {
    const struct {
        const char* name;
        bool cookieLost;
        Lines events;
    } cases[] = {
        {"cookie kept: nothing to tell", false, {}},
        {"cookie lost: told as a reconnection", true, {"disconnect", "connect"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverRig rig("receiver-slots=6,paired=keyboard");
        rig.connect();
        ASSERT_TRUE(rig.saw(2));
        auto keyboard = rig.device(0x4003);
        ASSERT_TRUE(keyboard);
        ASSERT_TRUE(keyboard->set_configured(keyboard->feature_by_id(0x0020)));
        ASSERT_TRUE(keyboard->connected());  // announced as connected
        auto connections = std::make_shared<ReceiverRig::Connections>();
        ASSERT_TRUE(connections->subscribe(keyboard, kDeliveryImmediate, "test"));
        if (c.cookieLost) {
            ASSERT_TRUE(keyboard->feature<IFeature0020ConfigChange>()->SetCookie(0));
        }

        ASSERT_TRUE(rig.tell(rig.receiver->wirelessStatus(0, false, true, false)));
        EXPECT_EQ(connections->lines.all(), c.events);
    }
}

// A paired device's reports are raised on the receiver's read thread, which
// also carries the replies its exchanges wait for.
TEST(VarnelBusTest, AReportHandlerOfAPairedDeviceCannotWaitForItsReply) {
    ReceiverRig rig("receiver-slots=6,paired=none");
    auto model = std::make_shared<ChattyModel>();
    rig.receiver->pair(0, sim::PairedDevice{0x4001, "Chatty", true, model});
    rig.connect();
    ASSERT_TRUE(rig.saw(2));
    auto device = std::dynamic_pointer_cast<Device>(rig.device(0x4001));
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->load_feature_root(false));  // kRequest's index is a 2.0 one
    expect_nested_exchange_refused(device, ChattyModel::kRequest, IDevice::OtherSoftwareResponse,
                                   [&] { return static_cast<std::size_t>(model->answered()); });
}

// A paired device whose link comes back is checked for our cookie, an
// exchange the receiver's read thread, which hears the link, may not make.
TEST(VarnelBusTest, AConfiguredDeviceKeepsItsConfigurationAcrossALinkDrop) {
    ReceiverRig rig("receiver-slots=6,paired=keyboard");
    rig.connect();
    ASSERT_TRUE(rig.saw(2));
    auto keyboard = rig.device(0x4003);
    ASSERT_TRUE(keyboard);
    ASSERT_TRUE(keyboard->set_configured(keyboard->feature_by_id(0x0020)));
    auto connections = std::make_shared<ReceiverRig::Connections>();
    ASSERT_TRUE(connections->subscribe(keyboard, kDeliveryImmediate, "test"));

    ASSERT_TRUE(rig.tell(rig.receiver->setLink(0, false)));
    ASSERT_TRUE(rig.tell(rig.receiver->setLink(0, true)));
    EXPECT_EQ(connections->lines.all(), (Lines{"disconnect", "connect, configured by us"}));
    EXPECT_TRUE(keyboard->is_configured());
}

// A receiver that cannot be added yet is still announced; its devices come
// with the retry that succeeds, after 2000 and then 8000 ms.
TEST(VarnelBusTest, AReceiverThatCannotBeAddedIsRetriedWithBackOff) {
    ReceiverRig rig("receiver-slots=6,paired=keyboard,receiver-busy=2");
    rig.connect();
    ASSERT_TRUE(rig.saw(1));
    EXPECT_EQ(rig.arrivals.lines, Lines{"arrival 0x0010"});
    ASSERT_EQ(rig.timers.size(), 1u);
    auto& retry = *rig.timers.front();
    EXPECT_EQ(retry.starts, std::vector<int>{2000});

    retry.fire();
    ASSERT_TRUE(rig.run_until([&] { return retry.starts.size() == 2; }));
    EXPECT_EQ(retry.starts, (std::vector<int>{2000, 8000}));
    EXPECT_EQ(rig.arrivals.lines, Lines{"arrival 0x0010"});

    retry.fire();
    ASSERT_TRUE(rig.saw(2));
    EXPECT_EQ(rig.arrivals.lines, (Lines{"arrival 0x0010", "arrival 0x4003"}));
    EXPECT_EQ(retry.starts.size(), 2u) << "no further retry";
}

class Unreported : public Subscriber<IDeviceManager::UnreportedError> {
public:
    void onUnreportedError(const char* context, ErrorCode err, const char*, unsigned long) override {
        lines.push_back(std::string(context) + " " + std::to_string(static_cast<int>(err)));
    }
    std::vector<std::string> lines;
};

// Fewer arrivals than the receiver counts: three passes, then whatever arrived.
TEST(VarnelBusTest, MissingArrivalsAreRetriedThenAccepted) {
    ReceiverRig rig("receiver-slots=6,paired=keyboard+wheelmouse");
    rig.receiver->limitArrivals(1);
    Unreported unreported;
    ASSERT_TRUE(unreported.subscribe(rig.facade.getimpl(), kDeliveryImmediate, "unreported"));
    rig.connect();
    ASSERT_TRUE(rig.saw(2));
    EXPECT_EQ(rig.arrivals.lines, (Lines{"arrival 0x0010", "arrival 0x4003"}));
    EXPECT_EQ(unreported.lines, (Lines{"VarnelBus 65", "VarnelBus 65", "VarnelBus 65"}));
    unreported.unsubscribe_all();
}

TEST(VarnelBusTest, PairingLockCountersAndUnpairing) {
    ReceiverRig rig("receiver-slots=7,paired=keyboard+tavro10+wheelmouse");
    rig.connect();
    ASSERT_TRUE(rig.saw(4));
    auto bus = rig.receiver_bus();
    ASSERT_TRUE(bus);
    EXPECT_FALSE(bus->is_two_slot_receiver());
    ASSERT_TRUE(rig.tell({}));  // the locking subscription in place

    ASSERT_TRUE(bus->open_lock());
    ASSERT_TRUE(bus->close_lock());
    ASSERT_TRUE(rig.run_until([&] { return rig.locking.states.size() == 3; }));
    EXPECT_EQ(rig.locking.states, (std::vector<int>{1, 1, 0}));  // the marker, opened, closed

    ASSERT_TRUE(bus->read_receiver_counters());
    EXPECT_EQ(rig.device(0x4004)->receiver_counter(), 3);

    ASSERT_TRUE(bus->unpair(3));  // [0x10, 0xFF, 0x80, 0xB2, 0x03, 0x03, 0x00]: the wheel mouse leaves
    ASSERT_TRUE(rig.saw(5));
    EXPECT_EQ(rig.arrivals.lines.back(), "removal 0x4004");
    EXPECT_FALSE(bus->unpair(3)) << "an empty slot: the receiver refuses";
}

// Register 0xB3 holds one counter per slot: a seven-slot receiver's seventh too.
TEST(VarnelBusTest, EverySlotHasItsCounter) {
    ReceiverRig rig("receiver-slots=7,paired=keyboard+tavro10+wheelmouse+keyboard+tavro10+wheelmouse+mouse");
    rig.connect();
    ASSERT_TRUE(rig.saw(8));
    auto bus = rig.receiver_bus();
    ASSERT_TRUE(bus);
    ASSERT_TRUE(bus->read_receiver_counters());
    for (int slot = 0; slot < 7; ++slot) {
        const auto device = bus->device_at(slot);
        ASSERT_TRUE(device) << "slot " << slot;
        EXPECT_EQ(device->receiver_counter(), slot + 1) << "slot " << slot;  // the simulated receiver counts slot + 1
    }
}

// Pairings changed while the host slept are announced at the resume: a new
// device arrives, an unpaired one leaves, a replaced one leaves and its
// successor arrives; devices left alone stay as they were.
TEST(VarnelBusTest, APowerResumeAnnouncesWhatChangedOnTheReceiver) {
    ReceiverRig rig("receiver-slots=6,paired=keyboard+wheelmouse+tavro10");
    rig.connect();
    ASSERT_TRUE(rig.saw(4));
    const auto unchanged = rig.device(0x4002);
    ASSERT_TRUE(unchanged);

    // Asleep: no notification reaches the host.
    rig.receiver->pair(0, *sim::ReceiverModel::pairedDevice(sim::DeviceKind::Mouse, rig.scenario_));
    (void)rig.receiver->unpairNow(1);
    rig.receiver->pair(3, *sim::ReceiverModel::pairedDevice(sim::DeviceKind::Keyboard, rig.scenario_));
    auto manager = std::dynamic_pointer_cast<DeviceManager>(rig.facade.getimpl());
    ASSERT_TRUE(manager);
    manager->onPowerChange(false);
    ASSERT_TRUE(rig.saw(8));
    Lines after(rig.arrivals.lines.begin() + 4, rig.arrivals.lines.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (Lines{"arrival 0x4001", "arrival 0x4003", "removal 0x4003", "removal 0x4004"}));
    ASSERT_TRUE(rig.tell({}));
    EXPECT_EQ(rig.arrivals.lines.size(), 8u) << "nothing more";
    EXPECT_EQ(rig.device(0x4002), unchanged);
    auto bus = rig.receiver_bus();
    ASSERT_TRUE(bus);
    EXPECT_EQ(bus->device_at(1), nullptr);
    ASSERT_TRUE(bus->device_at(3));
    EXPECT_EQ(bus->device_at(3)->pid(), 0x4003);
}

// Devices paired while the session was inactive are announced anew when it
// becomes active; an unchanged receiver keeps its devices.
TEST(VarnelBusTest, ReenumeratesWhenTheSessionBecomesActive) {
    ReceiverRig rig("receiver-slots=6,paired=keyboard");
    rig.connect();
    ASSERT_TRUE(rig.saw(2));
    const auto keyboard = rig.device(0x4003);
    rig.facade.set_active(false);
    rig.facade.set_active(true);
    ASSERT_TRUE(rig.tell({}));
    EXPECT_EQ(rig.arrivals.lines, (Lines{"arrival 0x0010", "arrival 0x4003"}));

    rig.facade.set_active(false);
    rig.receiver->pair(1, *sim::ReceiverModel::pairedDevice(sim::DeviceKind::WheelMouse, rig.scenario_));
    rig.facade.set_active(true);
    ASSERT_TRUE(rig.saw(5));
    EXPECT_EQ(rig.arrivals.lines, (Lines{"arrival 0x0010", "arrival 0x4003", "removal 0x4003", "arrival 0x4003",
                                         "arrival 0x4004"}));
}

TEST(VarnelBusTest, RegisterCommandsRefuseANullBus) {
    std::string name;
    int count = 0;
    const struct {
        const char* name;
        bool result;
    } cases[] = {
        {"null device pointer passed to set_receiver_connection_state!",
         TVR10Command::set_receiver_connection_state(nullptr)},
        {"null device pointer passed to read_receiver_connection_state!",
         TVR10Command::read_receiver_connection_state(nullptr, &count, nullptr)},
        {"null device pointer passed to read_receiver_paired_device_name!",
         TVR10Command::read_receiver_paired_device_name(nullptr, 0, &name)},
    };
    for (const auto& c : cases) EXPECT_FALSE(c.result) << c.name;
    EXPECT_EQ(static_cast<int>(thread_error().err), 19);
    EXPECT_STREQ(thread_error().str, cases[2].name);
}

// The updater's configuration (directly attached devices only) leaves receivers alone.
TEST(VarnelBusTest, WithoutReceiverSupportNoBusIsMade) {
    ReceiverRig rig("receiver-slots=6,paired=keyboard");
    ASSERT_TRUE(rig.facade.config_set(kConfigUsbActive, true));
    ASSERT_TRUE(rig.host.subscribe(rig.facade.getimpl(), kDeliveryImmediate, "host"));
    ASSERT_TRUE(rig.arrivals.subscribe(rig.facade.getimpl(), kDeliveryRunLoop, "arrivals"));
    rig.serial = rig.sim->plug(rig.receiver);
    ASSERT_TRUE(rig.saw(1));
    auto receiver = rig.receiver_device();
    ASSERT_TRUE(receiver);
    EXPECT_FALSE(std::dynamic_pointer_cast<VarnelBus>(receiver)) << "a plain device, not a bus";
    EXPECT_EQ(rig.receiver->registerZero(), (Register{0x00, 0x00, 0x00})) << "nothing written to the receiver";
}

// The receiver's read thread may end up holding the last reference to the
// bus: here a locking-change listener lets go of it during the report.
class ReleaseOnLockingChange : public Subscriber<IReceiver::LockingChange> {
public:
    explicit ReleaseOnLockingChange(std::shared_ptr<VarnelBus>& held) : held_(held) {}
    void onLockingChange(std::shared_ptr<IDevice>, Byte state, Byte) override {
        states.push_back(state);
        held_.reset();
    }
    std::vector<Byte> states;

private:
    std::shared_ptr<VarnelBus>& held_;
};

class ReportingHardware : public TestHardwareDevice, public Producer<IHardwareDevice::Read> {
public:
    ReportingHardware() : TestHardwareDevice("receiver", 0x0010) {}
};

TEST(VarnelBusTest, ABusReleasedDuringAReportOutlivesTheReport) {
    auto hardware = std::make_shared<ReportingHardware>();
    auto bus = std::make_shared<VarnelBus>(nullptr, hardware, 0x01, 6);
    bus->initDevice(nullptr);
    std::weak_ptr<VarnelBus> watch = bus;
    ReleaseOnLockingChange listener(bus);
    ASSERT_TRUE(listener.subscribe(bus, kDeliveryImmediate, "test"));

    const std::vector<Byte> report{0x10, 0x01, 0x4A, 0x01, 0x00, 0x00, 0x00};
    hardware->Producer<IHardwareDevice::Read>::produce(
        [&](IHardwareDevice::Read* s) { s->onRead(report, false, 0, 7); }, "test");
    EXPECT_EQ(listener.states, std::vector<Byte>{0x01});
    EXPECT_TRUE(watch.expired()) << "the bus is gone once the report is handled";
    // A later report reaches nobody.
    hardware->Producer<IHardwareDevice::Read>::produce(
        [&](IHardwareDevice::Read* s) { s->onRead(report, false, 0, 7); }, "test");
    EXPECT_EQ(listener.states.size(), 1u);
}

}  // namespace
}  // namespace devio::test
