/*
 * Exercises CombinerBus over the simulated HID host of HidSimFixture, where a device's collections
 * arrive as separate pieces. A combiner on the fixture's bus merges the pieces of one device into
 * a CombinerDevice and announces it to plugs. The tests check the order of plug and unplug events,
 * how writes are routed to a piece by report size, and how complete pieces and duplicate pieces
 * are handled. Waits run the queue by hand and count items run in ran_, so a test can wait for
 * arrivals that produce no announcement. The last test builds a full ProtocolStack to check that a
 * report handler on a piece cannot wait for a reply.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "devio/base/ThreadError.h"
#include "devio/hardware/CombinerBus.h"
#include "tests/support/ManualRunLoopQueue.h"
#include "tests/support/HardwareRecorders.h"
#include "tests/support/HidSimFixture.h"
#include "tests/support/NestedExchange.h"
#include "tests/support/ProtocolStack.h"

namespace devio::test {
namespace {

using sim::NodeLayout;

class CombinerBusTest : public HidSimFixture {
protected:
    // The recorder detaches before the combiner goes, and the queue is cleared last.
    ~CombinerBusTest() override {
        plugs.unsubscribe_all();
        combiner.reset();
        queue.remove_runloop_events(nullptr, nullptr);
    }

    void start_combiner(NodeLayout layout) {
        // The fixture's start sets up the sim and its bus. The combiner gets an empty manager and
        // sits on that bus.
        start(layout);
        combiner = CombinerBus::create({}, bus);
        ASSERT_TRUE(plugs.subscribe(combiner, kDeliveryImmediate, "plugs"));
    }

    // Runs the run loop until done() holds or the deadline passes.
    bool pump_until(const std::function<bool()>& done) {
        // The same loop as the other fixtures use, except that each pass adds its item count to
        // ran_.
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!done()) {
            const int ran = queue.run_all();
            ran_ += ran;
            if (ran == 0) {
                if (std::chrono::steady_clock::now() > deadline) return false;
                queue.wait_for_size(1, std::chrono::milliseconds(50));
            }
        }
        return true;
    }

    // Returns the first path of the device with that serial that contains part, or an empty string
    // when none does.
    std::string path_with(std::uint32_t serial, const char* part) {
        for (const auto& p : paths_of(serial)) {
            if (p.find(part) != std::string::npos) return p;
        }
        return {};
    }

    // Records a failure unless exactly one combined device exists, then returns the first one or
    // null.
    std::shared_ptr<CombinerDevice> only_combined() {
        const auto all = combiner->combined_devices();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? nullptr : all.front();
    }

    ManualRunLoopQueue queue;
    int ran_ = 0;  // run-loop items handled so far
    std::shared_ptr<CombinerBus> combiner;
    PlugRecorder plugs;
};

TEST_F(CombinerBusTest, PiecesBecomeOneDeviceAnnouncedOnceAndRemovedOnce) {
    start_combiner(NodeLayout::Collections);
    // Under the Collections layout this model arrives as two pieces, col01 and col02.
    const auto serial = sim->plug(HidTestModel::vendor());
    // Both arrivals handled: still exactly one announcement.
    ASSERT_TRUE(pump_until([&] { return ran_ >= 2; }));
    ASSERT_EQ(plugs.log.size(), 1u);
    const auto combined = only_combined();
    ASSERT_TRUE(combined);
    EXPECT_EQ(plugs.log.entries()[0].device, combined);
    EXPECT_TRUE(combined->whole());
    // The combined path drops the collection suffix and keeps the interface part.
    EXPECT_EQ(combined->path().find("col"), std::string::npos);
    EXPECT_NE(combined->path().find("mi_01"), std::string::npos);
    EXPECT_EQ(combined->pid(), kTargetApplicationPid);
    EXPECT_EQ(combiner->devices(), std::vector<std::shared_ptr<IHardwareDevice>>{combined});

    const std::string short_path = path_with(serial, "col01");
    const std::string long_path = path_with(serial, "col02");
    ASSERT_TRUE(sim->unplug(serial));
    ASSERT_TRUE(pump_until([&] { return plugs.log.size() >= 4; }));
    // The combined device is announced gone after the short piece's removal and before the long
    // piece's.
    EXPECT_EQ(plugs.texts(), (std::vector<std::string>{"plug " + combined->path(), "unplug " + short_path,
                                                       "unplug " + combined->path(), "unplug " + long_path}));
    EXPECT_TRUE(combiner->combined_devices().empty());
}

TEST_F(CombinerBusTest, WritesGoThroughThePieceThatFitsAndReadsPassThrough) {
    start_combiner(NodeLayout::Collections);
    const auto serial = sim->plug(HidTestModel::vendor());
    ASSERT_TRUE(pump_until([&] { return plugs.log.size() == 1; }));
    const auto combined = only_combined();
    ASSERT_TRUE(combined);
    ASSERT_TRUE(combined->open());
    WriteRecorder writes;
    ReadRecorder reads;
    ASSERT_TRUE(writes.subscribe(std::static_pointer_cast<IHardwareDevice>(combined), kDeliveryImmediate, "w"));
    ASSERT_TRUE(reads.subscribe(std::static_pointer_cast<IHardwareDevice>(combined), kDeliveryImmediate, "r"));

    // Each row gives the report size written, the piece expected to carry it, the report id it
    // must end with, and the length actually written.
    struct Route {
        std::size_t size;
        const char* piece;
        Byte id;
        std::size_t written;
    };
    // A 7-byte report fits col01 and keeps id 0x10 and length 7. Reports of 8 or 20 bytes need
    // col02, take id 0x11 and go out as 20 bytes.
    const Route routes[] = {{7, "col01", 0x10, 7}, {8, "col02", 0x11, 20}, {20, "col02", 0x11, 20}};
    std::size_t sent = 0;
    for (const auto& r : routes) {
        std::vector<Byte> report(r.size, 0x01);
        ASSERT_TRUE(combined->write(report, true)) << r.size;
        ++sent;
        ASSERT_EQ(writes.log.size(), sent);
        const auto event = writes.log.entries().back();
        EXPECT_EQ(event.data.size(), r.written) << r.size;
        EXPECT_EQ(event.data[0], r.id) << r.size;
        // The sim's last write must land on the chosen piece's path.
        EXPECT_EQ(sim->recorder().entries().back().path, path_with(serial, r.piece)) << r.size;
        // The echo comes back through the piece's read thread.
        ASSERT_TRUE(reads.log.wait_for(sent)) << r.size;
        EXPECT_EQ(reads.log.entries().back().data[0], r.id) << r.size;
        EXPECT_EQ(reads.log.entries().back().length, r.written) << r.size;
    }
    // A 21-byte report fits no piece: the write fails, the thread error is
    // WriteExceedsCollectionSize, and no write event is logged.
    EXPECT_FALSE(combined->write(std::vector<Byte>(21, 0x01), false));
    EXPECT_EQ(thread_error().err, WriteExceedsCollectionSize);
    EXPECT_EQ(writes.log.size(), sent);
}

TEST_F(CombinerBusTest, CompletePiecesPassThroughOneByOne) {
    struct PassCase {
        const char* name;
        NodeLayout layout;
        std::uint16_t pid;
        const char* announced;
    };
    const PassCase cases[] = {
        {"long-only product", NodeLayout::Collections, kLongOnlyPid, "col02"},
        {"node with both collections", NodeLayout::Interface, kTargetApplicationPid, "mi_01"},
    };
    for (const auto& c : cases) {
        // Each case starts over with a new combiner. Unsubscribing first detaches the recorder
        // from the previous one.
        plugs.unsubscribe_all();
        start_combiner(c.layout);
        const auto serial = sim->plug(HidTestModel::vendor(c.pid));
        const std::string expected = "plug " + path_with(serial, c.announced);
        // ran_ restarts so the wait counts only this case's arrivals, one per path of the plugged
        // device.
        ran_ = 0;
        const int arrivals = static_cast<int>(paths_of(serial).size());
        ASSERT_TRUE(pump_until([&] { return ran_ >= arrivals; })) << c.name;
        // A single plug, for the piece itself, shows that a complete piece passes through without
        // a combined device.
        EXPECT_EQ(plugs.texts(), std::vector<std::string>{expected}) << c.name;
        EXPECT_EQ(plugs.log.entries()[0].device->path(), path_with(serial, c.announced)) << c.name;
        // Cleared so the next case's first entry is its own.
        plugs.log.clear();
    }
}

TEST_F(CombinerBusTest, ASecondPieceOfTheSameKindIsIgnored) {
    start_combiner(NodeLayout::Collections);
    const auto serial = sim->plug(HidTestModel::vendor());
    ASSERT_TRUE(pump_until([&] { return plugs.log.size() == 1; }));
    const auto combined = only_combined();
    ASSERT_TRUE(combined);
    // Snapshot of the pieces, compared after the duplicate is offered.
    const auto before = combined->pieces();
    auto duplicate = device_at(path_with(serial, "col01"));
    ASSERT_TRUE(duplicate->open());
    // Adding a second col01 piece reports success, yet the pieces stay unchanged.
    EXPECT_TRUE(combined->add_piece(duplicate));
    EXPECT_EQ(combined->pieces(), before);
    // Removing a piece of another device changes nothing.
    auto stranger = device_at("sim#hid#other");
    // A piece the combined device never held is refused, and the device stays whole.
    EXPECT_FALSE(combined->remove_piece(stranger));
    EXPECT_TRUE(combined->whole());
}

// Each piece raises its reports on its own read thread, one report of the
// device at a time: a handler on either piece holds up the reply it would
// wait for, whichever piece carries it.
TEST(CombinedDeviceTest, AReportHandlerOnAnyPieceCannotWaitForAReply) {
    for (const bool longReport : {false, true}) {
        SCOPED_TRACE(longReport ? "report on the long piece" : "report on the short piece");
        auto model = std::make_shared<ChattyModel>(longReport);
        sim::Scenario pieces;
        pieces.layout = NodeLayout::Collections;
        ProtocolStack stack(model, fast_timing(), kBusTypeHost, pieces);
        const auto device = stack.device();
        ASSERT_TRUE(device);
        // The Collections layout must put a CombinerDevice under the protocol device.
        ASSERT_TRUE(std::dynamic_pointer_cast<CombinerDevice>(device->hardware()));
        ASSERT_TRUE(device->load_feature_root(false));  // kRequest's index is a 2.0 one
        // The helper gets kRequest, the expected OtherSoftwareResponse and a count of the requests
        // the model has answered.
        expect_nested_exchange_refused(device, ChattyModel::kRequest, IDevice::OtherSoftwareResponse,
                                       [&] { return static_cast<std::size_t>(model->answered()); });
    }
}

}  // namespace
}  // namespace devio::test
