// A Bluetooth Low Energy mouse that speaks Tavro 2.0 over the maker's GATT
// service, through the whole stack on the simulated GATT host, and on a
// replay of a recording taken there.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "devio/base/ConfigItem.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/features/IFeature0003FirmwareInfo.h"
#include "devio/hardware/GattDevice.h"
#include "devio/base/RunLoopQueueRegistry.h"
#include "devio/manager/CDevio.h"
#include "devio/platform/HidTraceParser.h"
#include "devio/platform/RecordingHidHost.h"
#include "devio/protocol/Device.h"
#include "devio/protocol/ProtocolDeviceFactory.h"
#include "sim/ReplayHost.h"
#include "sim/SimHost.h"
#include "tests/support/TestFactories.h"
#include "tests/support/DeviceTimings.h"
#include "tests/support/Eventually.h"
#include "tests/support/RunLoopHost.h"
#include "tests/support/QueueInstall.h"

namespace devio::test {
namespace {

// The facade's run loop, answered by the test thread while it waits.
class GattDeviceManagerTest : public ::testing::Test {
protected:
    ~GattDeviceManagerTest() override {
        runloop.unsubscribe_all();
        facade.reset();
    }

    void start(std::optional<sim::GattIo> io, bool ble_monitor = true) {
        sim::Scenario scenario;
        scenario.devices.clear();
        scenario.gattMouse = io;
        host = std::make_shared<sim::SimHost>(scenario);
        use(host, ble_monitor);
    }
    // The facade over another HID host (one recording or replaying the simulated one).
    void use(std::shared_ptr<IHidHost> hid, bool ble_monitor = true) {
        runloop.unsubscribe_all();
        facade.reset();
        facade.set_factories(test_factories(std::move(hid)));
        ASSERT_TRUE(facade.config_set(kConfigBleMonitor, ble_monitor));
        ASSERT_TRUE(runloop.subscribe(facade.getimpl(), kDeliveryImmediate, "runloop"));
    }
    std::shared_ptr<Device> gatt_device() {
        for (const auto& d : facade.devices()) {
            if (d->bus_type() == kBusTypeGatt) return std::dynamic_pointer_cast<Device>(d);
        }
        return nullptr;
    }
    // Serves the run loop until done() holds.
    bool serve_until(const std::function<bool()>& done) {
        return eventually([&] {
            runloop.pump(facade);
            return done();
        });
    }

    CDevio facade;
    QueueInstall install_{&facade};
    RunLoopHost runloop;
    std::shared_ptr<sim::SimHost> host;
};

TEST_F(GattDeviceManagerTest, AMouseOverGattIsDiscoveredAnswersAndLeaves) {
    for (const auto io : {sim::GattIo::Fixed, sim::GattIo::Variable}) {
        start(io);
        std::shared_ptr<Device> device;
        ASSERT_TRUE(serve_until([&] { return (device = gatt_device()) != nullptr; }));
        EXPECT_EQ(device->pid(), kTargetApplicationPid);
        EXPECT_NE(std::dynamic_pointer_cast<GattDevice>(device->hardware()), nullptr);

        ASSERT_TRUE(device->load_features());
        EXPECT_EQ(device->features().size(), 8u) << "root, feature set and six more";
        const auto info = device->feature<IFeature0003FirmwareInfo>();
        ASSERT_TRUE(info);
        std::string version;
        ASSERT_TRUE(info->GetFwFormattedVersion(&version));
        EXPECT_EQ(version, "127.1.6");

        device.reset();
        const auto present = host->gatt().backend().present();
        ASSERT_EQ(present.size(), 1u);
        ASSERT_TRUE(host->gatt().unplug(present[0]));
        EXPECT_TRUE(serve_until([&] { return facade.devices().empty(); }));
    }
}

// What the library made of the mouse over GATT: its product id, its features
// and its firmware version.
struct GattAnswers {
    std::uint16_t pid = 0;
    std::size_t features = 0;
    std::string version;
    bool operator==(const GattAnswers&) const = default;
};

void PrintTo(const GattAnswers& a, std::ostream* os) {
    *os << "pid " << a.pid << ", " << a.features << " features, version " << a.version;
}

class GattReplayTest : public GattDeviceManagerTest {
protected:
    GattAnswers answers() {
        GattAnswers a;
        std::shared_ptr<Device> device;
        if (!serve_until([&] { return (device = gatt_device()) != nullptr; })) return a;
        a.pid = device->pid();
        if (!device->load_features()) return a;
        a.features = device->features().size();
        if (const auto info = device->feature<IFeature0003FirmwareInfo>()) info->GetFwFormattedVersion(&a.version);
        return a;
    }
    // A run over the simulated mouse recorded at the host seam, until the
    // mouse left; the trace's text.
    std::string record(sim::GattIo io) {
        std::string text;
        auto writer = std::make_shared<HidTraceWriter>([&text](std::string_view lines) {
            text += lines;
            return true;
        });
        start(io);
        use(std::make_shared<RecordingHidHost>(host, writer));
        recorded = answers();
        const auto present = host->gatt().backend().present();
        EXPECT_EQ(present.size(), 1u);
        if (present.size() == 1) host->gatt().unplug(present[0]);
        EXPECT_TRUE(serve_until([&] { return facade.devices().empty(); }));
        use(host);  // the recording ends
        std::string recording;
        writer->with([&](HidTraceWriter::Lines&) { recording = text; });
        return recording;
    }
    std::shared_ptr<sim::ReplayHost> replay(const std::string& recording) {
        const auto parsed = HidTraceParser::parse(recording);
        EXPECT_TRUE(parsed.trace) << parsed.error;
        if (!parsed.trace) return nullptr;
        EXPECT_GT(parsed.trace->gattWrites, 0u);
        auto replayed = std::make_shared<sim::ReplayHost>(*parsed.trace);
        use(replayed);
        return replayed;
    }

