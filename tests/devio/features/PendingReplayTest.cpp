// A special-keys change made while a paired keyboard is away, through the
// device manager and its run loop on the simulated receiver: queued without
// a write, replayed when the link comes back and before the cookie, and a
// refused replay costs the configuration.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devio/base/ThreadError.h"
#include "devio/features/Feature1B04SpecialKeys.h"
#include "devio/features/IFeature0020ConfigChange.h"
#include "devio/protocol/Device.h"
#include "tests/support/EventLines.h"
#include "tests/support/FeatureStack.h"
#include "tests/support/InclusionLines.h"
#include "tests/support/ReceiverRig.h"

namespace devio::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

constexpr std::uint8_t kKeyboardSlotIndex = 1;  // slot 0 behind the receiver
constexpr std::uint8_t kSetReporting = 3;       // 0x1B04's SetCtrlIdReporting
constexpr std::uint8_t kSetCookie = 1;          // 0x0020's SetCookie
constexpr const char* kQueueText = "Feature 0x1B04 caching pending change";

// A request to the keyboard as "feature index/function: parameters", the
// report's zero padding left out.
std::string describe(const Bytes& b) {
    std::string line = std::to_string(b[2]) + "/" + std::to_string(b[3] >> 4) + ":";
    std::size_t end = b.size();
    while (end > 4 && b[end - 1] == 0) --end;
    for (std::size_t p = 4; p < end; ++p) line += " " + std::to_string(b[p]);
    return line;
}

std::string request(std::uint8_t index, std::uint8_t function, const Bytes& params) {
    Bytes frame{0x11, kKeyboardSlotIndex, index, static_cast<std::uint8_t>(function << 4)};
    frame.insert(frame.end(), params.begin(), params.end());
    return describe(frame);
}

// The requests the receiver passed on to the keyboard since entry `from` of the traffic.
Lines keyboardRequests(const sim::TrafficRecorder& recorder, std::size_t from) {
    Lines out;
    const auto entries = recorder.entries();
    for (std::size_t i = from; i < entries.size(); ++i) {
        const Bytes& b = entries[i].bytes;
        if (entries[i].direction == sim::TrafficDirection::ToDevice && b.size() >= 4 && b[1] == kKeyboardSlotIndex) {
            out.push_back(describe(b));
        }
    }
    return out;
}

std::size_t queueLines() { return linesWithMessage(OwnLogFile::read(), kQueueText).size(); }

Bytes reportingParams(std::uint16_t control) {
    return {static_cast<std::uint8_t>(control >> 8), static_cast<std::uint8_t>(control & 0xFF), 0x01, 0x00, 0xC4};
}

// The position of want in sent, or -1.
long positionOf(const Lines& sent, const std::string& want) {
    const auto at = std::find(sent.begin(), sent.end(), want);
    return at == sent.end() ? -1 : static_cast<long>(at - sent.begin());
}

class PendingReplay {
public:
    explicit PendingReplay(ReceiverRig& rig) : rig_(rig) {}

    bool setUp() {
        rig_.connect();
        if (!rig_.saw(2)) return false;
        keyboard = rig_.device(0x4003);
        device = std::dynamic_pointer_cast<Device>(keyboard);
        if (!device) return false;
        keys = std::dynamic_pointer_cast<Feature1B04SpecialKeys>(keyboard->feature_by_id(0x1B04));
        auto change = keyboard->feature_by_id(IFeature0020ConfigChange::kFeatureId);
        if (!keys || !change) return false;
        keysIndex = keys->featureIndex();
        cookieIndex = change->featureIndex();
        return connections->subscribe(keyboard, kDeliveryImmediate, "test");
    }

    // Drops the link, runs set while the keyboard is away, and brings the link
    // back; the requests the keyboard received meanwhile, split at the link's return.
    bool awayAndBack(const std::function<void()>& set, Lines& whileAway, Lines& afterReturn) {
        const std::size_t before = connections->lines.all().size();
        if (!rig_.tell(rig_.receiver->setLink(0, false)) || keyboard->connected()) return false;
        std::size_t mark = rig_.sim->recorder().entries().size();
        set();
        whileAway = keyboardRequests(rig_.sim->recorder(), mark);
        mark = rig_.sim->recorder().entries().size();
        if (!rig_.tell(rig_.receiver->setLink(0, true))) return false;
        if (!rig_.run_until([&] { return connections->lines.all().size() >= before + 2; })) return false;
        afterReturn = keyboardRequests(rig_.sim->recorder(), mark);
        return true;
    }

    std::string cookieWrite(std::uint16_t cookie) const {
        return request(cookieIndex, kSetCookie,
                       {static_cast<std::uint8_t>(cookie >> 8), static_cast<std::uint8_t>(cookie & 0xFF)});
    }

