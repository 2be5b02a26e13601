// The catalogue members with logic of their own, through a protocol device
// over the loopback hardware: report rate limits, the resolution list and
// its clamped setter, the lock key notification, other programs' setting
// changes, and pending changes replayed at the next connection before the
// configuration cookie.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <utility>

#include "devio/base/Subscriber.h"
#include "devio/features/Feature2005ButtonSwapCancel.h"
#include "devio/features/Feature2201AdjustableDPI.h"
#include "devio/features/Feature40A2FnInversion.h"
#include "devio/features/Feature4220LockKeyState.h"
#include "devio/features/Feature4521DisableKeys.h"
#include "devio/features/Feature8060ReportRate.h"
#include "sim/TavroFrame.h"
#include "tests/support/EventLines.h"
#include "tests/support/FeatureStack.h"
#include "tests/support/LoopbackHardware.h"
#include "tests/support/ScriptedModel.h"

namespace devio::test {
namespace {

// Exercises catalogue feature members of a Device built over LoopbackHardware. Its ScriptedModel
// first offers each request to a DeviceAnswers hook, and when the hook returns false the request
// is left to the model. Tests script answers per feature index and function with reply() or
// fail(). They read back what reached the hardware with writes(), or push reports straight into
// Device::onRead with deliver() to imitate notifications and other programs' traffic. The
// pending-change tests switch the hardware away, call setters so they queue, then call
// confirm_configuration() and check the order of the replayed writes against the 0x0020 cookie
// write. kOtherProgram goes in the low nibble of byte 3 of reports from deliver().
constexpr unsigned kOtherProgram = 3;  // another program's software id

// Answers of the device: feature 0x0020 keeps the cookie written to it; a
// test may set the parameters (or an error) of one feature function.
struct DeviceAnswers {
    // Guards every field, because tests edit the maps while the hook may be answering device
    // requests.
    std::mutex lock;
    // Stays 0xFF until SetUp stores the real index of feature 0x0020 after the feature table is
    // read.
    Byte cookieIndex = 0xFF;  // known once the feature table is read
    // Starts at 0, so a read before any write answers 00 00; a function 1 write replaces it, and
    // the new value is echoed back.
    std::uint16_t cookie = 0;
    // Keyed by (feature index, function). The values are the parameters appended after the four
    // copied header bytes.
    std::map<std::pair<Byte, int>, Bytes> replies;  // frame bytes from byte 4 (at least three are sent)
    // Error replies still owed per (feature index, function); entries that reach 0 stay in the map
    // but are skipped by the `> 0` check.
    std::map<std::pair<Byte, int>, int> errors;     // errors left to answer

