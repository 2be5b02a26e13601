// GATT traffic in a HID trace: a recording of an exchange with the simulated
// mouse over GATT, read back by the parser; the HID host's recording of its
// GATT client; and the parser's answer to bad GATT records.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "devio/base/ConfigurationConstants.h"
#include "devio/platform/HidTraceParser.h"
#include "devio/platform/HidTraceText.h"
#include "devio/platform/RecordingGattHost.h"
#include "devio/platform/RecordingHidHost.h"
#include "sim/MouseApplicationModel.h"
#include "sim/ReplayHost.h"
#include "sim/SimGattHost.h"
#include "sim/SimHost.h"
#include "tests/support/Eventually.h"

namespace devio {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::eventually;

// kClientConfig is the standard Bluetooth UUID of the Client Characteristic Configuration
// descriptor, 0x2902.
const std::string kService = kGattInterfaceGuid;
const std::string kClientConfig = "00002902-0000-1000-8000-00805f9b34fb";

// A trace kept in memory; its records without their times.
class TraceText {
public:
    // The writer is made on first use and then reused. Its sink appends each batch of lines to
    // text_ and always reports success, and it captures this, so it must not outlive this
    // TraceText.
    std::shared_ptr<HidTraceWriter> writer() {
        if (!writer_) {
            writer_ = std::make_shared<HidTraceWriter>([this](std::string_view lines) {
                text_ += lines;
                return true;
            });
        }
        return writer_;
    }
    std::string text() {
        std::string copy;
        // text_ is copied inside the writer's with() so the copy takes the writer's lock and
        // cannot interleave with lines being appended.
        writer()->with([&](HidTraceWriter::Lines&) { copy = text_; });
        return copy;
    }
    // This drops empty lines, '#' comments and the header line beginning with kMagic, then strips
    // each line's leading time: "0.000001 gatt-open p ok g1" becomes "gatt-open p ok g1". A line
    // with no space gives npos, and npos + 1 wraps to 0, so the line is kept whole.
    std::vector<std::string> records() {
        std::vector<std::string> out;
        std::istringstream in(text());
        std::string line;
        while (std::getline(in, line)) {
            const auto space = line.find(' ');
            // rfind with a start position of 0 matches only at the beginning, which makes it a
            // starts-with test.
            if (line.empty() || line[0] == '#' || line.rfind(HidTrace::kMagic, 0) == 0) continue;
            out.push_back(line.substr(space + 1));
        }
        return out;
    }

private:
    std::shared_ptr<HidTraceWriter> writer_;
    std::string text_;  // written under the writer's lock
};

template <typename Event>
class Received {
public:
    // Callbacks arrive on host threads, so every access to events_ goes through the mutex.
    void add(const Event& e) {
        const std::lock_guard lock(mutex_);
        events_.push_back(e);
    }
    std::vector<Event> events() {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    // This polls until at least n events have arrived and returns whether that happened before
    // eventually gave up.
    bool waitFor(std::size_t n) {
        return eventually([&] { return events().size() >= n; });
    }

private:
    std::mutex mutex_;
    std::vector<Event> events_;
};

// Each call builds a fresh mouse with its own state and scenario.
std::shared_ptr<sim::IDeviceModel> mouse() {
    return std::make_shared<sim::MouseApplicationModel>(std::make_shared<sim::MouseState>(),
                                                        std::make_shared<sim::Scenario>());
}

// Root GetFeature(0x0003) as the fixed-length characteristic takes it.
Bytes getFeature0003() {
    // The five leading bytes are followed by zeros up to the fixed 19-byte value length.
    Bytes value{0xff, 0x00, 0x0a, 0x00, 0x03};
    value.resize(19, 0);
    return value;
}

// Two watches and two registrations, as a program may make them: each change
// and each value is still recorded once.
TEST(GattTraceRecording, AnExchangeWithTheSimulatedMouseBecomesItsRecordsInOrder) {
    auto sim = std::make_shared<sim::SimGattHost>();
    TraceText trace;
    RecordingGattHost host(sim, trace.writer());
    Received<GattServiceChange> changes[2];
    const auto first = host.watchServices(kService, [&](const GattServiceChange& c) { changes[0].add(c); });
    const auto second = host.watchServices(kService, [&](const GattServiceChange& c) { changes[1].add(c); });
    ASSERT_TRUE(first.ok() && second.ok());
    // The mouse is plugged with fixed-length I/O. pathOf yields its object path, or an empty
    // string if the serial is unknown.
    const std::uint32_t serial = sim->plug(mouse(), sim::GattIo::Fixed);
    const std::string path = sim->backend().pathOf(serial).value_or("");
    // Both watches must see the arrival before the service is looked up.
    ASSERT_TRUE(changes[0].waitFor(1) && changes[1].waitFor(1));

    EXPECT_EQ(host.findServices(kService).value, std::vector<std::string>{path});
    auto opened = host.open(path);
    ASSERT_TRUE(opened.ok());
    const std::shared_ptr<IGattHandle> handle = *opened.value;
    const auto services = handle->services();
    ASSERT_TRUE(services.ok() && services.value->size() == 1);
    const auto characteristics = handle->characteristics(services.value->front());
    // The first characteristic is the I/O one and the second is 00002a19, as the expected records
    // show. Only the first is used below.
    ASSERT_TRUE(characteristics.ok() && characteristics.value->size() == 2);
    const GattCharacteristicRecord io = characteristics.value->front();
    const auto descriptors = handle->descriptors(io);
    ASSERT_TRUE(descriptors.ok() && descriptors.value->size() == 1);
    const GattDescriptorRecord config = descriptors.value->front();
    // The configuration descriptor reads {0, 0} while notifications are off.
    EXPECT_EQ(handle->readDescriptor(config).value, (Bytes{0, 0}));
    const std::string modalias = handle->modalias();

    Received<GattValueEvent> values[2];
    const auto one = handle->registerValueChanged(io, [&](const GattValueEvent& e) { values[0].add(e); });
    const auto two = handle->registerValueChanged(io, [&](const GattValueEvent& e) { values[1].add(e); });
    ASSERT_TRUE(one.ok() && two.ok());
    // Notifications are switched on before the write, so the mouse's answer comes back as a
    // value-changed event.
    ASSERT_TRUE(handle->setNotifications(config, true).ok());
    ASSERT_TRUE(handle->write(io, getFeature0003(), GattWriteKind::WithResponse).ok());
    ASSERT_TRUE(values[0].waitFor(1) && values[1].waitFor(1));
    const Bytes answer = values[0].events()[0].value;
    EXPECT_TRUE(handle->unregisterValueChanged(*one.value).ok());
    EXPECT_TRUE(handle->unregisterValueChanged(*two.value).ok());
    // close is called twice, yet only one gatt-close record appears below.
    handle->close();
    handle->close();
    ASSERT_TRUE(sim->unplug(serial));
    ASSERT_TRUE(changes[0].waitFor(2) && changes[1].waitFor(2));
    host.unwatchServices(*first.value);
    host.unwatchServices(*second.value);
    // An unknown path fails to open, and that failure is recorded as "error 2".
    EXPECT_FALSE(host.open("/org/bluez/none").ok());

    // Ids are compared in the same token form the recorder writes.
    const std::string ioId = HidTraceText::token(io.id);
    const std::string configId = HidTraceText::token(config.id);
    // Two watches give two gatt-watch records but only one arrival and one removal. Two
    // registrations give one gatt-notify. Registering, unregistering, unwatching and the second
    // close leave no record, and the first handle opened is named g1.
    const std::vector<std::string> expected{
        "gatt-watch " + kService + " ok",
        "gatt-watch " + kService + " ok",
        "gatt-arrival " + path + " " + kService,
        "gatt-find " + kService + " ok " + path,
        "gatt-open " + path + " ok g1",
        "gatt-services " + path + " ok 1",
        "gatt-service " + path + " " + path + " " + kService + " attr=000a",
        "gatt-characteristics " + path + " " + path + " ok 2",
        "gatt-characteristic " + path + " " + ioId + " " + kGattIoFixedUuid +
            " attr=000c flags=read,write,write-without-response,notify",
        "gatt-characteristic " + path + " " + HidTraceText::token((*characteristics.value)[1].id) +
            " 00002a19-0000-1000-8000-00805f9b34fb attr=000f flags=read,notify",
        "gatt-descriptors " + path + " " + ioId + " ok 1",
        "gatt-descriptor " + path + " " + configId + " " + ioId + " " + kClientConfig +
            " attr=000d type=client-configuration",
        "gatt-read " + path + " " + configId + " ok 00 00",
        "gatt-modalias " + path + " " + HidTraceText::token(modalias),
        "gatt-notifications g1 " + configId + " on ok",
        "gatt-write g1 " + ioId + " with-response ok " + HidTraceText::bytes(getFeature0003()),
        "gatt-notify g1 " + ioId + " " + HidTraceText::bytes(answer),
        "gatt-close g1",
        "gatt-removal " + path + " " + kService,
        "gatt-open /org/bluez/none error 2",
    };
    EXPECT_EQ(trace.records(), expected);

    // Read back, the trace holds what the host answered.
    const HidTraceParseResult parsed = HidTraceParser::parse(trace.text());
    ASSERT_TRUE(parsed.trace) << parsed.error;
    // Recorded answers are kept per object path.
    const HidTraceGattService& recorded = parsed.trace->gattServices.at(path);
    // An opens entry holds each open's host error, with 0 meaning success.
    EXPECT_EQ(recorded.opens, std::vector<HostError>{0});
    EXPECT_EQ(recorded.notifications, std::vector<HostError>{0});
    EXPECT_EQ(recorded.modalias, modalias);
    ASSERT_TRUE(recorded.services && recorded.services->ok());
    EXPECT_EQ(recorded.services->value->front().attributeHandle, services.value->front().attributeHandle);
    // Characteristic listings are keyed by the id of the service they were listed under.
    const auto& listed = *recorded.characteristics.at(services.value->front().id).value;
    ASSERT_EQ(listed.size(), 2u);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const GattCharacteristicRecord& c = (*characteristics.value)[i];
        EXPECT_EQ(listed[i].id, c.id);
        EXPECT_EQ(listed[i].uuid, c.uuid);
        EXPECT_EQ(listed[i].attributeHandle, c.attributeHandle);
        EXPECT_EQ(listed[i].flags.notifiable, c.flags.notifiable);
        EXPECT_EQ(listed[i].flags.writableWithoutResponse, c.flags.writableWithoutResponse);
    }
    const GattDescriptorRecord& d = recorded.descriptors.at(io.id).value->front();
    EXPECT_EQ(d.characteristicId, io.id);
    EXPECT_EQ(d.type, GattDescriptorType::ClientConfiguration);
    EXPECT_EQ(recorded.values.at(config.id).value, (Bytes{0, 0}));
    // A failed open is still kept under its path, with its error 2.
    EXPECT_EQ(parsed.trace->gattServices.at("/org/bluez/none").opens, std::vector<HostError>{2});