    GattAnswers recorded;
};

// Recorded at the host seam over the simulated mouse, the run needs no mouse
// to give the same answers again; the recorded removal ends it.
TEST_F(GattReplayTest, ARecordedRunReplaysToTheSameAnswers) {
    for (const auto io : {sim::GattIo::Fixed, sim::GattIo::Variable}) {
        const std::string recording = record(io);
        ASSERT_EQ(recorded.version, "127.1.6");
        const auto replayed = replay(recording);
        ASSERT_TRUE(replayed);
        EXPECT_EQ(answers(), recorded);
        EXPECT_TRUE(serve_until([&] { return facade.devices().empty(); })) << "the recorded removal";
        EXPECT_EQ(replayed->mismatch(), "");
        EXPECT_EQ(replayed->matchedWrites(), replayed->recordedWrites()) << "every recorded write was made again";
        use(host);
    }
}

// The recording's first value written ends in another byte than the
// program writes: the write fails at once and the replay says where.
TEST_F(GattReplayTest, AWriteTheRecordingDoesNotHaveFailsTheExchange) {
    std::string recording = record(sim::GattIo::Fixed);
    const std::size_t write = recording.find(" gatt-write ");
    ASSERT_NE(write, std::string::npos);
    const std::size_t end = recording.find('\n', write);
    ASSERT_EQ(recording.substr(end - 3, 3), " 00") << "a fixed-length value ends in padding";
    recording.replace(end - 2, 2, "01");
    const auto replayed = replay(recording);
    ASSERT_TRUE(replayed);
    int mismatches = 0;
    replayed->onMismatch([&mismatches] { ++mismatches; });
    const GattAnswers answered = answers();
    EXPECT_EQ(answered.pid, recorded.pid) << "discovery and the modalias come before any write";
    EXPECT_EQ(answered.features, 0u);
    EXPECT_EQ(mismatches, 1);
    EXPECT_EQ(replayed->matchedWrites(), 0u);
    EXPECT_EQ(replayed->mismatch().rfind("replay: write 1 does not match the recording (line ", 0), 0u)
        << replayed->mismatch();
    use(host);
}

TEST_F(GattDeviceManagerTest, WithoutItemsOneAndTwoThereIsNoGattBus) {
    start(sim::GattIo::Fixed, false);
    EXPECT_TRUE(facade.devices().empty());
    ASSERT_TRUE(facade.config_set(kConfigBleMonitor, true));
    EXPECT_TRUE(serve_until([&] { return gatt_device() != nullptr; })) << "the bus chain is rebuilt with it";
}

}  // namespace
}  // namespace devio::test