    // Answers one request, or returns false to leave it to the model. The checks run in a fixed
    // order: an owed error beats everything, the cookie feature included, then the cookie feature,
    // then scripted replies. For example, fail(0x2201, 1, 1) makes the next list read get
    // kErrHardware and the one after it get the scripted list.
    bool answer(const Bytes& request, sim::DeviceActions& actions) {
        std::lock_guard<std::mutex> guard(lock);
        const int function = sim::TavroFrame::function(request);
        const auto key = std::make_pair(request[2], function);
        if (auto e = errors.find(key); e != errors.end() && e->second > 0) {
            --e->second;
            actions.reply(sim::TavroFrame::error20(request, sim::TavroFrame::kErrHardware));
            return true;
        }
        if (request[2] == cookieIndex) {
            // Only function 1 writes. The cookie is taken big-endian from parameter bytes 4 and 5,
            // so BE EF gives 0xBEEF.
            if (function == 1) cookie = static_cast<std::uint16_t>(request[4] << 8 | request[5]);
            // Reads and writes alike are answered with the stored cookie, most significant byte
            // first.
            actions.reply(sim::TavroFrame::reply(request, {static_cast<Byte>(cookie >> 8), static_cast<Byte>(cookie)}));
            return true;
        }
        const auto found = replies.find(key);
        // An unscripted (index, function) pair goes back to the model.
        if (found == replies.end()) return false;
        // The reply reuses the request's first four bytes, so index, function and swid match what
        // the device waits for; only byte 0 is changed, to 0x11.
        Bytes frame(request.begin(), request.begin() + 4);
        frame[0] = 0x11;
        frame.insert(frame.end(), found->second.begin(), found->second.end());
        if (frame.size() < 7) frame.resize(7, 0);  // shorter reports are not read
        actions.reply(frame);
        return true;
    }
};

// Records each IDevice::Connect event as a line, noting whether configuredByUs was set.
class ConnectionLog : public Subscriber<IDevice::Connect> {
public:
    // Drops every subscription while lines_ still exists.
    ~ConnectionLog() override { unsubscribe_all(); }
    void onConnect(std::shared_ptr<IDevice>, bool configuredByUs) override {
        lines_.add(configuredByUs ? "connect, configured by us" : "connect");
    }
    std::vector<std::string> events() const { return lines_.all(); }

private:
    EventLines lines_;
};

struct PendingMember;

// Each test gets a fresh loopback device whose feature table has been read and whose cookie index
// is already known to the hook.
class CatalogueInDepth : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda holds its own shared_ptr to the answers, so they live as long as the model
        // keeps the hook. The hook is installed before the device is built, so the requests made
        // during load_feature_root already pass through it.
        model_->set_hook([answers = answers_](const Bytes& r, sim::DeviceActions& a) { return answers->answer(r, a); });
        device_ = loopback_device(hw_, loopback_timing());
        ASSERT_TRUE(device_->load_feature_root(false));
        // Looked up before the lock is taken, because the lookup may send a request and answer()
        // takes the same mutex.
        const Byte cookie = index(0x0020);
        std::lock_guard<std::mutex> guard(answers_->lock);
        answers_->cookieIndex = cookie;
    }
    void TearDown() override { device_->uninitDevice(); }

    // Precondition: the feature is listed in model_, since the result of feature_by_id is used
    // directly.
    Byte index(int number) { return device_->feature_by_id(number)->featureIndex(); }
    // The device goes away, the values are set (and queued), and it comes back.
    void set_while_away(const PendingMember& m, std::initializer_list<Byte> values);
    // The index is looked up first: looking it up may ask the device.
    void reply(int number, int function, Bytes params) {
        const Byte at = index(number);
        std::lock_guard<std::mutex> guard(answers_->lock);
        // Replaces any earlier reply for the pair, so a loop can script one value per case.
        answers_->replies[{at, function}] = std::move(params);
    }
    void fail(int number, int function, int times) {
        const Byte at = index(number);
        std::lock_guard<std::mutex> guard(answers_->lock);
        // Overwrites rather than adds, so a later call replaces whatever count remains.
        answers_->errors[{at, function}] = times;
    }
    // Bytes 3.. of each write to the feature (function and swid, then parameters).
    std::vector<Bytes> writes(int number) {
        std::vector<Bytes> out;
        // written() holds every report sent since the test began, so results accumulate; callers
        // compare sizes or take back().
        for (const auto& w : hw_->written()) {
            // Matches only byte 2, so writes of every function to the feature are kept.
            if (w[2] == index(number)) out.emplace_back(w.begin() + 3, w.end());
        }
        return out;
    }
    std::vector<int> functions(int number) {
        std::vector<int> out;
        for (const auto& w : writes(number)) out.push_back(w[0] >> 4);
        return out;
    }
    // A reply of another program's request (its swid) or a notification (swid 0).
    void deliver(int number, int function, unsigned swid, Bytes params) {
        // Byte 3 carries the function in its high nibble and the swid in its low one; function 1
        // with kOtherProgram gives 0x13.
        Bytes report{0x10, 0xFF, index(number), static_cast<Byte>(function << 4 | swid)};
        report.insert(report.end(), params.begin(), params.end());
        // Pads to seven bytes; a fourth parameter or more would be cut off here.
        report.resize(7, 0);
        // Skips the hardware and the hook and hands the report straight to the device's read path,
        // with its own size as the length.
        device_->onRead(report, false, 0, static_cast<unsigned>(report.size()));
    }