    // Only watch, arrival, find, write, notify and removal records become steps. Listings, reads,
    // modalias, notification switches, opens and closes are kept as answers instead.
    std::vector<HidTraceStepKind> kinds;
    for (const HidTraceStep& step : parsed.trace->steps) kinds.push_back(step.kind);
    using K = HidTraceStepKind;
    EXPECT_EQ(kinds, (std::vector<K>{K::GattWatch, K::GattWatch, K::GattArrival, K::GattFind, K::GattWrite,
                                     K::GattNotify, K::GattRemoval}));
    // Index 4 is the write, following the two watches, the arrival and the find.
    const HidTraceStep& write = parsed.trace->steps[4];
    EXPECT_EQ(write.path, path);
    EXPECT_EQ(write.object, io.id);
    EXPECT_EQ(write.bytes, getFeature0003());
    EXPECT_EQ(parsed.trace->steps[5].bytes, answer);
    // The GATT write is counted in gattWrites, while the plain writes count stays 0.
    EXPECT_EQ(parsed.trace->gattWrites, 1u);
    EXPECT_EQ(parsed.trace->writes, 0u);
}

// The mouse is plugged before the recorder exists, so there is no arrival record. Its removal is
// still recorded once, despite the two watches.
TEST(GattTraceRecording, AServicePresentBeforeAnyWatchIsRecordedLeavingOnce) {
    auto sim = std::make_shared<sim::SimGattHost>();
    const std::uint32_t serial = sim->plug(mouse(), sim::GattIo::Variable);
    const std::string path = sim->backend().pathOf(serial).value_or("");
    TraceText trace;
    RecordingGattHost host(sim, trace.writer());
    Received<GattServiceChange> changes[2];
    const auto first = host.watchServices(kService, [&](const GattServiceChange& c) { changes[0].add(c); });
    const auto second = host.watchServices(kService, [&](const GattServiceChange& c) { changes[1].add(c); });
    ASSERT_TRUE(sim->unplug(serial));
    ASSERT_TRUE(changes[0].waitFor(1) && changes[1].waitFor(1));
    host.unwatchServices(*first.value);
    host.unwatchServices(*second.value);
    EXPECT_EQ(trace.records(), (std::vector<std::string>{"gatt-watch " + kService + " ok",
                                                         "gatt-watch " + kService + " ok",
                                                         "gatt-removal " + path + " " + kService}));
}

// The scenario holds no devices. The recorder wraps the inner host's GATT client in a
// RecordingGattHost, returns that same wrapper on every call, and records gatt-host when the
// client is first taken.
TEST(GattTraceRecording, TheRecordingHidHostRecordsTheInnerHostsGattClientWhenThereIsOne) {
    sim::Scenario scenario;
    scenario.devices.clear();
    auto sim = std::make_shared<sim::SimHost>(scenario);
    TraceText trace;
    RecordingHidHost recording(sim, trace.writer());
    const std::shared_ptr<IGattHost> gatt = recording.gattHost();
    const auto* wrapper = dynamic_cast<RecordingGattHost*>(gatt.get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->inner(), sim->gattHost());
    EXPECT_EQ(recording.gattHost(), gatt) << "one recording client for the one inner client";
    ASSERT_TRUE(gatt->findServices(kService).ok());
    EXPECT_EQ(trace.records(), (std::vector<std::string>{"gatt-host", "gatt-find " + kService + " ok"}));

    // A trace holding only the header gives a ReplayHost with no GATT client, so the recorder
    // offers none.
    const auto hidOnly = HidTraceParser::parse("r88-hid-trace 1\n");
    ASSERT_TRUE(hidOnly.trace);
    RecordingHidHost without(std::make_shared<sim::ReplayHost>(*hidOnly.trace), TraceText().writer());
    EXPECT_EQ(without.gattHost(), nullptr);
}

// Here the second services listing for s is ignored, so only s, from the first, is kept. The write
// and four notifies give four steps: of the two identical "c 10 01" notifies from g2 and g1 only
// one stays, so index 2 is 10 02 and index 3 is g1's empty notify of d.
TEST(GattTraceParser, KeepsOneHandlesValuesBetweenTwoWritesAndTheFirstListing) {
    const auto parsed = HidTraceParser::parse(
        "r88-hid-trace 1\n"
        "0.000001 gatt-open s ok g1\n"
        "0.000002 gatt-open s ok g2\n"
        "0.000003 gatt-services s ok 1\n"
        "0.000004 gatt-service s s u attr=000a\n"
        "0.000005 gatt-services s ok 2\n"
        "0.000006 gatt-service s s2 u attr=000b\n"
        "0.000007 gatt-service s s3 u attr=000c\n"
        "0.000008 gatt-write g1 c without-response error/5 01 02\n"
        "0.000009 gatt-notify g2 c 10 01\n"
        "0.000010 gatt-notify g1 c 10 01\n"
        "0.000011 gatt-notify g2 c 10 02\n"
        "0.000012 gatt-notify g1 d\n");
    ASSERT_TRUE(parsed.trace) << parsed.error;
    const auto& services = *parsed.trace->gattServices.at("s").services->value;
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].id, "s");
    const auto& steps = parsed.trace->steps;
    ASSERT_EQ(steps.size(), 4u);
    // The "error/5" outcome splits into an Error status and error number 5.
    EXPECT_EQ(steps[0].status, HidIoStatus::Error);
    EXPECT_EQ(steps[0].error, 5u);
    EXPECT_EQ(steps[0].writeKind, GattWriteKind::WithoutResponse);
    EXPECT_EQ(steps[2].bytes, (Bytes{0x10, 0x02}));
    EXPECT_EQ(steps[3].object, "d");
    EXPECT_TRUE(steps[3].bytes.empty());
}

