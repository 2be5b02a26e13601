// The replayed GATT client on a small hand-written trace: services appear
// once the program watches as the recording did, opened services answer with
// their recorded facts, a matched write releases the values notified after
// it on the host's own thread, and a write the recording does not have fails
// as a HID write does.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "devio/base/ConfigurationConstants.h"
#include "devio/platform/HidTraceParser.h"
#include "sim/ReplayHost.h"
#include "tests/support/Eventually.h"
#include "tests/support/HeldDelivery.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using devio::test::eventually;

// Taken from the program's own constants, so the trace names the service and characteristic the
// program asks for.
const std::string kService = devio::kGattInterfaceGuid;
const std::string kFixed = devio::kGattIoFixedUuid;

// A mouse over GATT answers GetFeature(0x0003) (software id 0xa), then leaves.
std::string trace() {
    // The header is the first line of the trace, which makes the gatt-write the sixteenth; the
    // mismatch message below cites it. The descriptor record is split over two C++ lines but forms
    // a single trace line.
    return "r88-hid-trace 1\n"
           "0.000000 gatt-host\n"
           "0.000001 gatt-find " + kService + " ok\n"
           "0.000002 gatt-watch " + kService + " ok\n"
           "0.000003 gatt-arrival svc " + kService + "\n"
           "0.000004 gatt-open svc ok g1\n"
           "0.000005 gatt-modalias svc bluetooth:v1209p0001d2701\n"
           "0.000006 gatt-services svc ok 1\n"
           "0.000007 gatt-service svc svc " + kService + " attr=000a\n"
           "0.000008 gatt-characteristics svc svc ok 1\n"
           "0.000009 gatt-characteristic svc svc/io " + kFixed + " attr=000c flags=read,write,notify\n"
           "0.000010 gatt-descriptors svc svc/io ok 1\n"
           "0.000011 gatt-descriptor svc svc/io/cfg svc/io 00002902-0000-1000-8000-00805f9b34fb attr=000d "
           "type=client-configuration\n"
           "0.000012 gatt-read svc svc/io/cfg ok 00 00\n"
           "0.000013 gatt-notifications g1 svc/io/cfg on ok\n"
           "0.000014 gatt-write g1 svc/io with-response ok ff 00 0a 00 03\n"
           "0.000015 gatt-notify g1 svc/io ff 00 0a 02 00\n"
           "0.000016 gatt-removal svc " + kService + "\n";
}

// A failed parse fails the test but still returns an empty trace, so the fixture can still be
// built.
devio::HidTrace parse(const std::string& text) {
    auto parsed = devio::HidTraceParser::parse(text);
    EXPECT_TRUE(parsed.trace) << parsed.error;
    return parsed.trace ? *parsed.trace : devio::HidTrace{};
}

// What reached a callback, and on which thread.
template <typename Event>
class Received {
public:
    // Each event is stored at the same index as the id of the thread that delivered it, so tests
    // can see which thread ran each callback.
    void add(const Event& event) {
        const std::lock_guard lock(mutex_);
        events_.push_back(event);
        threads_.push_back(std::this_thread::get_id());
    }
    // Returns copies taken under the lock, so a test can index them while deliveries go on.
    std::vector<Event> events() {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::thread::id> threads() {
        const std::lock_guard lock(mutex_);
        return threads_;
    }
    // True once at least n events have arrived, polled through eventually; false if they do not
    // arrive within its limit.
    bool waitFor(std::size_t n) {
        return eventually([&] { return events().size() >= n; });
    }

private:
    std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::thread::id> threads_;
};

class ReplayGattHostTest : public ::testing::Test {
protected:
    // Watches, waits for the service and opens it.
    std::shared_ptr<devio::IGattHandle> openService() {
        // The watch releases the recorded arrival, so the wait follows it, and open is tried only
        // after that change has been delivered.
        const auto watch = gatt->watchServices(kService, [this](const devio::GattServiceChange& c) { changes.add(c); });
        EXPECT_TRUE(watch.ok());
        EXPECT_TRUE(changes.waitFor(1));
        auto opened = gatt->open("svc");
        EXPECT_TRUE(opened.ok());
        // Returns nullptr on failure so that tests can ASSERT on the handle.
        return opened.ok() ? *opened.value : nullptr;
    }
    // Mirrors the trace's characteristic: id, UUID, attribute handle 0x000c, and readable,
    // writable and notifiable.
    static devio::GattCharacteristicRecord io() {
        devio::GattCharacteristicRecord c{"svc/io", kFixed, 0x000c, {}};
        c.flags.readable = c.flags.writable = c.flags.notifiable = true;
        return c;
    }
    // Mirrors the trace's client-configuration descriptor on the same characteristic, at attribute
    // 0x000d.
    static devio::GattDescriptorRecord config() {
        return {"svc/io/cfg", "svc/io", "00002902-0000-1000-8000-00805f9b34fb", 0x000d,
                devio::GattDescriptorType::ClientConfiguration};
    }