    std::shared_ptr<DeviceAnswers> answers_ = std::make_shared<DeviceAnswers>();
    // The scripted device's feature table; every feature the tests look up by id must be listed
    // here.
    std::shared_ptr<ScriptedModel> model_ = std::make_shared<ScriptedModel>(
        ScriptedModel::Protocol::Tavro20, LoopbackHardware::kPid,
        std::vector<sim::FeatureEntry>{{0x0001, 0, 1}, {0x0003, 0, 3}, {0x0020, 0, 0}, {0x2005, 0, 0},
                                       {0x40A2, 0, 0}, {0x4220, 0, 0}, {0x4521, 0, 0}, {0x8060, 0, 0},
                                       {0x2201, 0, 0}});
    // Must stay declared after model_, since members are initialised in declaration order and hw_
    // is built from model_.
    std::shared_ptr<LoopbackHardware> hw_ = std::make_shared<LoopbackHardware>(model_, kBusTypeHost);
    // Built in SetUp, after the hook exists.
    std::shared_ptr<Device> device_;
};

// ---------------------------------------------------------------- 0x8060 ----

TEST_F(CatalogueInDepth, ReportRateAcceptsOneToEightMilliseconds) {
    auto rate = device_->feature<IFeature8060ReportRate>();
    ASSERT_TRUE(rate);
    // Rates outside 1..8 are refused before anything is sent, as the emptiness check below shows.
    for (const int bad : {0, 9}) {
        EXPECT_FALSE(rate->SetReportRate(static_cast<std::uint8_t>(bad))) << bad;
    }
    EXPECT_TRUE(writes(0x8060).empty()) << "an invalid rate sends nothing";
    ASSERT_TRUE(rate->SetReportRate(8));
    ASSERT_EQ(writes(0x8060).size(), 1u);
    // The setter writes function 2 with the rate as its first parameter.
    EXPECT_EQ(writes(0x8060)[0][0] >> 4, 2);
    EXPECT_EQ(writes(0x8060)[0][1], 8);

    // Device answers outside 1..8 (0, 9, 0xFF) make GetReportRate fail.
    const struct {
        Byte answer;
        bool ok;
    } cases[] = {{0, false}, {1, true}, {8, true}, {9, false}, {0xFF, false}};
    for (const auto& c : cases) {
        // Each case replaces the function 1 reply, and the read after it returns the new value.
        // Cases 1 then 8 both passing shows the getter asks the device on every call.
        reply(0x8060, 1, {c.answer});
        std::uint8_t value = 77;
        EXPECT_EQ(rate->GetReportRate(&value), c.ok) << int(c.answer);
        EXPECT_EQ(value, c.ok ? c.answer : 77) << "a refused value leaves the caller's alone";
    }
    // A null output is refused, unlike GetLockState below.
    EXPECT_FALSE(rate->GetReportRate(nullptr));
    reply(0x8060, 0, {0x8B});
    std::uint8_t rates = 0;
    ASSERT_TRUE(rate->GetSupportedReportRates(&rates));
    // The supported-rates byte from function 0 comes back unchanged.
    EXPECT_EQ(rates, 0x8B);
}

// ---------------------------------------------------------------- 0x2201 ----

TEST_F(CatalogueInDepth, ResolutionListDecoding) {
    // Each reply is the function 1 parameters: the sensor index, then big-endian 16-bit words. For
    // example, 01 90 03 20 00 00 07 D0 reads 400 and 800, stops at the 0 end word and ignores 07
    // D0. In the second case the word E0 32 is a step word giving 50, and 0C 80 is 3200. A sensor
    // byte other than the one asked for, a leftover byte, or sixteen bytes with no end word are
    // malformed. Four parameter bytes are too short.
    const struct {
        const char* name;
        Bytes reply;
        ErrorCode error;  // NoError: the list is read
        std::vector<std::uint16_t> list;
        int step;
    } cases[] = {
        {"values up to the end word", {1, 0x01, 0x90, 0x03, 0x20, 0x00, 0x00, 0x07, 0xD0}, NoError, {400, 800}, 0},
        {"a step word between values", {1, 0x00, 0xC8, 0xE0, 0x32, 0x0C, 0x80, 0x00, 0x00}, NoError, {200, 3200}, 50},
        {"the end of the reply ends the list", {1, 0x01, 0x90, 0x03, 0x20}, NoError, {400, 800}, 0},
        {"another sensor's list", {0, 0x01, 0x90, 0x03, 0x20, 0x00, 0x00}, MalformedData, {}, 0},
        {"a byte left over", {1, 0x01, 0x90, 0x03, 0x20, 0x05}, MalformedData, {}, 0},
        {"sixteen bytes without an end word",
         {1, 1, 1, 1, 2, 1, 3, 1, 4, 1, 5, 1, 6, 1, 7, 1}, MalformedData, {}, 0},
        {"four bytes", {1, 0x01, 0x90, 0x03}, CommandResponseTooShort, {}, 0},
    };
    auto dpi = device_->feature<IFeature2201AdjustableDPI>();
    ASSERT_TRUE(dpi);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that each case reads its own scripted reply instead of the previous case's
        // list.
        device_->reply_cache().clear();
        reply(0x2201, 1, c.reply);
        // Non-empty starting values show that a failed read empties the list and zeroes the step
        // rather than leaving them.
        std::vector<std::uint16_t> list{9};
        int step = 9;
        // Asks for sensor 1, which the reply's first byte must match.
        const bool ok = dpi->GetSensorDPIList(&list, &step, 1);
        EXPECT_EQ(ok, c.error == NoError);
        if (!ok) {
            // The reason for a failure is read from thread_error().
            EXPECT_EQ(thread_error().err, c.error);
        }
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(step, c.step);
    }
}

