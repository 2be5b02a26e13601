// Features 0x0020 (configuration cookie) and 0x1D4B (wireless status) on a
// simulated device, through the whole stack.

#include <gtest/gtest.h>

#include <mutex>
#include <tuple>

#include "devio/features/IFeature0020ConfigChange.h"
#include "devio/features/IFeature1D4BWirelessStatus.h"
#include "devio/protocol/FeatureRegistry.h"
#include "tests/support/ProtocolStack.h"

namespace devio::test {
namespace {

// Tests features 0x0020 and 0x1D4B on a ProtocolStack device whose model hook answers only cookie
// reads, always with 0x1234. Reports injected at the host for the device's serial reach the
// subscriber logs. Because delivery may finish after inject() returns, tests wait with
// eventually(), and the logs guard their vectors with a mutex. kCookieIndex and kStatusIndex must
// stay in step with model_'s feature table, since the hook and the injected reports both address
// features by index.
constexpr Byte kCookieIndex = 3;
constexpr Byte kStatusIndex = 4;

// Records the swid and cookie of each cookie-set event.
class CookieLog : public Subscriber<IFeature0020ConfigChange::ConfigReport> {
public:
    ~CookieLog() override { unsubscribe_all(); }
    void onCookieSet(unsigned int swid, unsigned short cookie) override {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.emplace_back(swid, cookie);
    }
    // Returns a copy taken under the lock, so the test can compare it while events may still
    // arrive.
    std::vector<std::pair<unsigned, unsigned short>> seen() {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }

private:
    std::mutex lock_;
    std::vector<std::pair<unsigned, unsigned short>> seen_;
};

class StatusLog : public Subscriber<IFeature1D4BWirelessStatus::Report> {
public:
    ~StatusLog() override { unsubscribe_all(); }
    // Stores the three flags in the order they are passed.
    void onWirelessStatusEvent(bool reconnect, bool configNeeded, bool powerSwitch) override {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.emplace_back(reconnect, configNeeded, powerSwitch);
    }
    std::vector<std::tuple<bool, bool, bool>> seen() {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }

private:
    std::mutex lock_;
    std::vector<std::tuple<bool, bool, bool>> seen_;
};

class ConfigChangeFeatureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Answers only function 0 on the cookie index, with 12 34; every other request, including
        // SetCookie's function 1 write, is left to the model.
        model_->set_hook([](const Bytes& request, sim::DeviceActions& actions) {
            if (request[2] != kCookieIndex || (request[3] >> 4) != 0) return false;
            actions.reply(sim::TavroFrame::reply(request, {0x12, 0x34}));
            return true;
        });
        device_ = stack_.device();
        ASSERT_TRUE(device_);
        cookie_ = device_->feature<IFeature0020ConfigChange>();
        ASSERT_TRUE(cookie_);
        status_ = device_->feature<IFeature1D4BWirelessStatus>();
        ASSERT_TRUE(status_);
    }
    // Pushes a report as if it came from the device with this serial.
    bool inject(Bytes report) { return stack_.host().inject(stack_.serial(), std::move(report)); }

    std::shared_ptr<ScriptedModel> model_ = std::make_shared<ScriptedModel>(
        ScriptedModel::Protocol::Tavro20, kTargetApplicationPid,
        std::vector<sim::FeatureEntry>{{0x0001, 0, 1}, {0x0003, 0, 3}, {0x0020, 0, 0}, {0x1D4B, 0, 0}});
    ProtocolStack stack_{model_};
    std::shared_ptr<Device> device_;
    std::shared_ptr<IFeature0020ConfigChange> cookie_;
    std::shared_ptr<IFeature1D4BWirelessStatus> status_;
};

TEST_F(ConfigChangeFeatureTest, BothAreRegistered) {
    EXPECT_TRUE(FeatureRegistry::registered(0x0020));
    EXPECT_TRUE(FeatureRegistry::registered(0x1D4B));
}

TEST_F(ConfigChangeFeatureTest, CookieIsReadAndWrittenMostSignificantByteFirst) {
    unsigned short value = 0;
    ASSERT_TRUE(cookie_->GetCookie(&value));
    // The hook's 12 34 reads as 0x1234, most significant byte first.
    EXPECT_EQ(value, 0x1234);
    ASSERT_TRUE(cookie_->SetCookie(0xBEEF));
    // Exactly one function 1 write carries BE then EF.
    EXPECT_EQ(stack_.writes([](const Bytes& w) {
        return w[2] == kCookieIndex && (w[3] >> 4) == 1 && w[4] == 0xBE && w[5] == 0xEF;
    }), 1u);
}

TEST_F(ConfigChangeFeatureTest, AnotherProgramWritingTheCookieRaisesAnEvent) {
    auto log = std::make_shared<CookieLog>();
    ASSERT_TRUE(log->subscribe(cookie_, kDeliveryImmediate, "test"));
    // A swid different from the device's own, so the reports count as another program's.
    const Byte foreign = device_->swid() == 1 ? 2 : 1;
    // The read (function 0) raises nothing; the following write (function 1) of 00 2A raises one
    // event with 42.
    ASSERT_TRUE(inject({0x10, 0xFF, kCookieIndex, static_cast<Byte>(0x00 | foreign), 0x00, 0x07, 0x00}));  // a read
    ASSERT_TRUE(inject({0x10, 0xFF, kCookieIndex, static_cast<Byte>(0x10 | foreign), 0x00, 0x2A, 0x00}));  // a write
    ASSERT_TRUE(eventually([&] { return !log->seen().empty(); }));
    // The exact list shows the earlier read left no entry.
    EXPECT_EQ(log->seen(), (std::vector<std::pair<unsigned, unsigned short>>{{foreign, 42}}));
}

TEST_F(ConfigChangeFeatureTest, WirelessStatusNotifications) {
    auto log = std::make_shared<StatusLog>();
    ASSERT_TRUE(log->subscribe(status_, kDeliveryImmediate, "test"));
    const struct {
        Byte function;
        Bytes params;
        std::tuple<bool, bool, bool> expected;
    } cases[] = {
        {0, {0x01, 0x01, 0x00}, {true, true, false}},
        {0, {0x02, 0x01, 0x01}, {false, true, true}},  // only the value 1 counts as true
        {5, {0x00, 0x00, 0x01}, {false, false, true}},  // any function number
    };
    std::vector<std::tuple<bool, bool, bool>> expected;
    for (const auto& c : cases) {
        // Function in the high nibble and swid 0, so each report is a notification.
        Bytes report{0x10, 0xFF, kStatusIndex, static_cast<Byte>(c.function << 4)};
        report.insert(report.end(), c.params.begin(), c.params.end());
        ASSERT_TRUE(inject(report));
        expected.push_back(c.expected);
        // Waiting for each event before the next inject keeps seen in case order.
        ASSERT_TRUE(eventually([&] { return log->seen().size() == expected.size(); }));
    }
    EXPECT_EQ(log->seen(), expected);
}

}  // namespace
}  // namespace devio::test
