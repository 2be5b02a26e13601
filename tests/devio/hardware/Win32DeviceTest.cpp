/*
 * Tests Win32Device, the HID node object the bus lists. It covers which nodes it agrees to open,
 * and how it derives collection bit, mask, group key and report length from the node layout. It
 * also covers how write picks a report id and pads, the blocking-write rules tied to the read
 * thread, how open and write failures are reported, and removal noticed by the read thread.
 * LentReadTest covers read_while_waiting, in which a waiting thread takes over reads from the read
 * thread for a while and every report still reaches subscribers in order. Some tests swap host and
 * bus for a ForwardingHidHost to count opens, stop the monitor or alias paths.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "devio/base/ConfigurationConstants.h"
#include "devio/base/ThreadError.h"
#include "tests/support/ForwardingHidHost.h"
#include "tests/support/HardwareRecorders.h"
#include "tests/support/HidSimFixture.h"

namespace devio::test {
namespace {

using sim::NodeLayout;

class Win32DeviceTest : public HidSimFixture {};

// Builds a simulated interface that holds only the given collection, so each open case judges one
// collection alone.
sim::SimInterface one_collection(sim::SimCollection c) { return {1, {std::move(c)}}; }

struct OpenCase {
    const char* name;
    std::uint16_t vendor;
    sim::SimCollection collection;
    bool opens;
    ErrorCode error;
};

TEST_F(Win32DeviceTest, OpenAcceptsOnlyTheMakersVendorCollections) {
    start();
    // Accepted: the short vendor collection and the long one with usage 0x0302. Refused: a
    // different vendor id, other usages on the long page, the pointer collection, and a long
    // collection whose two report sizes differ.
    const OpenCase cases[] = {
        {"short vendor collection", kVendorId, vendor_collection(0xFF00, 1, 0x10, 7, 7), true, NoError},
        {"another vendor", 0xFFFF, vendor_collection(0xFF00, 1, 0x10, 7, 7), false, NotBrisvaleDevice},
        {"kinds page 0x0302", kVendorId, vendor_collection(0xFF43, 0x0302, 0x11, 20, 20), true, NoError},
        {"kinds page 0x0104", kVendorId, vendor_collection(0xFF43, 0x0104, 0x11, 20, 20), false, NotTvrCollection},
        {"kinds page 0x0303", kVendorId, vendor_collection(0xFF43, 0x0303, 0x11, 20, 20), false, NotTvrCollection},
        {"pointer collection", kVendorId, sim::VendorHidLayout::pointerCollection(), false, NotVendorUsagePage},
        {"unequal report sizes", kVendorId, vendor_collection(0xFF00, 2, 0x11, 20, 7), false, NotTvrCollection},
    };
    for (const auto& c : cases) {
        const auto serial = sim->plug(std::make_shared<HidTestModel>(
            c.vendor, kTargetApplicationPid, std::vector<sim::SimInterface>{one_collection(c.collection)}));
        auto device = device_at(node_of(serial));
        // Cleared before each open, so a case's expected NoError is not met by an error left over
        // from the previous case.
        ThreadError::clear();
        EXPECT_EQ(device->open(), c.opens) << c.name;
        EXPECT_EQ(thread_error().err, c.error) << c.name;
        EXPECT_EQ(device->is_open(), c.opens) << c.name;
        // For the vendor refusal, sys carries the product id, so the log can name the refused
        // product.
        if (c.error == NotBrisvaleDevice) {
            EXPECT_EQ(thread_error().sys, kTargetApplicationPid) << c.name;
        }
        // The device is released before its node is unplugged, so each case starts from a new node
        // and a new object.
        device.reset();
        sim->unplug(serial);
    }
}

// Another maker's node (a keyboard, a headset) is refused from the ids the
// host knows without opening it: it is never opened, while the maker's is.
TEST_F(Win32DeviceTest, AnotherMakersNodeIsNeverOpened) {
    start();
    auto counting = std::make_shared<ForwardingHidHost>(sim);
    // Host and bus are replaced so every open passes through the counting wrapper.
    host = counting;
    bus = Win32Bus::create({}, host);
    const auto theirs = sim->plug(std::make_shared<HidTestModel>(
        0xFFFF, 0x0100, std::vector<sim::SimInterface>{one_collection(vendor_collection(0xFF00, 1, 0x10, 7, 7))}));
    auto other = device_at(node_of(theirs));
    ThreadError::clear();
    EXPECT_FALSE(other->open());
    EXPECT_EQ(thread_error().err, NotBrisvaleDevice);
    EXPECT_EQ(thread_error().sys, 0x0100u) << "the product id, as when the node was opened to tell";
    // Zero opens: the refusal comes only from the ids the host reported at listing time.
    EXPECT_EQ(counting->opens.load(), 0);

    const auto ours = sim->plug(std::make_shared<HidTestModel>(
        kVendorId, kTargetApplicationPid,
        std::vector<sim::SimInterface>{one_collection(vendor_collection(0xFF00, 1, 0x10, 7, 7))}));
    auto mouse = device_at(node_of(ours));
    EXPECT_TRUE(mouse->open());
    EXPECT_EQ(counting->opens.load(), 1);
}

struct ShapeCase {
    const char* name;
    NodeLayout layout;
    std::uint16_t pid;
    const char* node;  // part of the path that picks the node
    int bit;
    int mask;
    bool key_is_path;
    int report_length;
};

TEST(Win32DeviceShapeTest, CollectionBitMaskAndGroupKey) {
    // The bit is 1 for the short collection, 2 for the long one and 3 for both. The mask is what
    // the product needs: 3 normally, 2 for a long-only product. For example, the short piece col01
    // of a normal product has bit 1 and mask 3, so it is incomplete: its group key is the shared
    // parent and its length is 7. A node whose bit equals its mask is keyed by its own path.
    const ShapeCase cases[] = {
        {"one node with both collections", NodeLayout::Interface, kTargetApplicationPid, "mi_01", 3, 3, true, 20},
        {"short piece", NodeLayout::Collections, kTargetApplicationPid, "col01", 1, 3, false, 7},
        {"long piece", NodeLayout::Collections, kTargetApplicationPid, "col02", 2, 3, false, 20},
        {"long-only product, long piece", NodeLayout::Collections, kLongOnlyPid, "col02", 2, 2, true, 20},
        {"long-only product, short piece", NodeLayout::Collections, kLongOnlyPid, "col01", 1, 2, false, 7},
        {"long-only product, one node", NodeLayout::Interface, kLongOnlyPid, "mi_01", 2, 2, true, 20},
    };
    for (const auto& c : cases) {
        sim::Scenario scenario;
        scenario.devices.clear();
        scenario.layout = c.layout;
        // Each case has its own host and bus, because the layout must be fixed before the host
        // exists.
        auto sim = std::make_shared<sim::SimHost>(scenario);
        auto bus = Win32Bus::create({}, sim);
        sim->plug(HidTestModel::vendor(c.pid));
        std::shared_ptr<Win32Device> device;
        std::string parents;
        // Picks the node whose path contains the case's marker; every listed device must be a
        // Win32Device.
        for (const auto& found : bus->devices()) {
            auto win32 = std::dynamic_pointer_cast<Win32Device>(found);
            ASSERT_TRUE(win32) << c.name;
            if (found->path().find(c.node) != std::string::npos) device = win32;
        }
        ASSERT_TRUE(device) << c.name;
        EXPECT_EQ(device->collection_bit(), c.bit) << c.name;
        EXPECT_EQ(device->collection_mask(), c.mask) << c.name;
        EXPECT_EQ(device->report_length(), c.report_length) << c.name;
        if (c.key_is_path) {
            EXPECT_EQ(device->group_key(), device->path()) << c.name;
        } else {
            // The collections of one interface share their parent.
            EXPECT_NE(device->group_key(), device->path()) << c.name;
            EXPECT_NE(device->group_key().find("mi_01"), std::string::npos) << c.name;
        }
        EXPECT_EQ(device->name(), "Test HID") << c.name;
    }
}

struct WriteCase {
    const char* name;
    NodeLayout layout;
    const char* node;
    std::size_t size;
    bool ok;
    ErrorCode error;
    Byte id;
    std::size_t written;
};

TEST_F(Win32DeviceTest, WriteChoosesReportIdAndPads) {
    // On a node with both collections, up to 7 bytes use id 0x10 unpadded, and 8 to 20 bytes use
    // id 0x11 padded to 20. The long collection alone pads even 7 bytes to 20. More than 20 bytes,
    // or an empty report, is refused before anything is sent.
    const WriteCase cases[] = {
        {"7 bytes on a node with both", NodeLayout::Interface, "mi_01", 7, true, NoError, 0x10, 7},
        {"8 bytes on a node with both", NodeLayout::Interface, "mi_01", 8, true, NoError, 0x11, 20},
        {"20 bytes on a node with both", NodeLayout::Interface, "mi_01", 20, true, NoError, 0x11, 20},
        {"21 bytes on a node with both", NodeLayout::Interface, "mi_01", 21, false, WriteExceedsCollectionSize, 0, 0},
        {"7 bytes on the long collection", NodeLayout::Collections, "col02", 7, true, NoError, 0x11, 20},
        {"7 bytes on the short collection", NodeLayout::Collections, "col01", 7, true, NoError, 0x10, 7},
        {"21 bytes on the long collection", NodeLayout::Collections, "col02", 21, false, WriteExceedsCollectionSize, 0,
         0},
        {"empty report", NodeLayout::Interface, "mi_01", 0, false, WriteTooShort, 0, 0},
    };
    for (const auto& c : cases) {
        start(c.layout);
        const auto serial = sim->plug(HidTestModel::vendor(kTargetApplicationPid, false));
        std::string path;
        for (const auto& p : paths_of(serial)) {
            if (p.find(c.node) != std::string::npos) path = p;
        }
        auto device = device_at(path);
        ASSERT_TRUE(device->open()) << c.name;
        WriteRecorder writes;
        ASSERT_TRUE(writes.subscribe(device, kDeliveryImmediate, "writes"));
        std::vector<Byte> report(c.size, 0x5A);
        // Every report starts with 0x10, so the 0x11 cases show the device overwrites byte 0 with
        // the id it picked.
        if (!report.empty()) report[0] = 0x10;
        EXPECT_EQ(device->write(report, false), c.ok) << c.name;
        ASSERT_EQ(writes.log.size(), 1u) << c.name;
        const WriteEvent event = writes.log.entries().front();
        EXPECT_EQ(event.err, c.error) << c.name;
        // A refused write still raises exactly one write event, but its data is empty and the host
        // receives nothing.
        if (!c.ok) {
            EXPECT_EQ(thread_error().err, c.error) << c.name;
            EXPECT_TRUE(event.data.empty()) << c.name;
            EXPECT_TRUE(sim->recorder().entries().empty()) << c.name;
            continue;
        }
        ASSERT_EQ(event.data.size(), c.written) << c.name;
        EXPECT_EQ(event.data[0], c.id) << c.name;
        for (std::size_t k = 1; k < c.written; ++k) {
            // Bytes after the id keep the caller's 0x5A up to the report's size, and the padding
            // is zero. For example, 8 bytes on the long id give bytes 1 to 7 as 0x5A and 8 to 19
            // as 0.
            EXPECT_EQ(event.data[k], k < c.size ? 0x5A : 0x00) << c.name << " byte " << k;
        }
        const auto traffic = sim->recorder().entries();
        ASSERT_EQ(traffic.size(), 1u) << c.name;
        EXPECT_EQ(traffic[0].path, path) << c.name;
        EXPECT_EQ(traffic[0].bytes, event.data) << c.name;
    }
}

TEST_F(Win32DeviceTest, BlockingWriteNeedsARunningReadThreadAndRefusesOnIt) {
    start();
    const auto serial = sim->plug(HidTestModel::vendor());
    auto device = device_at(node_of(serial));
    ASSERT_TRUE(device->open());
    WriteRecorder writes;
    ASSERT_TRUE(writes.subscribe(device, kDeliveryImmediate, "writes"));
    const std::vector<Byte> report{0x10, 0xFF, 0x00, 0x1A, 0, 0, 0};

    // No reader is subscribed yet, so no read thread runs and a blocking write is refused. It
    // still raises one event, with empty data.
    EXPECT_FALSE(device->write(report, true));
    EXPECT_EQ(thread_error().err, CannotPerformWriteWithoutReadThreadRunning);
    ASSERT_EQ(writes.log.size(), 1u);
    EXPECT_TRUE(writes.log.entries()[0].data.empty());

    std::atomic<int> on_read_thread{-1};
    ReadRecorder reads;
    // Runs on the read thread for the first report only, tries a blocking write there and keeps
    // the error it gets.
    reads.hook = [&](const std::vector<Byte>&) {
        if (on_read_thread.load() != -1) return;
        const bool ok = device->write(report, true);
        on_read_thread = ok ? 0 : static_cast<int>(thread_error().err);
    };
    ASSERT_TRUE(reads.subscribe(device, kDeliveryImmediate, "reads"));
    EXPECT_TRUE(device->read_thread_running());
    // Allowed here: the read thread runs and this is not it. The echo then
    // makes the read thread try one itself.
    EXPECT_TRUE(device->write(report, true));
    ASSERT_TRUE(reads.log.wait_for(1));
    EXPECT_EQ(on_read_thread.load(), static_cast<int>(CannotPerformBlockingWriteOnReadThread));
    // The echoed report carries its 7 data bytes, and the length field is 20.
    EXPECT_EQ(reads.log.entries()[0].data.size(), 7u);
    EXPECT_EQ(reads.log.entries()[0].length, 20u);
}

TEST_F(Win32DeviceTest, SecondOpenKeepsTheTrackedHandle) {
    start();
    auto counting = std::make_shared<ForwardingHidHost>(sim);
    host = counting;
    bus = Win32Bus::create({}, host);
    const auto serial = sim->plug(HidTestModel::vendor());
    auto device = device_at(node_of(serial));
    ASSERT_TRUE(device->open());
    // A second open of an open device reuses its handle, so the host is asked only once.
    EXPECT_EQ(counting->opens.load(), 1);
    EXPECT_TRUE(device->open());
    EXPECT_EQ(counting->opens.load(), 1);
    device->close();
    EXPECT_FALSE(device->is_open());
    // Validation is not repeated, but a closed device opens a new handle.
    EXPECT_TRUE(device->open());
    EXPECT_EQ(counting->opens.load(), 2);
}

// A host that explains permission errors only, and remembers what it was asked.
class ExplainingHidHost : public ForwardingHidHost {
public:
    using ForwardingHidHost::ForwardingHidHost;
    // Records every call and returns a hint only for the permission code. An empty string means
    // there is nothing to log.
    std::string describeOpenError(const std::string& path, HostError error) override {
        asked.push_back({path, error});
        return error == kPermissionDenied ? "permission denied on " + path + ": install the rule" : "";
    }
    static constexpr HostError kPermissionDenied = 13;
    std::vector<std::pair<std::string, HostError>> asked;
};

struct OpenErrorCase {
    const char* name;
    HostError error;
    bool hint_logged;
};

TEST_F(Win32DeviceTest, FailedOpenLogsTheHostsHintWhenItHasOne) {
    const OpenErrorCase cases[] = {
        {"permission denied", ExplainingHidHost::kPermissionDenied, true},
        {"no such node", 2, false},
    };
    for (const auto& c : cases) {
        sim::Scenario scenario;
        // The scenario makes opening the node fail with this case's host code.
        scenario.openError = c.error;
        start(NodeLayout::Interface, scenario);
        auto explaining = std::make_shared<ExplainingHidHost>(sim);
        host = explaining;
        bus = Win32Bus::create({}, host);
        const std::string path = node_of(sim->plug(HidTestModel::vendor()));
        auto device = device_at(path);
        ThreadError::clear();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(device->open()) << c.name;
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(thread_error().err, CreateFileFailed) << c.name;
        EXPECT_EQ(thread_error().sys, c.error) << c.name;
        // The host is asked exactly once, with the failed path and the same code the device stores
        // as sys.
        ASSERT_EQ(explaining->asked.size(), 1u) << c.name;
        EXPECT_EQ(explaining->asked[0], std::make_pair(path, c.error)) << c.name;
        EXPECT_EQ(logged.find("permission denied on " + path) != std::string::npos, c.hint_logged)
            << c.name << "\n" << logged;
    }
}

TEST_F(Win32DeviceTest, DeviceLeavingDuringReadEndsTheThreadAndUnplugsIt) {
    start();
    // Without a started notification source only the read thread can notice.
    auto quiet = std::make_shared<ForwardingHidHost>(sim);
    // With the monitor failing to start, the bus gets no removal message, so only the read thread
    // can notice the unplug.
    quiet->fail_monitor_start = true;
    host = quiet;
    bus = Win32Bus::create({}, host);
    PlugRecorder plugs;
    ASSERT_TRUE(plugs.subscribe(bus, kDeliveryImmediate, "plugs"));
    const auto serial = sim->plug(HidTestModel::vendor());
    const std::string path = node_of(serial);
    auto device = device_at(path);
    ASSERT_TRUE(device->open());
    ReadRecorder reads;
    ASSERT_TRUE(reads.subscribe(device, kDeliveryImmediate, "reads"));
    ASSERT_TRUE(device->read_thread_running());

    ASSERT_TRUE(sim->unplug(serial));
    ASSERT_TRUE(reads.log.wait_for(1));
    const ReadEvent last = reads.log.entries().back();
    // The last read event is the failure itself: no data and no length.
    EXPECT_TRUE(last.data.empty());
    EXPECT_EQ(last.sys, 1167u) << "the host-neutral 'device not connected' code, not the host's own";
    EXPECT_EQ(last.length, 0u);
    ASSERT_TRUE(plugs.log.wait_for(1));
    EXPECT_EQ(plugs.texts(), std::vector<std::string>{"unplug " + path});
    // The unplug carries a new device object, not the one that was open, and the open one is
    // marked removed.
    EXPECT_NE(plugs.log.entries()[0].device, device);
    EXPECT_TRUE(device->removed());
    EXPECT_FALSE(device->read_thread_running());
    // A removed device refuses to open again with DeviceRemoved rather than trying the host.
    EXPECT_FALSE(device->open());
    EXPECT_EQ(thread_error().err, DeviceRemoved);
}

struct FaultCase {
    const char* name;
    sim::WriteFault fault;
    ErrorCode error;
    bool has_sys;
};

TEST_F(Win32DeviceTest, WriteFaultsAreReportedOnce) {
    // A timeout carries no host code, while a host error and a refused transfer each carry one.
    const FaultCase cases[] = {
        {"stalled endpoint", sim::WriteFault::Timeout, WriteTimeout, false},
        {"host write error", sim::WriteFault::Error, WriteError, true},
        {"transfer refused by the device", sim::WriteFault::Stall, WriteGenFailure, true},
    };
    for (const auto& c : cases) {
        sim::Scenario scenario;
        scenario.writeFault = c.fault;
        start(NodeLayout::Interface, scenario);
        const auto serial = sim->plug(HidTestModel::vendor());
        auto device = device_at(node_of(serial));
        // The write timeout is shortened before open so the stalled case ends after 20 ms.
        device->set_write_timeout(std::chrono::milliseconds(20));
        ASSERT_TRUE(device->open()) << c.name;
        WriteRecorder writes;
        ASSERT_TRUE(writes.subscribe(device, kDeliveryImmediate, "writes"));
        EXPECT_FALSE(device->write({0x10, 0xFF, 0, 0x1A, 0, 0, 0}, false)) << c.name;
        EXPECT_EQ(thread_error().err, c.error) << c.name;
        ASSERT_EQ(writes.log.size(), 1u) << c.name;
        EXPECT_EQ(writes.log.entries()[0].err, c.error) << c.name;
        // Unlike a refused write, a failed transfer raises its event with the 7 bytes that were
        // sent.
        EXPECT_EQ(writes.log.entries()[0].data.size(), 7u) << c.name;
        EXPECT_EQ(writes.log.entries()[0].sys != 0, c.has_sys) << c.name;
    }
}

struct PathIdsCase {
    const char* name;
    const char* alias;
    bool opens;
};

TEST_F(Win32DeviceTest, ZeroIdsAreTakenFromThePathWhenItCarriesThem) {
    // Only the first alias opens: its id digits after the marker are all hexadecimal and the path
    // is long enough to hold them. A bad digit, a cut-short path or no marker leaves the ids at
    // zero, which is refused as another vendor.
    const PathIdsCase cases[] = {
        {"hex ids in the path", "sim#{0f}_dev_vid&021209_pid&0001&col01#x", true},
        {"non-hex vendor digits", "sim#{0f}_dev_vid&02zz09_pid&0001&col01#x", false},
        {"non-hex product digits", "sim#{0f}_dev_vid&021209_pid&00g1&col01#x", false},
        {"path too short after the marker", "sim#{0f}_dev_vid&021209_pid&0001", false},
        {"no marker", "sim#hid#plain#x", false},
    };
    for (const auto& c : cases) {
        start();
        auto aliasing = std::make_shared<ForwardingHidHost>(sim);
        host = aliasing;
        bus = Win32Bus::create({}, host);
        const auto serial = sim->plug(HidTestModel::vendor());
        // Points the alias at the real node; as the test name says, the host then reports zero ids
        // for it, so they must come from the path.
        aliasing->alias(c.alias, node_of(serial), true);
        auto device = device_at(c.alias);
        ThreadError::clear();
        EXPECT_EQ(device->open(), c.opens) << c.name;
        EXPECT_EQ(device->is_open(), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(device->vid(), kVendorId) << c.name;
            EXPECT_EQ(device->pid(), kTargetApplicationPid) << c.name;
        } else {
            EXPECT_EQ(thread_error().err, NotBrisvaleDevice) << c.name;
        }
    }
}

TEST_F(Win32DeviceTest, VerifyAfterTimeoutTellsAZombie) {
    start();
    PlugRecorder plugs;
    const auto serial = sim->plug(HidTestModel::vendor());
    const std::string path = node_of(serial);
    auto device = device_at(path);
    ASSERT_TRUE(device->open());
    // While the node is present, the check confirms the connection.
    EXPECT_TRUE(device->verify_connection_following_timeout());
    ASSERT_TRUE(sim->unplug(serial));
    ASSERT_TRUE(plugs.subscribe(bus, kDeliveryImmediate, "plugs"));
    // After the unplug, the check finds the node gone and raises an unplug for it itself.
    EXPECT_FALSE(device->verify_connection_following_timeout());
    // The bus's own removal message may come too; the zombie check adds one.
    ASSERT_TRUE(plugs.log.wait_for(1));
    // The check and the bus's own message may each raise one, but every entry is an unplug of this
    // path.
    for (const auto& text : plugs.texts()) EXPECT_EQ(text, "unplug " + path);
}

// A thread about to wait for a reply reads the device itself (its reply needs
// no second thread's wake-up); the read thread stays out of its reads
// meanwhile, raises every report that thread read, and takes over again.
class LentReadTest : public HidSimFixture {
protected:
    struct Seen {
        // Byte 4 of the report, 0 when it is shorter. taken is true only for reports raised
        // through onTakenRead.
        Byte mark = 0;
        unsigned sys = 0;
        std::thread::id thread;
        bool taken = false;
    };
    class ThreadedReads : public Subscriber<IHardwareDevice::Read> {
    public:
        ~ThreadedReads() override { unsubscribe_all(); }
        void onRead(std::vector<Byte> data, bool, unsigned sys, unsigned) override {
            // The block hook runs before logging, so a test can hold the read thread in the middle
            // of raising a report.
            if (block) block();
            log.add({data.size() > 4 ? data[4] : Byte{0}, sys, std::this_thread::get_id()});
        }
        void onTakenRead(std::vector<Byte> data, unsigned) override {
            // A report the lender's predicate took is raised here, still on the read thread, with
            // taken set.
            log.add({data.size() > 4 ? data[4] : Byte{0}, 0, std::this_thread::get_id(), true});
        }
        std::function<void()> block;
        EventLog<Seen> log;
    };

    void SetUp() override {
        start();
        serial = sim->plug(HidTestModel::vendor(kTargetApplicationPid, false));
        device = device_at(node_of(serial));
        ASSERT_TRUE(device->open());
        // Subscribing a reader starts the read thread, which the lending tests need.
        ASSERT_TRUE(reads.subscribe(device, kDeliveryImmediate, "reads"));
        ASSERT_TRUE(device->read_thread_running());
    }

    // Every report is the same 7-byte short report except byte 4, which marks its order.
    void inject(Byte mark) { ASSERT_TRUE(sim->inject(serial, {0x10, 0xFF, 0x00, 0x1A, mark, 0, 0})); }

    // Lends the reads on another thread until the device is gone or the time
    // is up; lent is set once the read thread has handed them over.
    std::future<bool> lend_until_gone(std::promise<void>& lent) {
        return std::async(std::launch::async, [this, &lent] {
            bool first = true;
            return device->read_while_waiting(std::chrono::steady_clock::now() + std::chrono::seconds(60), take_none,
                                              [&] {
                                                  // set_value may be called only once on a promise, so
                                                  // first guards it. Returning false keeps the lease,
                                                  // so only a close, a removal or the 60-second
                                                  // deadline ends it.
                                                  if (first) lent.set_value();
                                                  first = false;
                                                  return false;
                                              });
        });
    }

    // Takes nothing, so every report read under the lease is handed back to be raised.
    static bool take_none(const std::vector<Byte>&) { return false; }

    std::uint32_t serial = 0;
    std::shared_ptr<Win32Device> device;
    ThreadedReads reads;
};

TEST_F(LentReadTest, ReportsKeepTheirOrderAcrossTheHandOverAndAreAllRaisedOnTheReadThread) {
    // Report 1 is read by the read thread before any lease exists.
    inject(1);
    ASSERT_TRUE(reads.log.wait_for(1));
    bool injected = false;
    std::vector<Byte> offered;
    std::vector<std::thread::id> offered_on;
    // Asked first once the lease is held: these arrive while this thread reads.
    const bool lent = device->read_while_waiting(
        std::chrono::steady_clock::now() + kDeadline,
        [&](const std::vector<Byte>& report) {
            offered.push_back(report[4]);
            offered_on.push_back(std::this_thread::get_id());
            // Only report 3 is taken. Reports 2 and 4 are offered and handed back.
            return report[4] == 3;  // this thread's reply
        },
        [&] {
            if (!injected) {
                // Injected on the first check after the lease is held, so all three are read by
                // this thread.
                for (Byte mark = 2; mark <= 4; ++mark) inject(mark);
                injected = true;
            }
            // The lease ends once all three have been offered.
            return offered.size() >= 3;
        });
    EXPECT_TRUE(lent);
    EXPECT_EQ(offered, (std::vector<Byte>{2, 3, 4})) << "every report read under the lease is offered, in order";
    for (const auto& thread : offered_on) EXPECT_EQ(thread, std::this_thread::get_id());
    inject(5);
    ASSERT_TRUE(reads.log.wait_for(5));

    const auto seen = reads.log.entries();
    const auto me = std::this_thread::get_id();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Five reports, 1 to 5, must be raised in injection order, whoever read them.
        EXPECT_EQ(seen[i].mark, i + 1) << "report " << i;
        EXPECT_NE(seen[i].thread, me) << "report " << i << " raised on the thread that waited";
        EXPECT_EQ(seen[i].thread, seen[0].thread) << "report " << i;
        // Only report 3 comes through the taken path; the others are plain reads.
        EXPECT_EQ(seen[i].taken, seen[i].mark == 3) << "report " << i;
    }
}

// The lease is given while the read thread is busy raising a report; the
// thread that took its reply returns only once that earlier report is raised.
TEST_F(LentReadTest, ALeaseIsGivenWhileTheReadThreadIsBusyRaisingAReport) {
    std::promise<void> entered;
    std::promise<void> unblock;
    std::shared_future<void> unblocked = unblock.get_future().share();
    bool first = true;
    reads.block = [&] {
        if (!first) return;
        first = false;
        entered.set_value();
        // Holds the read thread inside raising report 1 until the test releases it.
        unblocked.wait();
    };
    inject(1);
    ASSERT_EQ(entered.get_future().wait_for(kDeadline), std::future_status::ready);
    bool injected = false;
    bool took = false;
    const bool lent = device->read_while_waiting(
        std::chrono::steady_clock::now() + kDeadline,
        [&](const std::vector<Byte>& report) {
            // Report 2 is read by this thread while the read thread is still held inside report 1.
            // Releasing it here lets read_while_waiting finish.
            took = report[4] == 2;
            // Read while the read thread is still busy with report 1.
            if (took) unblock.set_value();
            return took;
        },
        [&] {
            if (!injected) inject(2);
            injected = true;
            return took;
        });
    if (!took) unblock.set_value();  // never leave the read thread blocked
    EXPECT_TRUE(lent);
    ASSERT_TRUE(took) << "the reply was not read while the read thread was busy";
    EXPECT_GE(reads.log.size(), 1u) << "returned before the report that came first was raised";
    ASSERT_TRUE(reads.log.wait_for(2));
    const auto seen = reads.log.entries();
    EXPECT_EQ(seen[0].mark, 1);
    EXPECT_EQ(seen[1].mark, 2);
}

TEST_F(LentReadTest, ClosingEndsALentReadAndTheReadThread) {
    std::promise<void> lent;
    std::future<bool> lending = lend_until_gone(lent);
    // The lease must be held before the close, so the close really ends a lent read.
    ASSERT_EQ(lent.get_future().wait_for(kDeadline), std::future_status::ready);
    device->close();
    ASSERT_EQ(lending.wait_for(kDeadline), std::future_status::ready) << "the lent read outlived the close";
    // The result is true because a lease was granted, even though it ended through the close.
    EXPECT_TRUE(lending.get());
    EXPECT_FALSE(device->read_thread_running());
}

TEST_F(LentReadTest, TheReadThreadReportsADeviceThatLeavesDuringALentRead) {
    std::promise<void> lent;
    std::future<bool> lending = lend_until_gone(lent);
    ASSERT_EQ(lent.get_future().wait_for(kDeadline), std::future_status::ready);
    // Unplugging while the lease is held must end the lent read early instead of waiting out its
    // 60 seconds.
    ASSERT_TRUE(sim->unplug(serial));
    ASSERT_EQ(lending.wait_for(kDeadline), std::future_status::ready) << "the lent read waited out its time";
    ASSERT_TRUE(reads.log.wait_for(1));
    const Seen last = reads.log.entries().back();
    EXPECT_EQ(last.sys, 1167u);
    // The removal is raised on the read thread, not on the thread that held the lease.
    EXPECT_NE(last.thread, std::this_thread::get_id());
    EXPECT_TRUE(device->removed());
}

TEST_F(LentReadTest, NothingIsLentWithoutARunningReadThread) {
    device->close();
    bool asked = false;
    // With the read thread stopped, no lease is given, and the done predicate is never called.
    EXPECT_FALSE(device->read_while_waiting(std::chrono::steady_clock::now() + kDeadline, take_none, [&] {
        asked = true;
        return true;
    }));
    EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace devio::test