TEST_F(CatalogueInDepth, ClampedResolutionStaysWithinTheList) {
    auto dpi = device_->feature<IFeature2201AdjustableDPI>();
    ASSERT_TRUE(dpi);
    // E0 64 is the step word giving 100, between 400 (01 90) and 3200 (0C 80).
    reply(0x2201, 1, {1, 0x01, 0x90, 0xE0, 0x64, 0x0C, 0x80, 0x00, 0x00});  // 400 to 3200, step 100
    const struct {
        std::uint16_t asked;
        std::uint16_t sent;
    } cases[] = {{100, 400}, {400, 400}, {1000, 1000}, {3200, 3200}, {5000, 3200}};
    for (const auto& c : cases) {
        ASSERT_TRUE(dpi->SetSensorDPIClamped(c.asked, 1)) << c.asked;
        const Bytes last = writes(0x2201).back();
        // Each set is a function 3 write carrying the sensor and the clamped value big-endian, so
        // asking 5000 sends 01 0C 80.
        EXPECT_EQ(last[0] >> 4, 3);
        EXPECT_EQ(Bytes(last.begin() + 1, last.begin() + 4),
                  (Bytes{1, static_cast<Byte>(c.sent >> 8), static_cast<Byte>(c.sent)}))
            << c.asked;
    }
    // Clearing the cache forces the next set to read the list again, so the one scripted error
    // reaches it.
    device_->reply_cache().clear();
    fail(0x2201, 1, 1);
    const std::size_t sent = writes(0x2201).size();
    EXPECT_FALSE(dpi->SetSensorDPIClamped(800, 1));
    // The single extra write is the refused list request itself; no function 3 write follows it.
    EXPECT_EQ(writes(0x2201).size(), sent + 1) << "no resolution is set without the list";
}

TEST_F(CatalogueInDepth, CurrentAndDefaultResolution) {
    auto dpi = device_->feature<IFeature2201AdjustableDPI>();
    ASSERT_TRUE(dpi);
    // One function 2 reply serves both getters: after the sensor byte, 03 20 is the current 800
    // and 06 40 is the default 1600.
    reply(0x2201, 2, {1, 0x03, 0x20, 0x06, 0x40});
    std::uint16_t current = 0, byDefault = 0;
    ASSERT_TRUE(dpi->GetSensorDPI(&current, 1));
    ASSERT_TRUE(dpi->GetDefaultDPI(&byDefault, 1));
    EXPECT_EQ(current, 800);
    EXPECT_EQ(byDefault, 1600);
    int count = 0;
    reply(0x2201, 0, {2});
    // The count is the first byte of the function 0 reply.
    ASSERT_TRUE(dpi->GetSensorCount(&count));
    EXPECT_EQ(count, 2);
}

// ---------------------------------------------------------------- 0x4220 ----

class LockKeys : public Subscriber<IFeature4220LockKeyState::Report> {
public:
    ~LockKeys() override { unsubscribe_all(); }
    // Records each notified lock-state word in decimal.
    void onLockKeyChange(std::uint16_t lockStates) override { lines_.add(std::to_string(lockStates)); }
    std::vector<std::string> events() const { return lines_.all(); }

private:
    EventLines lines_;
};