    // Before the host: they outlive the deliveries into them.
    Received<devio::GattServiceChange> changes;
    Received<devio::GattValueEvent> values;
    ReplayHost host{parse(trace())};
    // gattHost() is null only when the trace has no GATT records, as the last test shows.
    std::shared_ptr<devio::IGattHost> gatt = host.gattHost();
};

TEST_F(ReplayGattHostTest, TheServiceArrivesAfterTheWatchAndAnswersWithItsRecordedFacts) {
    ASSERT_TRUE(gatt);
    // Before any watch the recorded arrival is held back, so the service is not found and cannot
    // be opened.
    EXPECT_EQ(*gatt->findServices(kService).value, std::vector<std::string>{}) << "the arrival follows the watch";
    EXPECT_FALSE(gatt->open("svc").ok());
    auto handle = openService();
    ASSERT_TRUE(handle);
    ASSERT_EQ(changes.events().size(), 1u);
    EXPECT_TRUE(changes.events()[0].arrived);
    EXPECT_EQ(changes.events()[0].path, "svc");
    // The arrival came on a thread of the host's own, not the test's.
    EXPECT_NE(changes.threads()[0], std::this_thread::get_id());
    EXPECT_EQ(*gatt->findServices(kService).value, std::vector<std::string>{"svc"});

    const auto services = handle->services();
    ASSERT_TRUE(services.ok());
    ASSERT_EQ(services.value->size(), 1u);
    EXPECT_EQ((*services.value)[0].attributeHandle, 0x000a);
    const auto characteristics = handle->characteristics((*services.value)[0]);
    ASSERT_TRUE(characteristics.ok());
    ASSERT_EQ(characteristics.value->size(), 1u);
    const devio::GattCharacteristicRecord& c = (*characteristics.value)[0];
    EXPECT_EQ(c.id, "svc/io");
    EXPECT_EQ(c.uuid, kFixed);
    EXPECT_TRUE(c.flags.readable && c.flags.writable && c.flags.notifiable);
    EXPECT_FALSE(c.flags.writableWithoutResponse || c.flags.indicatable);
    const auto descriptors = handle->descriptors(c);
    ASSERT_TRUE(descriptors.ok());
    ASSERT_EQ(descriptors.value->size(), 1u);
    EXPECT_EQ((*descriptors.value)[0].type, devio::GattDescriptorType::ClientConfiguration);
    EXPECT_EQ((*descriptors.value)[0].characteristicId, "svc/io");
    // The descriptor read answers with the recorded bytes 00 00.
    EXPECT_EQ(handle->readDescriptor(config()).value, (Bytes{0, 0}));
    EXPECT_FALSE(handle->readCharacteristic(c).ok()) << "never read in the recording";
    EXPECT_EQ(handle->modalias(), "bluetooth:v1209p0001d2701");
}

TEST_F(ReplayGattHostTest, AMatchedWriteReleasesTheNotifiedValueOnTheHostsThread) {
    auto handle = openService();
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->registerValueChanged(io(), [this](const devio::GattValueEvent& e) { values.add(e); }).ok());
    ASSERT_TRUE(handle->setNotifications(config(), true).ok());
    EXPECT_TRUE(values.events().empty());
    // Another software id than recorded: the program draws it each run.
    ASSERT_TRUE(handle->write(io(), {0xff, 0x00, 0x0b, 0x00, 0x03}, devio::GattWriteKind::WithResponse).ok());
    ASSERT_TRUE(values.waitFor(1));
    const devio::GattValueEvent value = values.events()[0];
    // The write matched although byte 2 was 0b instead of the recorded 0a. The notified value,
    // recorded as ff 00 0a 02 00, comes back as ff 00 0b 02 00, carrying the id that was written.
    EXPECT_EQ(value.value, (Bytes{0xff, 0x00, 0x0b, 0x02, 0x00})) << "the answer carries the replay's id";
    EXPECT_EQ(value.characteristicId, "svc/io");
    EXPECT_EQ(value.attributeHandle, 0x000c);
    EXPECT_NE(values.threads()[0], std::this_thread::get_id()) << "never inside the caller's write";
    // One write matched and no mismatch text was set.
    EXPECT_EQ(host.matchedWrites(), 1u);
    EXPECT_EQ(host.mismatch(), "");

