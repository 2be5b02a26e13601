// Routing of crafted input reports, delivered on the test's own thread to a
// protocol device over the loopback: which reports complete an exchange,
// and who hears them while the session is inactive.

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "devio/protocol/TavroMessage.h"
#include "sim/TavroFrame.h"
#include "tests/support/EventLines.h"
#include "tests/support/EventLogs.h"
#include "tests/support/LoopbackHardware.h"
#include "tests/support/ScriptedModel.h"

namespace devio::test {
namespace {

// Records what the root feature passes to its subscriber as text lines, so a test can compare the
// whole sequence. Notifications are logged with their function, and foreign replies with their
// function and software id.
class FeatureEventLog : public Subscriber<IFeature::FeatureReport> {
public:
    ~FeatureEventLog() override { unsubscribe_all(); }
    void onFeatureReport(int function, const std::vector<Byte>&) override {
        lines_.add("notification fn=" + std::to_string(function));
    }
    void onUnexpectedResponse(unsigned function, unsigned swid, const std::vector<Byte>&) override {
        lines_.add("foreign fn=" + std::to_string(function) + " swid=" + std::to_string(swid));
    }
    std::vector<std::string> events() const { return lines_.all(); }

private:
    EventLines lines_;
};

// The scripted model answers every request with byte 1 replaced by slot index 2. Read through a
// receiver, that index still stands for the device, so the exchange completes and the caller gets
// byte 1 rewritten to TavroMessage::kDirectIndex. Read directly, the same reply matches no
// request, so the exchange fails and subscribers see it as Unhandled.
TEST(ReportRouterTest, ReceiverSlotIndexStandsForTheDevice) {
    constexpr Byte kSlot = 0x02;
    const struct {
        const char* name;
        bool fromReceiver;
        IDevice::ReportType type;
    } cases[] = {
        {"read through the receiver: the device's reply", true, IDevice::CommandResponse},
        {"read directly: a report of another device", false, IDevice::Unhandled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = std::make_shared<ScriptedModel>();
        model->set_hook([](const Bytes& request, sim::DeviceActions& actions) {
            Bytes answer = sim::TavroFrame::reply(request, {0x04, 0x00, 0x00});
            answer[1] = kSlot;
            actions.reply(answer);
            return true;
        });
        auto hw = std::make_shared<LoopbackHardware>(model, kBusTypeReceiver);
        hw->set_from_receiver(c.fromReceiver);
        auto device = loopback_device(hw, loopback_timing());
        auto reports = std::make_shared<ReportLog>();
        ASSERT_TRUE(reports->subscribe(std::static_pointer_cast<IDevice>(device), kDeliveryImmediate, "test"));

        const Bytes request{0x10, 0xFF, 0x00, 0x1F, 0x00, 0x00, 0x00};
        Bytes reply;
        const bool completed = device->sendSynchronousCommandWithoutRetry(request, reply, {}, true);
        EXPECT_EQ(completed, c.fromReceiver);
        if (completed) {
            EXPECT_EQ(reply[1], TavroMessage::kDirectIndex);
        }
        // In both cases exactly one report reaches the immediate subscriber, because the completed
        // exchange's reply is raised as well, as CommandResponse.
        ASSERT_EQ(reports->seen().size(), 1u);
        EXPECT_EQ(reports->seen().front().type, c.type);
    }
}

TEST(ReportRouterTest, InactiveSessionTellsNoFeature) {
    auto hw = std::make_shared<LoopbackHardware>(std::make_shared<ScriptedModel>(), kBusTypeHost);
    auto device = loopback_device(hw, loopback_timing());
    ASSERT_TRUE(device->load_feature_root(false));
    auto root = device->feature_by_id(0x0000);
    ASSERT_TRUE(root);
    auto features = std::make_shared<FeatureEventLog>();
    ASSERT_TRUE(features->subscribe(root, kDeliveryImmediate, "test"));
    auto reports = std::make_shared<ReportLog>();
    ASSERT_TRUE(reports->subscribe(std::static_pointer_cast<IDevice>(device), kDeliveryImmediate, "test"));
    // Swid 15 is what makes the second report foreign. Its byte 3 of 0x03 carries function 0 and
    // swid 3, while the first report's 0x20 carries function 2 and swid 0.
    ASSERT_EQ(device->swid(), 15);
    const Bytes notification{0x10, 0xFF, 0x00, 0x20, 0x09, 0x00, 0x00};  // root, function 2, swid 0
    const Bytes foreign{0x10, 0xFF, 0x00, 0x03, 0x05, 0x00, 0x00};       // root GetFeature reply to swid 3

    // While the session is inactive, neither delivered report reaches the feature log or the
    // report log.
    device->onActiveChanged(false);
    hw->deliver(notification);
    hw->deliver(foreign);
    EXPECT_TRUE(features->events().empty());
    EXPECT_TRUE(reports->seen().empty());

    device->onActiveChanged(true);
    hw->deliver(notification);
    hw->deliver(foreign);
    // Once the session is active, the root feature hears both reports in delivery order; the
    // report log is not checked here.
    EXPECT_EQ(features->events(), (std::vector<std::string>{"notification fn=2", "foreign fn=0 swid=3"}));
}

}  // namespace
}  // namespace devio::test