TEST_F(CatalogueInDepth, LockKeyNotificationsRaiseTheirEvent) {
    auto locks = device_->feature<IFeature4220LockKeyState>();
    ASSERT_TRUE(locks);
    auto events = std::make_shared<LockKeys>();
    ASSERT_TRUE(events->subscribe(locks, kDeliveryImmediate, "test"));
    // Swid 0 marks a notification; function 0 carrying 05 raises "5".
    deliver(0x4220, 0, 0, {0x05});
    deliver(0x4220, 3, 0, {0x02});  // any function
    EXPECT_EQ(events->events(), (std::vector<std::string>{"5", "2"}));

    // Calls the feature's report handler directly with no parameters, which deliver() cannot
    // produce because it pads to seven bytes.
    std::dynamic_pointer_cast<Feature>(locks)->handleFeatureReport(0, {});
    EXPECT_EQ(thread_error().err, CommandResponseTooShort) << "an empty notification raises nothing";
    EXPECT_EQ(events->events().size(), 2u);

    reply(0x4220, 0, {0x03});
    std::uint16_t state = 0;
    // GetLockState reads function 0, so the reply 03 gives 3.
    ASSERT_TRUE(locks->GetLockState(&state));
    EXPECT_EQ(state, 3);
    // A null pointer is accepted and the call still succeeds.
    EXPECT_TRUE(locks->GetLockState(nullptr));
}

// ------------------------------------------------ pending-change members ----

struct PendingMember {
    const char* name;
    // Feature id, turned into an index through index().
    int number;
    // Function number of the setter's write, matched against the high nibble of byte 3 when
    // replays are checked.
    int setFunction;
    // Log text expected once a change is queued while away.
    const char* queueText;
    std::function<bool(IDevice&, std::uint8_t)> set;
    // Reads the concrete feature's queue, which the interface does not expose.
    std::function<std::vector<Byte>(IDevice&)> queued;
};

// Builds a PendingMember from interface I, concrete class C and a one-byte setter. The id comes
// from I::kFeatureId. The queue is read by casting the feature to C, so C must be the class the
// device creates for I.
template <class C, class I, bool (I::*Setter)(std::uint8_t)>
PendingMember pending(const char* name, int function, const char* text) {
    return {name, I::kFeatureId, function, text,
            [](IDevice& d, std::uint8_t v) { return ((*d.feature<I>()).*Setter)(v); },
            [](IDevice& d) { return std::dynamic_pointer_cast<C>(d.feature<I>())->queuedValues(); }};
}

// 0x4521's setter writes with function 2, the other two with function 1.
const PendingMember kPendingMembers[] = {
    pending<Feature2005ButtonSwapCancel, IFeature2005ButtonSwapCancel, &IFeature2005ButtonSwapCancel::SetSwapMode>(
        "SetSwapMode", 1, "Feature 0x2005 caching pending change"),
    pending<Feature40A2FnInversion, IFeature40A2FnInversion, &IFeature40A2FnInversion::SetGlobalFnInversion>(
        "SetGlobalFnInversion", 1, "Feature 0x40A2 caching pending change"),
    pending<Feature4521DisableKeys, IFeature4521DisableKeys, &IFeature4521DisableKeys::SetDisabledKeys>(
        "SetDisabledKeys", 2, "Feature 0x4521 caching pending change"),
};

// Keeps the hardware away only while the setters run, so each value queues and nothing is replayed
// until the test calls confirm_configuration().
void CatalogueInDepth::set_while_away(const PendingMember& m, std::initializer_list<Byte> values) {
    hw_->set_away(true);
    for (const Byte value : values) ASSERT_TRUE(m.set(*device_, value));
    hw_->set_away(false);
}

// Records setting changes reported for other programs as "swid:value", for example "3:1".
template <class Event>
class SettingChanges : public Subscriber<Event> {
public:
    ~SettingChanges() override { this->unsubscribe_all(); }
    void onSettingChange(unsigned swid, typename Event::Value value) override {
        // The cast makes the value print as a number.
        lines_.add(std::to_string(swid) + ":" + std::to_string(static_cast<int>(value)));
    }
    std::vector<std::string> events() const { return lines_.all(); }

private:
    EventLines lines_;
};