struct BadGattTrace {
    const char* name;
    std::string records;  // after the header
    std::string error;
};

// PrintTo makes googletest show a failing case by its name rather than by its raw bytes.
void PrintTo(const BadGattTrace& t, std::ostream* os) { *os << t.name; }

class GattTraceParserErrors : public ::testing::TestWithParam<BadGattTrace> {};

TEST_P(GattTraceParserErrors, NameTheLineAndTheFault) {
    const auto parsed = HidTraceParser::parse("r88-hid-trace 1\n" + GetParam().records);
    EXPECT_FALSE(parsed.trace);
    EXPECT_EQ(parsed.error, GetParam().error);
}

// kOpen opens g1, so later records on g1 reach the check being exercised. kListing announces
// exactly one gatt-characteristic line.
const std::string kOpen = "0.000001 gatt-open p ok g1\n";
const std::string kListing = "0.000001 gatt-characteristics p s ok 1\n";

INSTANTIATE_TEST_SUITE_P(
    Records, GattTraceParserErrors,
    ::testing::Values(
        BadGattTrace{"UnknownRecord", "0.000001 gatt-frob\n", "line 2: unknown record 'gatt-frob'"},
        BadGattTrace{"HostWithArgument", "0.000001 gatt-host yes\n", "line 2: unexpected 'yes'"},
        BadGattTrace{"WatchWithoutOutcome", "0.000001 gatt-watch u\n", "line 2: missing argument 2"},
        BadGattTrace{"WriteOnUnopenedHandle", "0.000001 gatt-write g3 c with-response ok 01\n",
                     "line 2: GATT handle g3 was never opened"},
        BadGattTrace{"HidHandleForGatt", "0.000001 open p ok h1\n0.000002 gatt-notify h1 c 01\n",
                     "line 3: bad GATT handle 'h1'"},
        BadGattTrace{"HandleOpenedTwice", kOpen + "0.000002 gatt-open q ok g1\n",
                     "line 3: bad or reused GATT handle 'g1'"},
        BadGattTrace{"WriteKind", kOpen + "0.000002 gatt-write g1 c maybe ok 01\n",
                     "line 3: 'with-response' or 'without-response' expected, not 'maybe'"},
        BadGattTrace{"WriteOutcome", kOpen + "0.000002 gatt-write g1 c with-response gone 01\n",
                     "line 3: a GATT write is 'ok' or 'error/<errno>', not 'gone'"},
        BadGattTrace{"NotifyByte", kOpen + "0.000002 gatt-notify g1 c 0g\n", "line 3: bad byte '0g'"},
        BadGattTrace{"Switch", kOpen + "0.000002 gatt-notifications g1 d maybe ok\n",
                     "line 3: 'on' or 'off' expected, not 'maybe'"},
        BadGattTrace{"ListingCutShort", "0.000001 gatt-services p ok 2\n0.000002 gatt-service p s u attr=000a\n"
                                        "0.000003 gatt-modalias p -\n",
                     "line 4: the listing above announced 1 more gatt-service lines"},
        BadGattTrace{"ListingAtTheEnd", "0.000001 gatt-services p ok 1\n",
                     "line 2: the listing above announced 1 more gatt-service lines"},
        BadGattTrace{"LineWithoutListing", "0.000001 gatt-service p s u attr=000a\n",
                     "line 2: a gatt-service line outside its listing"},
        BadGattTrace{"LineOfAnotherService", "0.000001 gatt-services p ok 1\n0.000002 gatt-service q s u attr=000a\n",
                     "line 3: a gatt-service line outside its listing"},
        BadGattTrace{"LineOfAnotherListing", kListing + "0.000002 gatt-service p s u attr=000a\n",
                     "line 3: the listing above announced 1 more gatt-characteristic lines"},
        BadGattTrace{"TooManyEntries", "0.000001 gatt-services p ok 5000\n", "line 2: bad number '5000'"},
        BadGattTrace{"UnknownFlag", kListing + "0.000002 gatt-characteristic p c u attr=000c flags=read,fly\n",
                     "line 3: bad flags 'flags=read,fly'"},
        BadGattTrace{"FlagTwice", kListing + "0.000002 gatt-characteristic p c u attr=000c flags=read,read\n",
                     "line 3: bad flags 'flags=read,read'"},
        BadGattTrace{"FlagsMissing", kListing + "0.000002 gatt-characteristic p c u attr=000c\n",
                     "line 3: missing argument 5"},
        BadGattTrace{"AttributeName", "0.000001 gatt-services p ok 1\n0.000002 gatt-service p s u handle=000a\n",
                     "line 3: attr=... expected, not 'handle=000a'"},
        BadGattTrace{"DescriptorType",
                     "0.000001 gatt-descriptors p c ok 1\n0.000002 gatt-descriptor p d c u attr=000d type=cccd\n",
                     "line 3: bad descriptor type 'type=cccd'"},
        BadGattTrace{"ReadError", "0.000001 gatt-read p c error\n", "line 2: missing argument 4"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace devio