    // The removal follows: the handle closes by itself and the watch hears it.
    ASSERT_TRUE(changes.waitFor(2));
    EXPECT_FALSE(changes.events()[1].arrived);
    // After the removal the handle reports closed, and later calls on it fail.
    EXPECT_FALSE(handle->isOpen());
    EXPECT_FALSE(handle->services().ok());
    EXPECT_FALSE(handle->write(io(), {0xff, 0x00, 0x0b, 0x00, 0x03}, devio::GattWriteKind::WithResponse).ok());
}

struct MismatchCase {
    const char* name;
    std::string characteristic;
    devio::GattWriteKind kind;
    Bytes value;
    // The text expected after "got to" in the mismatch message.
    std::string got;
};

// Lets gtest print a case by its name.
void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.name; }

class ReplayGattMismatch : public ReplayGattHostTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(ReplayGattMismatch, FailsTheWriteNamesBothAndReleasesNothingMore) {
    auto handle = openService();
    ASSERT_TRUE(handle);
    int calls = 0;
    // Counts callbacks; exactly one is expected for the single bad write.
    host.onMismatch([&calls] { ++calls; });
    devio::GattCharacteristicRecord target = io();
    target.id = GetParam().characteristic;
    // Each case differs from the recorded write in just one of characteristic, write kind or
    // bytes.
    const auto written = handle->write(target, GetParam().value, GetParam().kind);
    EXPECT_FALSE(written.ok());
    // The message numbers the write, cites the recording's line and prints both writes in the same
    // form.
    EXPECT_EQ(host.mismatch(), "replay: write 1 does not match the recording (line 16): expected to svc svc/io "
                               "with-response: ff 00 0a 00 03; got to " + GetParam().got);
    // The recorded write now fails too: once the replay has left the recording, it answers
    // nothing.
    EXPECT_FALSE(handle->write(io(), {0xff, 0x00, 0x0a, 0x00, 0x03}, devio::GattWriteKind::WithResponse).ok())
        << "nothing is answered after the replay left the recording";
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(host.matchedWrites(), 0u);
    // The removal recorded after the write stays held, so the service is still found and the
    // handle stays open.
    EXPECT_EQ(*gatt->findServices(kService).value, std::vector<std::string>{"svc"})
        << "the recorded removal was not released";
    EXPECT_TRUE(handle->isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ReplayGattMismatch,
    ::testing::Values(
        MismatchCase{"OtherBytes", "svc/io", devio::GattWriteKind::WithResponse, {0xff, 0x00, 0x0a, 0x00, 0x04},
                     "svc svc/io with-response: ff 00 0a 00 04"},
        MismatchCase{"OtherCharacteristic", "svc/other", devio::GattWriteKind::WithResponse,
                     {0xff, 0x00, 0x0a, 0x00, 0x03}, "svc svc/other with-response: ff 00 0a 00 03"},
        MismatchCase{"OtherKind", "svc/io", devio::GattWriteKind::WithoutResponse, {0xff, 0x00, 0x0a, 0x00, 0x03},
                     "svc svc/io without-response: ff 00 0a 00 03"}),
    [](const auto& info) { return std::string(info.param.name); });

// Once unregisterValueChanged() or close() returns, the callback is not
// called again: they wait for a call in progress.
struct EndingCase {
    const char* name;
    // Chooses close() instead of unregisterValueChanged() to end the delivery.
    bool close;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class ReplayGattDeliveryEnd : public ReplayGattHostTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ReplayGattDeliveryEnd, WaitsForTheValueCallbackInProgress) {
    auto handle = openService();
    ASSERT_TRUE(handle);
    r88test::HeldDelivery held;
    // The callback blocks in held.hold(), which keeps a delivery in progress while the ending call
    // runs.
    const auto registration = handle->registerValueChanged(io(), [&](const devio::GattValueEvent&) { held.hold(); });
    ASSERT_TRUE(registration.ok());
    // Sends the recorded write, which releases the notification that reaches the held callback;
    // its result is not needed.
    const auto deliver = [&] { handle->write(io(), {0xff, 0x00, 0x0a, 0x00, 0x03}, devio::GattWriteKind::WithResponse); };
    EXPECT_TRUE(held.unregisterWaited(deliver, [&] {
        if (GetParam().close) {
            handle->close();
        } else {
            handle->unregisterValueChanged(*registration.value);
        }
    }));
}

INSTANTIATE_TEST_SUITE_P(Ends, ReplayGattDeliveryEnd,
                         ::testing::Values(EndingCase{"Unregister", false}, EndingCase{"Close", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A trace without GATT records gives no GATT client at all rather than an empty one.
TEST(ReplayGattHost, ATraceWithoutGattRecordsOffersNoGattClient) {
    ReplayHost host(parse("r88-hid-trace 1\n0.000001 monitor ok\n"));
    EXPECT_EQ(host.gattHost(), nullptr);
}

}  // namespace
}  // namespace sim