// Subscribes a fresh SettingChanges to feature I, runs deliver, and returns what was seen; the
// local subscriber goes out of scope on return.
template <class I>
std::vector<std::string> setting_changes(IDevice& device, const std::function<void()>& deliver) {
    auto changes = std::make_shared<SettingChanges<typename I::SettingChange>>();
    EXPECT_TRUE(changes->subscribe(device.feature<I>(), kDeliveryImmediate, "test"));
    deliver();
    return changes->events();
}

TEST_F(CatalogueInDepth, OtherProgramsSettingChangesAreReported) {
    const struct {
        int number;
        int setFunction;
        std::function<std::vector<std::string>(IDevice&, const std::function<void()>&)> watch;
        std::string seen;  // for the byte 1
    } cases[] = {
        {0x2005, 1, setting_changes<IFeature2005ButtonSwapCancel>, "3:1"},
        {0x40A2, 1, setting_changes<IFeature40A2FnInversion>, "3:1"},
        {0x4521, 2, setting_changes<IFeature4521DisableKeys>, "3:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const auto seen = c.watch(*device_, [&] {
            // A report with another program's swid on the setter's function counts as that program
            // writing 01, so it is seen as swid 3 and value 1.
            deliver(c.number, c.setFunction, kOtherProgram, {0x01});
            deliver(c.number, 0, kOtherProgram, {0x01});  // a read changes nothing
        });
        // Exactly one line per feature shows that the function 0 report raised nothing.
        EXPECT_EQ(seen, std::vector<std::string>{c.seen});
    }
}

// A change made while the device is away is queued; at the next connection
// the queue is written in order, then the configuration cookie.
TEST_F(CatalogueInDepth, ChangesMadeWhileAwayAreWrittenAtTheNextConnectionBeforeTheCookie) {
    for (const auto& m : kPendingMembers) {
        SCOPED_TRACE(m.name);
        // A fresh log on each pass, so the event count below covers only this member's connection.
        auto log = std::make_shared<ConnectionLog>();
        ASSERT_TRUE(log->subscribe(std::static_pointer_cast<IDevice>(device_), kDeliveryImmediate, "test"));
        ASSERT_TRUE(device_->feature_by_id(m.number)) << "made while the device is there";
        hw_->set_away(true);
        const std::size_t before = hw_->written().size();
        ASSERT_TRUE(m.set(*device_, 1));
        // Both values stay queued in order, {1, 0}, rather than being merged into the last one.
        ASSERT_TRUE(m.set(*device_, 0));
        EXPECT_TRUE(OwnLogFile::contains(m.queueText));
        EXPECT_EQ(m.queued(*device_), (std::vector<Byte>{1, 0}));
        EXPECT_TRUE(device_->has_pending());
        EXPECT_EQ(hw_->written().size(), before) << "nothing reached the device";

        hw_->set_away(false);
        // Reconnects; the replay runs here and the Connect event fires once.
        device_->confirm_configuration();
        EXPECT_EQ(log->events().size(), 1u) << "the connection is announced";
        EXPECT_FALSE(device_->has_pending());
        EXPECT_TRUE(m.queued(*device_).empty());
        std::vector<std::string> sequence;
        const auto written = hw_->written();
        // Only writes made since going away are scanned. This member's set writes and function 1
        // writes to 0x0020 form the sequence.
        for (std::size_t i = before; i < written.size(); ++i) {
            const Bytes& w = written[i];
            if (w[2] == index(m.number) && (w[3] >> 4) == m.setFunction) sequence.push_back("set " + std::to_string(w[4]));
            if (w[2] == index(0x0020) && (w[3] >> 4) == 1) {
                const int value = w[4] << 8 | w[5];
                // A cookie write counts as ours only when it is non-zero and equal to
                // device_->cookie(); any other value is shown with its number.
                sequence.push_back(value != 0 && value == device_->cookie() ? "our cookie"
                                                                            : "cookie " + std::to_string(value));
            }
        }
        // Even when the first setting ever was made while away, the device is claimed at the replay.
        EXPECT_EQ(sequence, (std::vector<std::string>{"set 1", "set 0", "our cookie"}));
        EXPECT_TRUE(device_->is_configured());
    }
}