    std::shared_ptr<IDevice> keyboard;
    std::shared_ptr<Device> device;
    std::shared_ptr<Feature1B04SpecialKeys> keys;
    std::uint8_t keysIndex = 0;
    std::uint8_t cookieIndex = 0;
    std::shared_ptr<ReceiverRig::Connections> connections = std::make_shared<ReceiverRig::Connections>();

private:
    ReceiverRig& rig_;
};

class UnreportedContexts : public Subscriber<IDeviceManager::UnreportedError> {
public:
    ~UnreportedContexts() override { unsubscribe_all(); }
    void onUnreportedError(const char* context, ErrorCode, const char*, unsigned long) override {
        lines_.add(context != nullptr ? context : "");
    }
    Lines contexts() const { return lines_.all(); }

private:
    EventLines lines_;
};

TEST(PendingReplayTest, ChangesMadeWhileAwayAreReplayedBeforeTheCookie) {
    const struct {
        const char* name;
        std::uint16_t first;  // the keyboard knows 0x00C3 and 0x00C4, not 0x0099
        bool accepted;
        Lines connections;
    } cases[] = {
        {"accepted: configured by us again", 0x00C3, true, {"disconnect", "connect, configured by us"}},
        {"refused: the configuration is lost", 0x0099, false, {"disconnect", "connect"}},
    };
    OwnLogFile::write_through();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverRig rig("receiver-slots=6,paired=keyboard");
        PendingReplay r(rig);
        ASSERT_TRUE(r.setUp());
        auto unreported = std::make_shared<UnreportedContexts>();
        ASSERT_TRUE(unreported->subscribe(rig.facade.getimpl(), kDeliveryImmediate, "unreported"));
        ASSERT_TRUE(r.keyboard->set_configured(r.keys));
        const std::uint16_t cookie = r.device->cookie();
        ASSERT_NE(cookie, 0);

        // Two changes while away: both succeed at once, queued, with no request.
        const std::size_t queuedBefore = queueLines();
        Lines away;
        Lines back;
        ASSERT_TRUE(r.awayAndBack(
            [&] {
                set_thread_error(Failure);
                EXPECT_TRUE(r.keys->SetCtrlIdReporting(c.first, 0x01, 0x00C4));
                EXPECT_EQ(thread_error().err, NoError);
                EXPECT_TRUE(r.keys->SetCtrlIdReporting(0x00C4, 0x01, 0x00C4));
                EXPECT_TRUE(r.keys->is_pending());
                EXPECT_TRUE(r.keyboard->has_pending());
                EXPECT_EQ(r.keys->pendingChanges().size(), 2u);
                EXPECT_TRUE(eventually([&] { return queueLines() >= queuedBefore + 2; })) << kQueueText;
            },
            away, back));
        EXPECT_EQ(away, Lines{});

        const long first = positionOf(back, request(r.keysIndex, kSetReporting, reportingParams(c.first)));
        const long second = positionOf(back, request(r.keysIndex, kSetReporting, reportingParams(0x00C4)));
        ASSERT_GE(first, 0) << "the first queued change was not sent";
        // In the order queued: a refused change does not hold back the next one.
        EXPECT_GT(second, first);
        if (c.accepted) {
            // The cookie only once both are in place.
            EXPECT_GT(positionOf(back, r.cookieWrite(cookie)), second);
        } else {
            // The only request after them takes our cookie off the keyboard,
            // which no longer holds our settings.
            EXPECT_EQ(Lines(back.begin() + second + 1, back.end()), Lines{r.cookieWrite(0)});
            EXPECT_EQ(r.device->cookie(), 0);
            EXPECT_TRUE(eventually([&] { return OwnLogFile::contains("pending change refused by the device, dropped"); }));
        }
        // A refusal is reported to the program; nothing else is.
        EXPECT_EQ(unreported->contexts(),
                  c.accepted ? Lines{} : Lines{"Device::onConnect pending change refused"});
        EXPECT_EQ(r.connections->lines.all(), c.connections);
        EXPECT_EQ(r.keyboard->is_configured(), c.accepted);
        EXPECT_FALSE(r.keyboard->has_pending());
        // Sent or refused, nothing stays queued and the feature is not left pending.
        EXPECT_FALSE(r.keys->is_pending());
        EXPECT_TRUE(r.keys->pendingChanges().empty());

        // A later change made while away is queued and replayed in turn.
        ASSERT_TRUE(r.awayAndBack([&] { EXPECT_TRUE(r.keys->SetCtrlIdReporting(0x00C3, 0x00, 0x0000)); }, away, back));
        EXPECT_EQ(away, Lines{});
        EXPECT_GE(positionOf(back, request(r.keysIndex, kSetReporting, {0x00, 0xC3})), 0);
        EXPECT_FALSE(r.keys->is_pending());
        EXPECT_TRUE(r.keys->pendingChanges().empty());
    }
}

}  // namespace
}  // namespace devio::test
