// The device manager through a facade of the test's own: bus chain, plug
// handling, acceptance, configuration, receiver retry and tear-down.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "devio/base/ConfigItem.h"
#include "devio/base/GattBlocked.h"
#include "devio/base/ThreadError.h"
#include "tests/support/FacadeFixture.h"

namespace devio::test {
namespace {

// Turns a device list into its paths, keeping their order, so lists compare as plain string
// vectors.
std::vector<std::string> paths(const std::vector<std::shared_ptr<IDevice>>& list) {
    std::vector<std::string> result;
    for (const auto& device : list) result.push_back(device->path());
    return result;
}

using DeviceManagerTest = FacadeFixture;

// ---- acceptance ----

struct AcceptCase {
    const char* name;
    // Raw bus type given to the added device. The cases use 0 to 4, plus 9 for a type with no
    // rule.
    int bus_type;
    std::uint16_t pid;
    // Configuration items set true before the list is read; every other item keeps its default.
    std::vector<unsigned> items_on;
    bool accepted;
    // Whether the accepted device must also have been made into a receiver bus by the factory.
    bool receiver_bus;
};

void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class AcceptanceTest : public FacadeFixture, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(AcceptanceTest, AppliesTheRuleOfTheBusType) {
    const AcceptCase& c = GetParam();
    for (unsigned item : c.items_on) ASSERT_TRUE(facade.config_set(item, true));
    factory->primary->add("dev", c.pid, c.bus_type);

    // The first devices() call connects the buses and evaluates the device with the items already
    // stored.
    const auto list = facade.devices();

    EXPECT_EQ(list.size(), c.accepted ? 1u : 0u);
    EXPECT_EQ(factory->receivers.size(), c.receiver_bus ? 1u : 0u);
}

// Traced from the rows: pid 0x0010 on type 0 is accepted with item 4 and becomes a receiver bus,
// and with item 5 alone it is accepted as a plain device. 0x001F is accepted with item 4 but makes
// no receiver bus, and 0x000F is refused. Types 4 and 9 are accepted with no item set.
INSTANTIATE_TEST_SUITE_P(
    BusTypes, AcceptanceTest,
    ::testing::Values(AcceptCase{"PlainUsbByDefault", 0, 0x0001, {}, false, false},
                      AcceptCase{"PlainUsbWithItem5", 0, 0x0001, {kConfigUsbActive}, true, false},
                      AcceptCase{"PlainUsbIgnoresItem4", 0, 0x0001, {kConfigVarnelActive}, false, false},
                      AcceptCase{"ReceiverWithItem4", 0, 0x0010, {kConfigVarnelActive}, true, true},
                      AcceptCase{"ReceiverRangeEndWithItem4", 0, 0x001F, {kConfigVarnelActive}, true, false},
                      AcceptCase{"ReceiverFallsBackToItem5", 0, 0x0010, {kConfigUsbActive}, true, false},
                      AcceptCase{"ReceiverRefused", 0, 0x0010, {}, false, false},
                      AcceptCase{"BelowReceiverRange", 0, 0x000F, {kConfigVarnelActive}, false, false},
                      AcceptCase{"BehindReceiverWithItem4", 1, 0x4001, {kConfigVarnelActive}, true, false},
                      AcceptCase{"BehindReceiverIgnoresItem5", 1, 0x4001, {kConfigUsbActive}, false, false},
                      AcceptCase{"ClassicBluetoothWithItem0", 2, 0x0001, {kConfigBluetoothActive}, true, false},
                      AcceptCase{"ClassicBluetoothRefused", 2, 0x0001, {kConfigBleActive}, false, false},
                      AcceptCase{"BleHidWithItem1", 3, 0x0001, {kConfigBleActive}, true, false},
                      AcceptCase{"BleHidRefused", 3, 0x0001, {kConfigBluetoothActive}, false, false},
                      AcceptCase{"GattAlways", 4, 0x0001, {}, true, false},
                      AcceptCase{"UnknownTypeAlways", 9, 0x0001, {}, true, false}),
    [](const ::testing::TestParamInfo<AcceptCase>& info) { return std::string(info.param.name); });

// A device whose open fails is left out of the list without failing it. A later plug of the same
// path, now with opens true, is evaluated again and announced.
TEST_F(DeviceManagerTest, DeviceThatCannotOpenIsIgnoredAndEvaluatedAgainLater) {
    facade.config_set(kConfigUsbActive, true);
    auto hwdev = factory->primary->add("dev", 0x0001);
    hwdev->opens = false;
    connect_host();
    EXPECT_TRUE(facade.devices().empty());

    hwdev->opens = true;
    factory->primary->plug(hwdev);
    pump();

    // Exactly one arrival, so the failed first open raised nothing.
    EXPECT_EQ(arrivals.events, std::vector<std::string>{"arrival dev"});
}

// ---- device list and plug events ----

TEST_F(DeviceManagerTest, ListsDevicesInPathOrder) {
    facade.config_set(kConfigUsbActive, true);
    factory->primary->add("b", 1);
    factory->primary->add("a", 2);
    factory->primary->add("c", 3);

    // The devices were added in the order b, a, c but come back as a, b, c, so the list is sorted
    // by path, not by arrival.
    EXPECT_EQ(paths(facade.devices()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(paths(facade.devices_on_bus(factory->primary)), (std::vector<std::string>{"a", "b", "c"}));
    // A bus the manager never added has no devices.
    EXPECT_TRUE(facade.devices_on_bus(std::make_shared<TestBus>()).empty());
}

TEST_F(DeviceManagerTest, FirstSubscriptionStartsHardwareAndAnnouncesInitialDevicesToNobody) {
    // The device found by the first enumeration, when the host subscribes, is listed but raises no
    // arrival to that subscriber.
    facade.config_set(kConfigUsbActive, true);
    factory->primary->add("dev", 1);
    ASSERT_FALSE(manager()->initialised());

    connect_host();
    pump();

    EXPECT_TRUE(manager()->initialised());
    EXPECT_TRUE(arrivals.events.empty());
    EXPECT_EQ(paths(facade.devices()), std::vector<std::string>{"dev"});
}

TEST_F(DeviceManagerTest, PlugAndUnplugArriveThroughTheRunLoop) {
    facade.config_set(kConfigUsbActive, true);
    connect_host();
    auto hwdev = std::make_shared<TestHardwareDevice>("dev", 1, kBusTypeHost, factory->primary);

    factory->primary->plug(hwdev);
    EXPECT_TRUE(arrivals.events.empty()) << "plug handling waits for the host";
    pump();
    // The manager wrapped the plugged hardware device once and initialised that object once.
    ASSERT_EQ(factory->devices.size(), 1u);
    EXPECT_EQ(factory->devices[0]->init_calls, 1);

    // A removal carries a fresh device object: the manager matches by path.
    factory->primary->unplug(std::make_shared<TestHardwareDevice>("dev", 1));
    pump();

    EXPECT_EQ(arrivals.events, (std::vector<std::string>{"arrival dev", "removal dev"}));
    // The fresh removal object led the manager to uninitialise the device made at arrival.
    EXPECT_EQ(factory->devices[0]->uninit_calls, 1);
    EXPECT_TRUE(facade.devices().empty());
}

TEST_F(DeviceManagerTest, SecondPlugForAKnownPathRaisesNoArrival) {
    // Two plugs of the same path handled in one pump make one device and one arrival.
    facade.config_set(kConfigUsbActive, true);
    connect_host();
    factory->primary->plug(std::make_shared<TestHardwareDevice>("dev", 1));
    factory->primary->plug(std::make_shared<TestHardwareDevice>("dev", 1));
    pump();

    EXPECT_EQ(arrivals.events, std::vector<std::string>{"arrival dev"});
    EXPECT_EQ(factory->devices.size(), 1u);
}

TEST_F(DeviceManagerTest, UnplugOfAnUnknownPathChangesNothing) {
    // An unplug for an unknown path raises nothing, uninitialises nothing and leaves dev listed.
    facade.config_set(kConfigUsbActive, true);
    factory->primary->add("dev", 1);
    connect_host();

    factory->primary->unplug(std::make_shared<TestHardwareDevice>("other", 1));
    pump();

    EXPECT_TRUE(arrivals.events.empty());
    EXPECT_EQ(paths(facade.devices()), std::vector<std::string>{"dev"});
    EXPECT_EQ(factory->devices[0]->uninit_calls, 0);
}

// ---- bus chain ----

struct ChainCase {
    const char* name;
    // Whether the primary bus asks for a combiner filter above it.
    bool combiner;
    // Whether the primary bus reports a Bluetooth bus; the cases expect a pairing filter whenever
    // this is true.
    bool bluetooth;
    // Factory calls in order, with the per-device "device" calls filtered out.
    std::vector<std::string> calls;
    // Whether the secondary bus's gatt device is listed; both pairing cases expect it not to be.
    bool secondary_added;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class BusChainTest : public FacadeFixture, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(BusChainTest, InsertsTheFiltersTheBusAsksFor) {
    const ChainCase& c = GetParam();
    auto& primary = *factory->primary;
    primary.combiner = c.combiner;
    if (c.bluetooth) primary.bluetooth.push_back(std::make_shared<TestBluetoothBus>());
    auto secondary = std::make_shared<TestSecondaryBus>();
    secondary->add("gatt", 7, kBusTypeGatt);
    primary.secondaries.push_back(secondary);
    facade.config_set(kConfigUsbActive, true);
    primary.add("usb", 1);

    const auto list = paths(facade.devices());

    // The primary bus is always the first thing the factory makes, before any filter wraps it.
    EXPECT_EQ(factory->calls.front(), "primary");
    std::vector<std::string> bus_calls;
    std::copy_if(factory->calls.begin(), factory->calls.end(), std::back_inserter(bus_calls),
                 [](const std::string& call) { return call != "device"; });
    EXPECT_EQ(bus_calls, c.calls);
    // Only the outermost bus is added: subscribed to and given the data directory.
    const std::shared_ptr<TestBus> outer = factory->pairing    ? factory->pairing
                                           : factory->combiner ? factory->combiner
                                                               : factory->primary;
    // For example, in CombinerThenPairing the pairing filter is outermost, so it alone has one
    // subscriber and one directory, and primary and combiner have none.
    for (const auto& bus : {factory->primary, factory->combiner, factory->pairing}) {
        if (!bus) continue;
        SCOPED_TRACE(bus->label);
        EXPECT_EQ(bus->subscriber_count(), bus == outer ? 1 : 0);
        EXPECT_EQ(bus->directories.size(), bus == outer ? 1u : 0u);
    }
    const std::vector<std::string> expected =
        c.secondary_added ? std::vector<std::string>{"gatt", "usb"} : std::vector<std::string>{"usb"};
    EXPECT_EQ(list, expected);
}

// A filter passes some devices through as they are (the combiner a node that
// is complete on its own): they name the bus below it, and still leave with
// the chain when an item turns it off, and come back when it turns on.
TEST_P(BusChainTest, TurningTheItemOffRemovesWhatTheChainPassedThroughAndOnBringsItBack) {
    const ChainCase& c = GetParam();
    auto& primary = *factory->primary;
    primary.combiner = c.combiner;
    if (c.bluetooth) primary.bluetooth.push_back(std::make_shared<TestBluetoothBus>());
    primary.add("usb", 1);
    connect_host();
    // Item 5 goes on only after the host has connected, so usb arrives through the rebuild that
    // the change triggers.
    ASSERT_TRUE(facade.config_set(kConfigUsbActive, true));
    pump();
    ASSERT_EQ(paths(facade.devices()), std::vector<std::string>{"usb"});

    ASSERT_TRUE(facade.config_set(kConfigUsbActive, false));
    pump();
    EXPECT_TRUE(facade.devices().empty());
    ASSERT_TRUE(facade.config_set(kConfigUsbActive, true));
    pump();

    // Every chain shape gives the same sequence: one arrival, a removal when the item goes off,
    // and a new arrival when it comes back on.
    EXPECT_EQ(arrivals.events, (std::vector<std::string>{"arrival usb", "removal usb", "arrival usb"}));
    EXPECT_EQ(paths(facade.devices()), std::vector<std::string>{"usb"});
}

INSTANTIATE_TEST_SUITE_P(
    Filters, BusChainTest,
    ::testing::Values(ChainCase{"BusKeepingDefaults", false, false, {"primary"}, true},
                      ChainCase{"Combiner", true, false, {"primary", "combiner"}, true},
                      ChainCase{"Pairing", false, true, {"primary", "pairing"}, false},
                      ChainCase{"CombinerThenPairing", true, true, {"primary", "combiner", "pairing"}, false}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceManagerTest, WithoutAFactoryNothingConnectsAndSubscriptionsAreRefused) {
    // With an empty factory list and a fresh manager nothing can connect. The list is empty, the
    // subscription is refused, the manager stays uninitialised and makeDevice returns null.
    facade.set_factories({});
    facade.reset();

    EXPECT_TRUE(facade.devices().empty());
    EXPECT_FALSE(facade.connectToHardwareBusses());
    EXPECT_FALSE(arrivals.subscribe(facade.getimpl(), kDeliveryRunLoop, "arrivals"));
    EXPECT_FALSE(manager()->initialised());
    EXPECT_EQ(facade.makeDevice(std::make_shared<TestHardwareDevice>("dev", 1), false, 1), nullptr);
}

struct LazyFailureCase {
    const char* name;
    // How many times the factory fails to make the primary bus before it succeeds.
    int failing_primaries;
    // How many enumerations of the primary bus fail before one succeeds.
    int failing_enumerations;
};

void PrintTo(const LazyFailureCase& c, std::ostream* os) { *os << c.name; }

class LazyInitFailureTest : public FacadeFixture, public ::testing::WithParamInterface<LazyFailureCase> {};

TEST_P(LazyInitFailureTest, IsTriedAgainByTheNextCall) {
    // Each case sets one failure, so the first devices() call returns empty, leaves the manager
    // uninitialised and records an error. The second call starts the whole setup again and
    // succeeds.
    factory->failing_primaries = GetParam().failing_primaries;
    factory->primary->failing_enumerations = GetParam().failing_enumerations;
    facade.config_set(kConfigUsbActive, true);
    factory->primary->add("dev", 1);

    EXPECT_TRUE(facade.devices().empty());
    EXPECT_FALSE(manager()->initialised());
    EXPECT_NE(ThreadError::current().err, NoError);

    EXPECT_EQ(paths(facade.devices()), std::vector<std::string>{"dev"});
    EXPECT_TRUE(manager()->initialised());
}

INSTANTIATE_TEST_SUITE_P(Failures, LazyInitFailureTest,
                         ::testing::Values(LazyFailureCase{"PrimaryBusNotMade", 1, 0},
                                           LazyFailureCase{"EnumerationFailed", 0, 1}),
                         [](const ::testing::TestParamInfo<LazyFailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DeviceManagerTest, EmptyDeviceListClearsTheErrorRecord) {
    // An empty list counts as success: the Failure planted by the test is cleared, and
    // refresh_calls shows the bus was actually read.
    facade.devices();
    set_thread_error(Failure);
    EXPECT_TRUE(facade.devices().empty());
    EXPECT_EQ(ThreadError::current().err, NoError);
    EXPECT_GE(factory->primary->refresh_calls, 1);
}

// ---- configuration ----

TEST_F(DeviceManagerTest, ConfigurationItemsHaveTheirDefaultsAndKeepSetValues) {
    // Defaults of items 0 to 8: items 2 and 7 are true and the rest are false.
    const bool defaults[kConfigItemCount] = {false, false, true, false, false, false, false, true, false};
    for (unsigned item = 0; item < kConfigItemCount; ++item) {
        SCOPED_TRACE(item);
        // value starts as the opposite of the default, so a call that leaves it unwritten fails
        // the check.
        bool value = !defaults[item];
        ASSERT_TRUE(facade.config_default(item, &value));
        EXPECT_EQ(value, defaults[item]);
        ASSERT_TRUE(facade.config_get(item, &value));
        EXPECT_EQ(value, defaults[item]);
        ASSERT_TRUE(facade.config_set(item, !defaults[item]));
        ASSERT_TRUE(facade.config_get(item, &value));
        EXPECT_EQ(value, !defaults[item]);
        // A null out-pointer is accepted and still reports success.
        EXPECT_TRUE(facade.config_get(item, nullptr));
    }
    EXPECT_TRUE(gatt_blocked()) << "item 6 is the process-wide switch";
    facade.config_set(kConfigGattBlocked, false);
    EXPECT_FALSE(gatt_blocked());
}

TEST_F(DeviceManagerTest, ItemsAboveEightFailWith76AndChangeNothing) {
    // Items 9 and above fail with InvalidConfigItem. value keeps what it held before each call,
    // which shows the output is untouched on failure. 0xFFFFFFFF covers the top of the unsigned
    // range.
    for (unsigned item : {9u, 10u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(item);
        bool value = true;
        ThreadError::clear();
        EXPECT_FALSE(facade.config_get(item, &value));
        EXPECT_TRUE(value);
        EXPECT_EQ(ThreadError::current().err, InvalidConfigItem);
        value = false;
        ThreadError::clear();
        EXPECT_FALSE(facade.config_default(item, &value));
        EXPECT_FALSE(value);
        EXPECT_EQ(ThreadError::current().err, InvalidConfigItem);
        ThreadError::clear();
        EXPECT_FALSE(facade.config_set(item, true));
        EXPECT_EQ(ThreadError::current().err, InvalidConfigItem);
    }
}

TEST_F(DeviceManagerTest, ChangingAnItemOnAnInitialisedManagerRebuildsTheBuses) {
    // dev is present from the start but hidden, because item 5 is off.
    factory->primary->add("dev", 1);
    connect_host();
    ASSERT_TRUE(facade.devices().empty()) << "item 5 is off by default";

    ASSERT_TRUE(facade.config_set(kConfigUsbActive, true));
    pump();

    // Two "primary" calls: one from the first connect and one from the rebuild that turning item 5
    // on caused.
    EXPECT_EQ(std::count(factory->calls.begin(), factory->calls.end(), "primary"), 2);
    EXPECT_EQ(arrivals.events, std::vector<std::string>{"arrival dev"});

    // Setting the value it already has touches nothing.
    ASSERT_TRUE(facade.config_set(kConfigUsbActive, true));
    EXPECT_EQ(std::count(factory->calls.begin(), factory->calls.end(), "primary"), 2);
}

TEST_F(DeviceManagerTest, ChangingAnItemBeforeInitialisationOnlyStoresIt) {
    // Before initialisation the factory is not called at all, not even to make the primary bus.
    ASSERT_TRUE(facade.config_set(kConfigUsbActive, true));
    EXPECT_TRUE(factory->calls.empty());
}

TEST_F(DeviceManagerTest, SoftwareIdIsDrawnOnceFromTenToFourteen) {
    // The id is drawn once from 10 to 14 and then kept. A set value keeps only its low four bits,
    // which both examples show: 0x1F gives 15 and 0x23 gives 3. The result becomes the new kept
    // id.
    const int first = facade.swid();
    EXPECT_GE(first, 10);
    EXPECT_LE(first, 14);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(facade.swid(), first);

    EXPECT_EQ(facade.swid(0x1F), 15);
    EXPECT_EQ(facade.swid(), 15);
    EXPECT_EQ(facade.swid(0x23), 3);
    EXPECT_EQ(facade.swid(), 3);
}

struct DirectoryCase {
    // Directory passed to persistent_data_directory.
    const char* given;
    // Value the manager, the bus and the devices must hold afterwards.
    const char* stored;
};

void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << '"' << c.given << '"'; }

class DataDirectoryTest : public FacadeFixture, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DataDirectoryTest, EndsWithASeparatorWhenNotEmpty) {
    facade.config_set(kConfigUsbActive, true);
    factory->primary->add("dev", 1);
    connect_host();

    facade.persistent_data_directory(GetParam().given);

    EXPECT_EQ(manager()->data_directory(), GetParam().stored);
    ASSERT_EQ(factory->devices.size(), 1u);
    // back() is the latest directory given, so the existing device and the primary bus were both
    // updated after the call.
    EXPECT_EQ(factory->devices[0]->directories.back(), GetParam().stored);
    EXPECT_EQ(factory->primary->directories.back(), GetParam().stored);

    // A device made later gets the same directory.
    factory->primary->plug(std::make_shared<TestHardwareDevice>("later", 2));
    pump();
    ASSERT_EQ(factory->devices.size(), 2u);
    // front() is the first directory the later device received, so it got the stored directory as
    // soon as it was made.
    EXPECT_EQ(factory->devices[1]->directories.front(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Separators, DataDirectoryTest,
                         ::testing::Values(DirectoryCase{"/var/lib/devio", "/var/lib/devio/"},
                                           DirectoryCase{"/var/lib/devio/", "/var/lib/devio/"},
                                           DirectoryCase{"C:\\data\\devio", "C:\\data\\devio/"},
                                           DirectoryCase{"C:\\data\\devio\\", "C:\\data\\devio\\"},
                                           DirectoryCase{"x", "x/"}, DirectoryCase{"", ""}),
                         [](const ::testing::TestParamInfo<DirectoryCase>& info) {
                             // The paths hold characters that gtest test names may not contain, so
                             // the cases are named by index.
                             return "Case" + std::to_string(info.index);
                         });

// ---- active flag ----

class ActiveRecorder : public Subscriber<IDeviceManager::ActiveChanged> {
public:
    void onActiveChanged(bool active) override { values.push_back(active); }
    std::vector<bool> values;
};

// Traced: true to false reports a change and raises false. false again reports none and raises
// nothing. false to true raises true. true again reports no change yet still raises true.
TEST_F(DeviceManagerTest, SetActiveRaisesOnChangesAndOnEveryTrue) {
    ActiveRecorder recorder;
    ASSERT_TRUE(recorder.subscribe(facade.getimpl(), kDeliveryImmediate, "active"));
    EXPECT_TRUE(facade.is_active());

    struct Step {
        bool value;
        bool changed;
        std::vector<bool> events;
    };
    const Step steps[] = {{false, true, {false}}, {false, false, {false}}, {true, true, {false, true}},
                          {true, false, {false, true, true}}};
    for (const Step& step : steps) {
        EXPECT_EQ(facade.set_active(step.value), step.changed);
        EXPECT_EQ(facade.is_active(), step.value);
        EXPECT_EQ(recorder.values, step.events);
    }
}

// Going inactive makes no bus enumerate, and becoming active again makes the primary bus enumerate
// exactly once more.
TEST_F(DeviceManagerTest, BecomingActiveMakesEveryBusEnumerateAgain) {
    connect_host();
    const int before = factory->primary->devices_calls;

    facade.set_active(false);
    pump();
    EXPECT_EQ(factory->primary->devices_calls, before);

    facade.set_active(true);
    pump();
    EXPECT_EQ(factory->primary->devices_calls, before + 1);
}

// An unplugged receiver's bus is let go of entirely: the manager no longer
// listens to it, so a late plug from it announces nothing, and no record of
// the subscription keeps the bus's storage (every receiver ever unplugged
// used to stay in memory for the manager's lifetime).
TEST_F(DeviceManagerTest, AnUnpluggedReceiversBusIsNoLongerListenedTo) {
    facade.config_set(kConfigVarnelActive, true);
    auto receiver = factory->primary->add("recv", 0x0010);
    connect_host();
    ASSERT_EQ(factory->receivers.size(), 1u);
    const std::shared_ptr<TestReceiverBus> bus = factory->receivers[0];
    // The receiver bus inherits more than one subscriber_count, so the qualified name picks the
    // PlugUnplug producer the manager subscribes through.
    ASSERT_EQ(bus->Producer<IHardwareBus::PlugUnplug>::subscriber_count(), 1);

    // present is cleared so the primary bus no longer holds the receiver when the unplug is
    // handled.
    factory->primary->present.clear();
    factory->primary->unplug(receiver);
    pump();
    ASSERT_EQ(arrivals.events.back(), "removal recv");

    EXPECT_EQ(bus->Producer<IHardwareBus::PlugUnplug>::subscriber_count(), 0);
    const std::size_t before = arrivals.events.size();
    // Raises a plug straight from the dropped bus, as a late event would. With no subscriber left,
    // it must reach no one.
    bus->Producer<IHardwareBus::PlugUnplug>::produce(
        [late = std::make_shared<TestHardwareDevice>("late", 0x4001, kBusTypeReceiver)](IHardwareBus::PlugUnplug* s) {
            s->onPlug(late);
        },
        "test");
    pump();
    EXPECT_EQ(arrivals.events.size(), before) << "a bus that is gone announces nothing";
}

// ---- power and errors ----

TEST_F(DeviceManagerTest, ResumeConfirmsEveryDeviceAndReenumeratesReceivers) {
    // The power_change(true) notification confirms nothing. The false one confirms the device and
    // the receiver and makes only the receiver bus enumerate again.
    facade.config_set(kConfigUsbActive, true);
    facade.config_set(kConfigVarnelActive, true);
    factory->primary->add("dev", 1);
    factory->primary->add("recv", 0x0010);
    connect_host();
    ASSERT_EQ(factory->receivers.size(), 1u);
    const int receiver_calls = factory->receivers[0]->devices_calls;
    const int primary_calls = factory->primary->devices_calls;

    factory->primary->power_change(true);
    pump();
    EXPECT_EQ(factory->devices[0]->confirm_calls, 0);

    factory->primary->power_change(false);
    pump();
    EXPECT_EQ(factory->devices[0]->confirm_calls, 1);
    EXPECT_EQ(factory->receivers[0]->confirm_calls, 1);
    EXPECT_EQ(factory->receivers[0]->devices_calls, receiver_calls + 1);
    EXPECT_EQ(factory->primary->devices_calls, primary_calls) << "only receiver buses enumerate again";
}

// While the thread record is clear, nothing is reported. After WriteError is set, one error event
// carries the given context, the code and the text.
TEST_F(DeviceManagerTest, UnreportedErrorComesFromTheThreadRecordOnly) {
    ErrorRecorder errors;
    ASSERT_TRUE(errors.subscribe(facade.getimpl(), kDeliveryImmediate, "errors"));

    ThreadError::clear();
    facade.report_unreported_error("nothing");
    EXPECT_TRUE(errors.errors.empty());

    set_thread_error(WriteError, 31, "write failed");
    facade.report_unreported_error("writer");
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.errors[0].context, "writer");
    EXPECT_EQ(errors.errors[0].err, WriteError);
    EXPECT_EQ(errors.errors[0].str, "write failed");
}

// ---- receivers ----

class ReceiverTest : public FacadeFixture {
protected:
    void SetUp() override {
        // Item 4 makes receiver-range devices become buses. errors subscribes for immediate
        // delivery, so retry failures are seen when they happen.
        facade.config_set(kConfigVarnelActive, true);
        ASSERT_TRUE(errors.subscribe(facade.getimpl(), kDeliveryImmediate, "errors"));
    }

    // Lets the retry timer expire once and the host handle it.
    void expire() {
        ASSERT_TRUE(timer);
        ASSERT_TRUE(timer->running);
        timer->fire();
        pump();
    }

    // Collects the error events raised during the receiver cases.
    ErrorRecorder errors;
};

TEST_F(ReceiverTest, BecomesABusWithTheTableValuesAndPlugsItsDevices) {
    // pid 0x0012 must give link protocol 0x0A and two slots. Its children take the receiver's path
    // plus :0 and :1, and devices_on_bus for the receiver lists only them. No timer starts because
    // enumeration succeeded.
    factory->receiver_children = {0x4001, 0x4002};
    factory->primary->add("recv", 0x0012);
    connect_host();

    ASSERT_EQ(factory->receivers.size(), 1u);
    EXPECT_EQ(factory->receivers[0]->link_protocol, 0x0A);
    EXPECT_EQ(factory->receivers[0]->slot_count, 2u);
    EXPECT_EQ(paths(facade.devices()), (std::vector<std::string>{"recv", "recv:0", "recv:1"}));
    EXPECT_EQ(paths(facade.devices_on_bus(factory->receivers[0])), (std::vector<std::string>{"recv:0", "recv:1"}));
    EXPECT_TRUE(timer->starts.empty());
}

// The receiver's child recv:0 is removed and uninitialised before recv itself, both in the arrival
// events and in the factory journal.
TEST_F(ReceiverTest, UnplugRemovesTheChildrenFirst) {
    factory->receiver_children = {0x4001};
    factory->primary->add("recv", 0x0010);
    connect_host();

    factory->primary->unplug(std::make_shared<TestHardwareDevice>("recv", 0x0010));
    pump();

    EXPECT_EQ(arrivals.events, (std::vector<std::string>{"removal recv:0", "removal recv"}));
    EXPECT_EQ(factory->journal, (std::vector<std::string>{"uninit recv:0", "uninit recv"}));
    EXPECT_TRUE(facade.devices().empty());
}

// Traced: the connect attempt fails, giving counter 1 and a start of 2000. The first expiry fails,
// giving counter 2 and 8000. The second expiry succeeds, so the timer stops, the counter and the
// pending list clear, and only recv:0 is announced.
TEST_F(ReceiverTest, SucceedingOnTheThirdAttemptEndsTheRetries) {
    factory->receiver_failures = 2;
    factory->receiver_children = {0x4001};
    factory->primary->add("recv", 0x0010);
    connect_host();

    EXPECT_EQ(paths(facade.devices()), std::vector<std::string>{"recv"}) << "announced without its children";
    EXPECT_EQ(manager()->retry_counter(), 1);
    expire();
    EXPECT_EQ(manager()->retry_counter(), 2);
    expire();

    EXPECT_EQ(timer->starts, (std::vector<int>{2000, 8000}));
    EXPECT_FALSE(timer->running);
    EXPECT_EQ(manager()->retry_counter(), 0);
    EXPECT_EQ(manager()->pending_receiver_count(), 0u);
    EXPECT_EQ(arrivals.events, std::vector<std::string>{"arrival recv:0"});
    EXPECT_TRUE(errors.errors.empty());
}

// With failures that never stop, the starts go 2000, then 8000, then double each time up to
// 1024000, nine in all. When the ninth expiry fails, two errors with the same code and text are
// raised and the retry state clears, but the receiver stays listed.
TEST_F(ReceiverTest, GivesUpAfterNineRetriesWithTwoErrors) {
    factory->receiver_failures = 1000;
    factory->primary->add("recv", 0x0010);
    connect_host();

    for (int retry = 1; retry <= 9; ++retry) {
        SCOPED_TRACE(retry);
        // No error is reported while retries remain.
        EXPECT_TRUE(errors.errors.empty());
        expire();
    }

    EXPECT_EQ(timer->starts,
              (std::vector<int>{2000, 8000, 16000, 32000, 64000, 128000, 256000, 512000, 1024000}));
    EXPECT_FALSE(timer->running);
    ASSERT_EQ(errors.errors.size(), 2u);
    EXPECT_EQ(errors.errors[0].context, "VarnelBus");
    EXPECT_EQ(errors.errors[1].context, "DeviceManager::addBus retry failed all attempts");
    for (const auto& error : errors.errors) {
        EXPECT_EQ(error.err, AddBusRetriesExhausted);
        EXPECT_EQ(error.str, "Varnel device enumeration failed after max retry attempts");
    }
    EXPECT_EQ(manager()->retry_counter(), 0);
    EXPECT_EQ(manager()->pending_receiver_count(), 0u);
    EXPECT_EQ(paths(facade.devices()), std::vector<std::string>{"recv"}) << "the receiver itself stays";
}

// After two expiries the counter is 3. A second failing receiver resets it to 1 and joins the
// pending list, but the running timer is not started again. The next expiry therefore starts it
// with 8000, as for a second attempt.
TEST_F(ReceiverTest, AnotherFailingReceiverRestartsTheBackOffWithoutANewTimer) {
    factory->receiver_failures = 1000;
    factory->primary->add("recv", 0x0010);
    connect_host();
    expire();
    expire();
    ASSERT_EQ(manager()->retry_counter(), 3);

    factory->primary->plug(std::make_shared<TestHardwareDevice>("recv2", 0x0011, kBusTypeHost, factory->primary));
    pump();

    EXPECT_EQ(manager()->retry_counter(), 1);
    EXPECT_EQ(manager()->pending_receiver_count(), 2u);
    EXPECT_EQ(timer->starts, (std::vector<int>{2000, 8000, 16000}));
    expire();
    EXPECT_EQ(timer->starts.back(), 8000);
}

// Timer ids 0 and 2 are not the retry timer's, so the counter stays at 1 and no new start is
// recorded.
TEST_F(ReceiverTest, TimerEventsOfOtherIdsAreIgnored) {
    factory->receiver_failures = 1000;
    factory->primary->add("recv", 0x0010);
    connect_host();

    manager()->onTimerEvent(0);
    manager()->onTimerEvent(2);

    EXPECT_EQ(manager()->retry_counter(), 1);
    EXPECT_EQ(timer->starts, std::vector<int>{2000});
}

// ---- tear-down ----

TEST_F(DeviceManagerTest, DestructionShutsDevicesDownAndAnnouncesNoRemoval) {
    // reset shuts every device down before uninitialising any, each step in path order. It raises
    // no removal to immediate or run-loop subscribers and drops its subscription to the primary
    // bus.
    facade.config_set(kConfigUsbActive, true);
    factory->primary->add("a", 1);
    factory->primary->add("b", 2);
    connect_host();
    ArrivalRecorder immediate;
    ASSERT_TRUE(immediate.subscribe(facade.getimpl(), kDeliveryImmediate, "immediate"));
    std::weak_ptr<IDeviceManager> weak = facade.getimpl();

    facade.reset();

    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(factory->journal,
              (std::vector<std::string>{"shutdown a", "shutdown b", "uninit a", "uninit b"}));
    EXPECT_TRUE(immediate.events.empty());
    pump();
    EXPECT_TRUE(arrivals.events.empty());
    EXPECT_EQ(factory->primary->subscriber_count(), 0);
}

}  // namespace
}  // namespace devio::test