// A queued change the device refuses is dropped and reported, the rest are
// still written, and the feature queues changes made while away again later.
TEST_F(CatalogueInDepth, ARefusedReplayDropsTheRefusedChangeAndKeepsTheFeatureUsable) {
    const PendingMember& m = kPendingMembers[0];
    ASSERT_TRUE(device_->feature_by_id(m.number));
    set_while_away(m, {1, 0});
    const std::size_t before = writes(m.number).size();
    fail(m.number, m.setFunction, 1);  // the first value is refused once

    // The replay sends 1, gets kErrHardware and drops it, then sends 0, which is accepted.
    device_->confirm_configuration();
    EXPECT_TRUE(OwnLogFile::contains("onConnect: losing configuration because some feature could not write pending changes"));
    EXPECT_TRUE(OwnLogFile::contains("pending change refused by the device, dropped"));
    std::vector<int> values;
    const auto sent = writes(m.number);
    // Only writes after the queueing are checked, and each one must use the setter's function.
    for (std::size_t i = before; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i][0] >> 4, m.setFunction);
        values.push_back(sent[i][1]);
    }
    EXPECT_EQ(values, (std::vector<int>{1, 0})) << "the value after the refused one is still written";
    EXPECT_TRUE(m.queued(*device_).empty()) << "the refused value is dropped";
    EXPECT_FALSE(device_->feature_by_id(m.number)->is_pending());
    EXPECT_FALSE(device_->has_pending());

    // Later changes made while away queue and replay as usual.
    set_while_away(m, {1});
    EXPECT_EQ(m.queued(*device_), (std::vector<Byte>{1}));
    EXPECT_TRUE(device_->has_pending()) << "the feature is pending again";
    device_->confirm_configuration();
    EXPECT_TRUE(m.queued(*device_).empty());
    // The replayed 1 is the last write to the feature.
    EXPECT_EQ(writes(m.number).back()[1], 1);
}

// A device that leaves during the replay keeps what it was not sent.
TEST_F(CatalogueInDepth, ADeviceThatLeavesDuringTheReplayKeepsTheUnsentChanges) {
    const PendingMember& m = kPendingMembers[0];
    // A first set made while present leaves the device configured before anything is queued.
    ASSERT_TRUE(m.set(*device_, 0));  // the device holds our settings
    ASSERT_TRUE(device_->is_configured());
    set_while_away(m, {1, 0});
    // The device goes away right after it took the first value.
    const Byte at = index(m.number);
    // Once a set write to this feature reaches the hardware, the hardware goes away, so the second
    // queued value cannot be sent. The index is captured before the hook is installed.
    hw_->after_write([this, at, set = m.setFunction](const Bytes& w) {
        if (w[2] == at && (w[3] >> 4) == set) hw_->set_away(true);
    });
    device_->confirm_configuration();
    // Clears the hook so the next replay is not cut short.
    hw_->after_write({});
    EXPECT_EQ(m.queued(*device_), (std::vector<Byte>{0})) << "the sent value is dropped, the unsent one kept";
    EXPECT_TRUE(device_->has_pending());
    EXPECT_TRUE(device_->feature_by_id(m.number)->is_pending());

    hw_->set_away(false);
    // The second replay sends the kept 0.
    device_->confirm_configuration();
    EXPECT_TRUE(m.queued(*device_).empty());
    EXPECT_EQ(writes(m.number).back()[1], 0);
}

// A setter that fails for another reason than the device being away is not queued.
TEST_F(CatalogueInDepth, OtherFailuresAreNotQueued) {
    const PendingMember& m = kPendingMembers[2];
    ASSERT_TRUE(m.set(*device_, 0));
    // A count of 100 outlasts every set request this test makes.
    fail(m.number, m.setFunction, 100);
    // A refused write with the device present makes the setter fail and leaves both the queue and
    // the pending flag untouched.
    EXPECT_FALSE(m.set(*device_, 4));
    EXPECT_TRUE(m.queued(*device_).empty());
    EXPECT_FALSE(device_->has_pending());
}

}  // namespace
}  // namespace devio::test
