// Exchanges of the protocol device with simulated devices through the whole
// stack: device manager, Win32Bus, Win32Device, simulated host.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "devio/features/IFeature0000Root.h"
#include "tests/support/EventLogs.h"
#include "tests/support/LoopbackHardware.h"
#include "tests/support/ProtocolStack.h"

namespace devio::test {
namespace {

// Request addressed to feature index 2 (byte 2), used by most cases below; the later checks on
// reply[3] treat byte 3 as the function in its high nibble and the software id (swid) in its low
// nibble.
const Bytes kFeatureRequest{0x10, 0xFF, 0x02, 0x1A, 0x01, 0x02, 0x03};

// Yields only the error code of the calling thread's last failure; cases that also need the
// device's own code read thread_error().sys directly.
ErrorCode last_error() { return thread_error().err; }

// Builds a scripted device of the given protocol whose hook sees each written request first; a
// hook that returns false leaves the request to the model's own answers, which the restart and
// ping cases rely on.
std::shared_ptr<ScriptedModel> answering(ScriptedModel::Hook hook,
                                         ScriptedModel::Protocol protocol = ScriptedModel::Protocol::Tavro20) {
    auto model = std::make_shared<ScriptedModel>(protocol);
    model->set_hook(std::move(hook));
    return model;
}

// Claims every request and answers none, so each write goes unanswered and only a timeout,
// quarantine or abandon can end the exchange.
bool ignore_all(const Bytes&, sim::DeviceActions&) { return true; }

// Each case answers every request with one error frame: soft codes are retried until the tries run
// out and end in NoResponse, while hard codes end the exchange after one write with the mapped
// code and the device's raw code.
TEST(DeviceExchangeTest, ErrorRepliesEndOrRetryTheExchange) {
    struct Case {
        const char* name;
        bool tavro10;
        std::uint8_t deviceCode;
        ErrorCode reported;  // code of each failed exchange
        // True when the code is retried: the exchange then ends with NoResponse instead of the
        // reported code.
        bool soft;
    } cases[] = {
        {"2.0 invalid argument is hard", false, 2, static_cast<ErrorCode>(46), false},
        {"2.0 busy is soft", false, 8, static_cast<ErrorCode>(52), true},
        {"2.0 code above 9 is hard", false, 12, static_cast<ErrorCode>(54), false},
        {"1.0 unknown sub-id is hard", true, 1, static_cast<ErrorCode>(9), false},
        {"1.0 code 7 is soft", true, 7, static_cast<ErrorCode>(15), true},
        {"1.0 code 9 is soft", true, 9, static_cast<ErrorCode>(17), true},
        {"1.0 code above 12 is hard", true, 13, static_cast<ErrorCode>(21), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stack per case, so write counts and logs start empty; the hook echoes each
        // request back as an error frame of the case's protocol carrying the case's device code.
        ProtocolStack stack(answering([&c](const Bytes& request, sim::DeviceActions& actions) {
            actions.reply(c.tavro10 ? sim::TavroFrame::error10(request, c.deviceCode)
                                    : sim::TavroFrame::error20(request, c.deviceCode));
            return true;
        }));
        auto device = stack.device();
        ASSERT_TRUE(device);
        auto log = std::make_shared<WriteReportLog>();
        // Subscribed with immediate delivery before the exchange, so every failed attempt is in
        // the log by the time the call returns.
        ASSERT_TRUE(log->subscribe(std::static_pointer_cast<IDevice>(device), kDeliveryImmediate, "test"));

        Bytes reply;
        // Cache argument 0 here, unlike the 1 that the caching case below passes to have its reply
        // stored.
        EXPECT_FALSE(device->sendSynchronousCommand(kFeatureRequest, reply, 0, {}));
        // The first attempt plus max_tries retries for a soft code; for example, max_tries 10
        // would give 11 writes of the request. A hard code stops after the first.
        const std::size_t attempts = c.soft ? device->timing().max_tries + 1 : 1;
        // Only writes with the request's header are counted, so pings or other traffic between
        // attempts do not change the count.
        EXPECT_EQ(stack.writes(same_header(kFeatureRequest)), attempts);
        if (c.soft) {
            // Once soft retries run out, the thread error is NoResponse, not the device's code,
            // although the log below still holds the reported code for each attempt.
            EXPECT_EQ(last_error(), NoResponse);
        } else {
            EXPECT_EQ(last_error(), c.reported);
            // sys carries the raw error byte from the device's frame, such as 12 for the
            // code-above-9 case.
            EXPECT_EQ(thread_error().sys, c.deviceCode);
        }
        // Every attempt raises one failure with the mapped code, retried or not, so a soft case
        // logs as many failures as there are writes.
        EXPECT_EQ(log->failures(), std::vector<ErrorCode>(attempts, c.reported));
        // A failed exchange leaves the cookie at zero.
        EXPECT_EQ(device->cookie(), 0);
    }
}

// A device that answers nothing: on a wired bus the retries run out with NoResponse, while
// wireless and receiver devices are quarantined after their fifth silent write and report
// NotConnected.
TEST(DeviceExchangeTest, SilentDevice) {
    struct Case {
        const char* name;
        int busType;
        ErrorCode error;
        std::size_t writes;
        bool quarantined;
    } cases[] = {
        {"wired: retried to the last attempt", kBusTypeHost, NoResponse, 11, false},
        {"wireless: quarantined at attempt 5", kBusTypeBleHid, NotConnected, 5, true},
        {"behind a receiver: quarantined at attempt 5", kBusTypeReceiver, NotConnected, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The timing and the silent hook are the same in every case, so only the bus type decides
        // between retrying and quarantine.
        ProtocolStack stack(answering(ignore_all), silent_timing(), c.busType);
        auto device = stack.device();
        ASSERT_TRUE(device);
        auto connects = std::make_shared<ConnectLog>();
        ASSERT_TRUE(connects->subscribe(std::static_pointer_cast<IDevice>(device), kDeliveryImmediate, "test"));

        Bytes reply;
        EXPECT_FALSE(device->sendSynchronousCommand(kFeatureRequest, reply, 0, {}));
        EXPECT_EQ(last_error(), c.error);
        // All writes are counted here, not just the request's header, since a silent device also
        // gets whatever is written between attempts.
        EXPECT_EQ(stack.writes(), c.writes);
        EXPECT_EQ(device->quarantined(), c.quarantined);
        // Quarantine also raises exactly one disconnect; a wired device that merely times out
        // raises none.
        EXPECT_EQ(connects->disconnects(), c.quarantined ? 1 : 0);
        if (c.quarantined) {
            // A second call on a quarantined device fails at once with NotConnected and writes
            // nothing more.
            EXPECT_FALSE(device->sendSynchronousCommand(kFeatureRequest, reply, 0, {}));
            EXPECT_EQ(last_error(), NotConnected);
            EXPECT_EQ(stack.writes(), c.writes) << "a quarantined device is not written to";
        }
    }
}

// The departure ends the wait: nothing can answer once the read has failed.
TEST(DeviceExchangeTest, DeviceGoneDuringTheExchangeIsNotConnectedAtOnce) {
    DeviceTiming timing = silent_timing();
    // Three times the wait limit, so returning within kWaitLimit proves that the departure ended
    // the wait and not this timeout.
    timing.exchange_timeout = kWaitLimit * 3;
    ProtocolStack stack(answering([](const Bytes&, sim::DeviceActions& actions) {
        // The device leaves instead of answering the first request it sees.
        actions.departure = sim::DeviceDeparture{};
        return true;
    }), timing);
    auto device = stack.device();
    ASSERT_TRUE(device);
    auto log = std::make_shared<WriteReportLog>();
    ASSERT_TRUE(log->subscribe(std::static_pointer_cast<IDevice>(device), kDeliveryImmediate, "test"));
    Bytes reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(device->sendSynchronousCommand(kFeatureRequest, reply, 0, {}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kWaitLimit) << "waited out the exchange time-out";
    EXPECT_EQ(last_error(), NotConnected);
    // NotConnected is not retried, so there is one write and one logged failure.
    EXPECT_EQ(stack.writes(), 1u) << "not connected is a hard error";
    EXPECT_EQ(log->failures(), std::vector<ErrorCode>{NotConnected});
}

// A bootloader answers its restart request within a millisecond and
// re-enumerates at once: the reply is queued for us just before the device
// leaves, and the host learns of both together. Many rounds, because only
// the order in which the reader and the bus see them decides.
TEST(DeviceExchangeTest, ReplyJustBeforeTheDeviceLeavesCompletesTheExchange) {
    // Whether the reader or the bus sees the reply first varies from run to run, so 150 rounds per
    // case are run and a single lost reply fails the case.
    constexpr int kRounds = 150;
    // Restart request at index 2; the hook matches it by index and by the high nibble of byte 3
    // alone, so the swid the device fills in does not matter.
    const Bytes restart{0x10, 0xFF, 0x02, 0x5A, 0x00, 0x00, 0x00};
    struct Case {
        const char* name;
        sim::Millis latency;
    } cases[] = {
        {"answered at once", sim::Millis{0}},
        {"answered after 1 ms", sim::Millis{1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Scenario scenario;
        // The simulated answer is delayed by 0 or 1 ms, so the reply can land at either side of
        // the departure.
        scenario.latency = c.latency;
        std::vector<int> lost;
        for (int round = 0; round < kRounds; ++round) {
            ProtocolStack stack(answering([&restart](const Bytes& request, sim::DeviceActions& actions) {
                // Any other request, such as those sent by load_feature_root, is left to the
                // model.
                if (request[2] != restart[2] || (request[3] & 0xF0) != (restart[3] & 0xF0)) return false;
                // The reply is queued before the departure within the same hook, so the host
                // learns of both together.
                actions.reply(sim::TavroFrame::reply(request, {}));
                actions.departure = sim::DeviceDeparture{};
                return true;
            }), fast_timing(), kBusTypeHost, scenario);
            auto device = stack.device();
            ASSERT_TRUE(device);
            ASSERT_TRUE(device->load_feature_root(false));  // index 2 is a feature from now on
            Bytes reply;
            // A failed round is recorded and skipped, so the final check lists every lost round
            // instead of stopping at the first.
            if (!device->sendSynchronousCommand(restart, reply, 0, {})) {
                lost.push_back(round);
                continue;
            }
            ASSERT_GE(reply.size(), 4u);
            // The reply must echo the index and the function nibble; the swid nibble is left
            // unchecked.
            EXPECT_EQ(reply[2], restart[2]);
            EXPECT_EQ(reply[3] & 0xF0, restart[3] & 0xF0);
        }
        EXPECT_EQ(lost, std::vector<int>{}) << lost.size() << " of " << kRounds << " replies lost";
    }
}

TEST(DeviceExchangeTest, AbandonEndsAWaitAtOnce) {
    DeviceTiming timing = fast_timing();
    timing.exchange_timeout = kWaitLimit * 3;  // only abandon can end the wait in time
    ProtocolStack stack(answering(ignore_all), timing);
    auto device = stack.device();
    ASSERT_TRUE(device);

    // Written on the requester thread and read on the test thread.
    std::atomic<ErrorCode> result{NoError};
    std::thread requester([&] {
        Bytes reply;
        // last_error reads the calling thread's error, so it has to be taken on the requester
        // thread that failed.
        if (!device->sendSynchronousCommand(kFeatureRequest, reply, 0, {})) result.store(last_error());
    });
    // Abandon only once the request is written, so it ends a wait already in progress instead of
    // preventing the write.
    ASSERT_TRUE(eventually([&] { return stack.writes() == 1; }));
    device->abandon();
    requester.join();
    EXPECT_EQ(result.load(), Abandoned);

    Bytes reply;
    // The abandon lasts: a later call fails with Abandoned and writes nothing, leaving the count
    // at 1.
    EXPECT_FALSE(device->sendSynchronousCommand(kFeatureRequest, reply, 0, {}));
    EXPECT_EQ(last_error(), Abandoned);
    EXPECT_EQ(stack.writes(), 1u);
}

// While an exchange waits, its own thread reads the device and takes its
// reply from what it reads; every report it read is raised later by the read
// thread (played here by another thread), never inside the exchange, and the
// taken reply is raised as the exchange's reply.
TEST(DeviceExchangeTest, ALentReadTakesItsReplyAndLeavesEveryReportToTheReadThread) {
    auto model = std::make_shared<ScriptedModel>();
    // Loopback hardware whose model answers on the writing thread, so an exchange can read its own
    // reply.
    auto hw = std::make_shared<LoopbackHardware>(model, kBusTypeHost);
    auto device = loopback_device(hw, loopback_timing());
    // After the root is loaded, index 2 is treated as a feature; the first exchange then settles
    // anything owed, such as a ping.
    ASSERT_TRUE(device->load_feature_root(false));
    Bytes reply;
    ASSERT_TRUE(device->sendSynchronousCommand(kFeatureRequest, reply, 0, {}));  // settled: nothing owed

    // Another program's reply arrives ahead of ours.
    const Bytes foreign{0x10, 0xFF, 0x00, 0x13, 0x00, 0x03, 0x00};
    // Each request at our index now gets two replies, the foreign one first and ours with payload
    // byte 0x42; any other request falls to the model.
    model->set_hook([&](const Bytes& request, sim::DeviceActions& actions) {
        if (request[2] != kFeatureRequest[2]) return false;
        actions.reply(foreign);
        actions.reply(sim::TavroFrame::reply(request, {0x42}));
        return true;
    });
    auto raised = std::make_shared<ReportLog>();
    // Subscribed only after the settling exchange, so its reply is not in the log.
    ASSERT_TRUE(raised->subscribe(std::static_pointer_cast<IDevice>(device), kDeliveryImmediate, "raised"));
    // From here on, reports read inside an exchange are held back and raised only by deliver_lent.
    hw->lend_reads = true;

    ASSERT_TRUE(device->sendSynchronousCommand(kFeatureRequest, reply, 0, {}));
    ASSERT_GE(reply.size(), 5u);
    EXPECT_EQ(reply[4], 0x42);
    // With immediate delivery any report raised during the exchange would already be logged, so an
    // empty log shows both were held.
    EXPECT_TRUE(raised->seen().empty()) << "a report was raised inside the exchange";

    // deliver_lent runs on its own thread, so the thread check below can tell its raises apart
    // from the test thread's.
    std::thread reader([&] { hw->deliver_lent(); });
    reader.join();
    const auto seen = raised->seen();
    ASSERT_EQ(seen.size(), 2u);
    // Held reports come out in the order they were read: the foreign reply, classed as another
    // program's, then our reply.
    EXPECT_EQ(seen[0].type, IDevice::OtherSoftwareResponse);
    EXPECT_EQ(seen[1].type, IDevice::CommandResponse) << "the taken reply is raised as the exchange's reply";
    for (const auto& r : seen) EXPECT_NE(r.thread, std::this_thread::get_id());
}

TEST(DeviceExchangeTest, ForeignReplyWithOurSwidSwitchesTheSwid) {
    // A null model gives the default simulated device.
    ProtocolStack stack(nullptr);  // the simulated R88 mouse
    auto device = stack.device();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->load_feature_root(false));
    const int before = device->swid();
    // Function 0 at index 0 with the device's current swid in the low nibble of byte 3.
    Bytes request{0x10, 0xFF, 0x00, static_cast<Byte>(before), 0x00, 0x03, 0x00};  // GetFeature(0x0003)
    Bytes reply;
    ASSERT_TRUE(device->sendSynchronousCommand(request, reply, 0, {}));  // takes the ping it owed

    auto reports = std::make_shared<ReportLog>();
    auto failures = std::make_shared<WriteReportLog>();
    ASSERT_TRUE(reports->subscribe(std::static_pointer_cast<IDevice>(device), kDeliveryImmediate, "test"));
    ASSERT_TRUE(failures->subscribe(std::static_pointer_cast<IDevice>(device), kDeliveryImmediate, "test"));
    // Hand-built 20-byte reply at index 0 carrying our swid while no exchange of ours is waiting.
    Bytes foreign(20, 0);
    foreign[0] = 0x11;
    foreign[1] = 0xFF;
    foreign[3] = static_cast<Byte>(before);  // root GetFeature reply of another program using our swid
    foreign[4] = 0x02;
    // Injected into the first simulated device, so it reaches the host as if the device had sent
    // it.
    ASSERT_TRUE(stack.host().inject(stack.host().devices().front().serial, foreign));
    // The reply of the exchange above may still be on its way to the log:
    // look for the injected report itself.
    const auto injectedType = [&]() -> std::optional<IDevice::ReportType> {
        for (const auto& r : reports->seen()) {
            if (r.report == foreign) return r.type;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(eventually([&] { return injectedType().has_value(); }));
    // Although it carries our swid, it is classed as another program's response, which marks the
    // swid as shared.
    EXPECT_EQ(injectedType(), IDevice::OtherSoftwareResponse);

    const std::size_t written = stack.writes();
    // The next exchange is refused before writing: CommandRefused, with the clashing swid in sys.
    EXPECT_FALSE(device->sendSynchronousCommandWithoutRetry(request, reply, {}, true));
    EXPECT_EQ(last_error(), CommandRefused);
    EXPECT_EQ(thread_error().sys, static_cast<std::uint32_t>(before));
    EXPECT_EQ(stack.writes(), written) << "a refused exchange writes nothing";
    EXPECT_EQ(failures->failures(), std::vector<ErrorCode>{CommandRefused});

    // The retrying exchange that follows switches the swid first: to 15, or to 14 if it was
    // already 15; for example, a swid of 10 becomes 15.
    ASSERT_TRUE(device->sendSynchronousCommand(request, reply, 0, {}));
    const int after = device->swid();
    EXPECT_EQ(after, before == 15 ? 14 : 15);
    EXPECT_EQ(reply[3] & 0x0F, after);
    // Exactly one ping (index 0, function 1) is written with the new swid.
    EXPECT_EQ(stack.writes([&](const Bytes& w) { return w[2] == 0x00 && w[3] == (0x10 | after); }), 1u)
        << "one ping with the new swid";
}

TEST(DeviceExchangeTest, StaleReplyTriggersTheWorkaround) {
    auto stale = std::make_shared<std::atomic<bool>>(false);
    auto previous = std::make_shared<Bytes>();
    // One-shot stale mode: the next reply answers the previously written request instead of the
    // current one.
    auto model = answering([stale, previous](const Bytes& request, sim::DeviceActions& actions) {
        if (request[1] != 0xFF) return true;  // the flush request (index 0x00): nothing to answer
        // exchange(false) consumes the flag, so only one reply is stale.
        const Bytes& answered = stale->exchange(false) ? *previous : request;
        // The payload copies bytes 4 onward of the answered request, so a stale reply can be told
        // apart by the payload it echoes.
        actions.reply(sim::TavroFrame::reply(answered, Bytes(answered.begin() + 4, answered.end())));
        *previous = request;
        return true;
    });
    ProtocolStack stack(model, fast_timing(), kBusTypeReceiver);
    auto device = stack.device();
    ASSERT_TRUE(device);
    // On a receiver bus the workaround is enabled from the start but not yet active.
    EXPECT_TRUE(device->workaround_enabled());
    // The lock scope must be non-empty, otherwise the name check below would compare only the
    // fixed suffix.
    ASSERT_NE(stack.host().lockScope(), "");
    EXPECT_EQ(device->exchange_mutex_name(), stack.host().lockScope() + " BrisVarnel")
        << "a simulated device never shares a real one's mutex";

    // Root requests: a device not yet discovered only has replies at index 0 matched.
    const Bytes first{0x10, 0xFF, 0x00, 0x0A, 0x01, 0x01, 0x01};
    // Differs from first in byte 3 and in its payload, so a stale echo of first cannot pass for
    // second.
    const Bytes second{0x10, 0xFF, 0x00, 0x2A, 0x02, 0x02, 0x02};
    Bytes reply;
    // Matched at once, so the workaround stays inactive.
    ASSERT_TRUE(device->sendSynchronousCommand(first, reply, 0, {}));
    EXPECT_FALSE(device->workaround_active());

    // Flush request: byte 1 is 0x00, index 0, function 1.
    const auto isFlush = [](const Bytes& w) { return w[1] == 0x00 && w[2] == 0x00 && (w[3] >> 4) == 1; };
    const std::size_t flushesBefore = stack.writes(isFlush);
    stale->store(true);
    // The first attempt receives first's reply again; the exchange retries and must return
    // second's own echo in bytes 3 to 6.
    ASSERT_TRUE(device->sendSynchronousCommand(second, reply, 0, {}));
    EXPECT_EQ(Bytes(reply.begin() + 3, reply.begin() + 7), (Bytes{0x2A, 0x02, 0x02, 0x02}));
    EXPECT_TRUE(device->workaround_active());
    // The stale reply costs exactly one extra write of second.
    EXPECT_EQ(stack.writes(same_header(second)), 2u) << "the stale reply makes a quick retry";
    const std::vector<Bytes> written = stack.written();
    ASSERT_GE(written.size(), 2u);
    EXPECT_TRUE(isFlush(written.back())) << "the retry is followed by a flush request";
    EXPECT_TRUE(same_header(second)(written[written.size() - 2]));
    // When the stale reply is read before the first attempt's write returns,
    // that attempt already sees the workaround active and flushes too.
    const std::size_t flushes = stack.writes(isFlush) - flushesBefore;
    EXPECT_GE(flushes, 1u);
    EXPECT_LE(flushes, 2u);
}

// With cache argument 1, the second identical request is answered from the reply cache: no second
// write and an identical reply carrying the same swid.
TEST(DeviceExchangeTest, CachedRequestIsAnsweredWithoutAWrite) {
    ProtocolStack stack(nullptr);
    auto device = stack.device();
    ASSERT_TRUE(device);
    const int swid = device->swid();
    const Bytes request{0x10, 0xFF, 0x00, static_cast<Byte>(swid), 0x00, 0x03, 0x00};
    Bytes first;
    Bytes second;
    ASSERT_TRUE(device->sendSynchronousCommand(request, first, 1, {}));
    EXPECT_EQ(stack.writes(), 1u);
    ASSERT_TRUE(device->sendSynchronousCommand(request, second, 1, {}));
    EXPECT_EQ(stack.writes(), 1u);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second[3] & 0x0F, swid);
}

// Requests with 0x81 at byte 2 skip the cache even with caching asked for: both calls write and
// nothing is stored.
TEST(DeviceExchangeTest, RegisterCommandsAreNeverCached) {
    ProtocolStack stack(answering([](const Bytes& request, sim::DeviceActions& actions) {
        actions.reply(sim::TavroFrame::reply(request, {0x01, 0x02, 0x03}));
        return true;
    }));
    auto device = stack.device();
    ASSERT_TRUE(device);
    const Bytes read_register{0x10, 0xFF, 0x81, 0x00, 0x00, 0x00, 0x00};
    Bytes reply;
    ASSERT_TRUE(device->sendSynchronousCommand(read_register, reply, 1, {}));
    ASSERT_TRUE(device->sendSynchronousCommand(read_register, reply, 1, {}));
    EXPECT_EQ(stack.writes(), 2u);
    EXPECT_TRUE(device->reply_cache().empty());
}

// The first lookup asks once and fails with NotTvr20; later lookups reuse that verdict without
// writing, and only retry_load_feature_root asks again.
TEST(DeviceExchangeTest, Tavro10DeviceIsNotTvr20UntilARetry) {
    ProtocolStack stack(std::make_shared<ScriptedModel>(ScriptedModel::Protocol::Tavro10));
    auto device = stack.device();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->feature_by_id(0x0003), nullptr);
    EXPECT_EQ(last_error(), NotTvr20);
    EXPECT_EQ(stack.writes(), 1u);
    EXPECT_EQ(device->feature<IFeature0000Root>(), nullptr);
    EXPECT_EQ(last_error(), NotTvr20);
    EXPECT_EQ(stack.writes(), 1u) << "the verdict is remembered";
    EXPECT_FALSE(device->retry_load_feature_root());
    EXPECT_EQ(last_error(), NotTvr20);
    EXPECT_EQ(stack.writes(), 2u);
}

// The hook cuts every reply to six bytes.
TEST(DeviceExchangeTest, SixByteReportNeverCompletesARequest) {
    ProtocolStack stack(answering([](const Bytes& request, sim::DeviceActions& actions) {
        actions.reply(Bytes(request.begin(), request.begin() + 6));
        return true;
    }), silent_timing());
    auto device = stack.device();
    ASSERT_TRUE(device);
    auto reports = std::make_shared<ReportLog>();
    ASSERT_TRUE(reports->subscribe(std::static_pointer_cast<IDevice>(device), kDeliveryImmediate, "test"));
    Bytes reply;
    // A single attempt with no retry, so it ends in NoResponse after one wait.
    EXPECT_FALSE(device->sendSynchronousCommandWithoutRetry(kFeatureRequest, reply, {}, true));
    EXPECT_EQ(last_error(), NoResponse);
    ASSERT_TRUE(eventually([&] { return !reports->seen().empty(); }));
    EXPECT_EQ(reports->seen().front().report.size(), 6u);
    // The short report is still raised, classed as Unhandled rather than as a reply.
    EXPECT_EQ(reports->seen().front().type, IDevice::Unhandled);
}

// A ping carrying 0x33 is answered with 0x34 in byte 6; since that is not its echo, the ping fails
// with NoResponse.
TEST(DeviceExchangeTest, PingIsCompletedOnlyByItsEcho) {
    ProtocolStack stack(answering([](const Bytes& request, sim::DeviceActions& actions) {
        // Only a root function-1 request with 0x33 in byte 6 is claimed; everything else is left
        // to the model.
        if (request[2] != 0x00 || (request[3] >> 4) != 1 || request[6] != 0x33) return false;
        actions.reply(sim::TavroFrame::reply(request, {0x04, 0x00, static_cast<std::uint8_t>(request[6] + 1)}));
        return true;
    }), silent_timing());
    auto device = stack.device();
    ASSERT_TRUE(device);
    auto root = device->feature<IFeature0000Root>();
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->Ping(0x33));
    EXPECT_EQ(last_error(), NoResponse);
    // At least one such ping, since the ping may be written again.
    EXPECT_GE(stack.writes([](const Bytes& w) { return w[2] == 0x00 && w[6] == 0x33; }), 1u);
}

}  // namespace
}  // namespace devio::test
