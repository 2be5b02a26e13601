// A device behind a receiver says through feature 0x1D4B that it needs
// configuring again: the protocol device reads our cookie back and, when
// the device lost it, tells its subscribers by a disconnection followed by
// a connection not configured by us.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "devio/protocol/Feature.h"
#include "sim/TavroFrame.h"
#include "tests/support/EventLines.h"
#include "tests/support/LoopbackHardware.h"
#include "tests/support/ManualRunLoopQueue.h"
#include "tests/support/ScriptedModel.h"

namespace devio::test {
namespace {

constexpr Byte kCookieIndex = 3;
constexpr Byte kStatusIndex = 4;

class ConnectionLog : public Subscriber<IDevice::Connect> {
public:
    ~ConnectionLog() override { unsubscribe_all(); }
    void onConnect(std::shared_ptr<IDevice>, bool configuredByUs) override {
        lines_.add(configuredByUs ? "connect, configured by us" : "connect");
    }
    void onDisconnect(std::shared_ptr<IDevice>) override { lines_.add("disconnect"); }
    std::vector<std::string> events() const { return lines_.all(); }

private:
    EventLines lines_;
};

// Feature 0x0020 keeps the cookie last written to it.
void keep_cookie(ScriptedModel& model, const std::shared_ptr<std::atomic<std::uint16_t>>& cookie) {
    model.set_hook([cookie](const Bytes& request, sim::DeviceActions& actions) {
        if (request[2] != kCookieIndex) return false;
        if (sim::TavroFrame::function(request) == 1)
            cookie->store(static_cast<std::uint16_t>(request[4] << 8 | request[5]));
        const std::uint16_t held = cookie->load();
        actions.reply(sim::TavroFrame::reply(request, {static_cast<Byte>(held >> 8), static_cast<Byte>(held & 0xFF)}));
        return true;
    });
}

TEST(WirelessStatusTest, LostSettingsAreToldAsAReconnection) {
    // How the feature table was read again before the status came: each
    // re-read makes a new 0x1D4B object, which must be heard in turn.
    enum class Reread { None, Features, Forget };
    const struct {
        const char* name;
        int busType;
        bool cookieLost;
        Reread reread;
        std::vector<std::string> events;
    } cases[] = {
        {"behind a receiver, cookie lost", kBusTypeReceiver, true, Reread::None, {"disconnect", "connect"}},
        {"behind a receiver, cookie kept", kBusTypeReceiver, false, Reread::None, {}},
        {"on the host bus the status is not followed", kBusTypeHost, true, Reread::None, {}},
        {"after the whole table was listed", kBusTypeReceiver, true, Reread::Features, {"disconnect", "connect"}},
        {"after the table was forgotten and read again", kBusTypeReceiver, true, Reread::Forget,
         {"disconnect", "connect"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualRunLoopQueue runLoop;  // the status is handled on the run loop, off the read thread
        auto model = std::make_shared<ScriptedModel>(
            ScriptedModel::Protocol::Tavro20, LoopbackHardware::kPid,
            std::vector<sim::FeatureEntry>{{0x0001, 0, 1}, {0x0003, 0, 3}, {0x0020, 0, 0}, {0x1D4B, 0, 0}});
        auto cookie = std::make_shared<std::atomic<std::uint16_t>>(0);
        keep_cookie(*model, cookie);
        auto hw = std::make_shared<LoopbackHardware>(model, c.busType);
        auto device = loopback_device(hw, loopback_timing());
        ASSERT_TRUE(device->load_feature_root(false));  // finds 0x1D4B behind a receiver
        const auto before = device->feature_by_id(0x1D4B);
        if (c.reread == Reread::Features) {
            ASSERT_FALSE(device->features().empty());
        }
        if (c.reread == Reread::Forget) {
            device->forget();
            ASSERT_TRUE(device->load_feature_root(false));
        }
        if (c.reread != Reread::None) {
            ASSERT_NE(device->feature_by_id(0x1D4B), before) << "the table was not rebuilt";
        }
        auto owner = std::dynamic_pointer_cast<Feature>(device->feature_by_id(0x0020));
        ASSERT_TRUE(owner);
        ASSERT_TRUE(owner->set_configured());
        ASSERT_NE(cookie->load(), 0) << "our cookie is in the device";
        auto log = std::make_shared<ConnectionLog>();
        ASSERT_TRUE(log->subscribe(std::static_pointer_cast<IDevice>(device), kDeliveryImmediate, "test"));

        if (c.cookieLost) cookie->store(0);
        // Straight to the device, as its read thread hands it over: the loopback would hold its lock
        // while the event's exchanges take theirs, the reverse of a write's order.
        device->onRead({0x10, 0xFF, kStatusIndex, 0x00, 0x00, 0x01, 0x00}, false, 0, 7);  // configuration needed
        EXPECT_EQ(log->events(), std::vector<std::string>{}) << "nothing happens on the reading thread";
        runLoop.run_all();
        EXPECT_EQ(log->events(), c.events);
    }
}

}  // namespace
}  // namespace devio::test
