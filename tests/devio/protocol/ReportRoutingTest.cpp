// Classification and routing of input reports that reach a protocol device
// through the whole stack (reports injected by the simulated device).

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "devio/base/Subscriber.h"
#include "tests/support/EventLogs.h"
#include "tests/support/ProtocolStack.h"

namespace devio::test {
namespace {

// Feature events may be raised on a thread other than the test's, which polls events(), so every
// access holds lock_. params.at(0) throws if a report carries no parameters.
class FeatureEventLog : public Subscriber<IFeature::FeatureReport> {
public:
    ~FeatureEventLog() override { unsubscribe_all(); }
    void onFeatureReport(int function, const std::vector<Byte>& params) override {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back("notification fn=" + std::to_string(function) + " p0=" + std::to_string(params.at(0)));
    }
    void onUnexpectedResponse(unsigned function, unsigned swid, const std::vector<Byte>& params) override {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back("foreign fn=" + std::to_string(function) + " swid=" + std::to_string(swid) +
                          " p0=" + std::to_string(params.at(0)));
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> events_;
};

// Each case gives the report to inject, the type the report log must assign it, and the exact line
// the root feature must log, or null when the feature must stay silent.
struct Case {
    const char* name;
    Bytes report;
    IDevice::ReportType type;
    const char* featureEvent;  // what the root feature hears, if anything
};

class ReportRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = stack_.device();
        ASSERT_TRUE(device_);
        EXPECT_TRUE(device_->connected());  // opens the device and starts its reads
        ASSERT_TRUE(reports_->subscribe(std::static_pointer_cast<IDevice>(device_), kDeliveryImmediate, "test"));
    }

    // Injects c.report through the simulated host's first device and waits until that exact report
    // appears among the entries logged after the call, then checks its type. Given a feature log,
    // it requires exactly one new event equal to c.featureEvent, or no new event when that is
    // null.
    void check(const Case& c, const std::shared_ptr<FeatureEventLog>& features = nullptr) {
        SCOPED_TRACE(c.name);
        const std::size_t before = reports_->seen().size();
        const std::size_t eventsBefore = features ? features->events().size() : 0;
        ASSERT_TRUE(stack_.host().inject(stack_.host().devices().front().serial, c.report));
        // Replies of earlier exchanges may still be on their way to the log:
        // look for the injected report itself.
        const auto injected = [&]() -> std::optional<SeenReport> {
            const auto seen = reports_->seen();
            for (std::size_t i = before; i < seen.size(); ++i) {
                if (seen[i].report == c.report) return seen[i];
            }
            return std::nullopt;
        };
        // eventually repeats the lookup until the report is logged or it gives up, so a late
        // delivery does not fail the check.
        ASSERT_TRUE(eventually([&] { return injected().has_value(); }));
        EXPECT_EQ(injected()->type, c.type);
        if (!features) return;
        const auto events = features->events();
        if (c.featureEvent == nullptr) {
            EXPECT_EQ(events.size(), eventsBefore);
        } else {
            ASSERT_EQ(events.size(), eventsBefore + 1);
            EXPECT_EQ(events.back(), c.featureEvent);
        }
    }

    // Members are destroyed in reverse order, so reports_ and device_ let go before stack_ is torn
    // down.
    ProtocolStack stack_{nullptr};
    std::shared_ptr<Device> device_;
    std::shared_ptr<ReportLog> reports_ = std::make_shared<ReportLog>();
};

// Before the feature table is loaded, a 2.0 report at a nonzero feature index cannot be routed and
// stays Unhandled. A root reply at index 0 and a 1.0 register reply are still recognised as
// another program's.
TEST_F(ReportRoutingTest, BeforeDiscovery) {
    const Case cases[] = {
        {"six bytes", {0x10, 0xFF, 0x00, 0x1A, 0x01, 0x02}, IDevice::Unhandled, nullptr},
        {"1.0 notification", {0x10, 0x01, 0x41, 0x04, 0x01, 0x02, 0x03}, IDevice::Notification, nullptr},
        {"another device index", {0x10, 0x03, 0x00, 0x1A, 0x01, 0x02, 0x03}, IDevice::Unhandled, nullptr},
        {"2.0 report, feature table unknown", {0x10, 0xFF, 0x05, 0x1A, 0x01, 0x02, 0x03}, IDevice::Unhandled, nullptr},
        {"unexpected root reply", {0x10, 0xFF, 0x00, 0x1A, 0x04, 0x00, 0x07}, IDevice::OtherSoftwareResponse, nullptr},
        {"unexpected 1.0 register reply", {0x10, 0xFF, 0x81, 0x02, 0x00, 0x00, 0x00}, IDevice::OtherSoftwareResponse,
         nullptr},
    };
    for (const auto& c : cases) check(c);
}

TEST_F(ReportRoutingTest, AfterDiscovery) {
    ASSERT_TRUE(device_->load_feature_root(false));
    auto root = device_->feature_by_id(0x0000);
    ASSERT_TRUE(root);
    auto features = std::make_shared<FeatureEventLog>();
    ASSERT_TRUE(features->subscribe(root, kDeliveryImmediate, "test"));
    // Picks a swid the device does not use, 3 or else 4, so that the replies built from it are
    // foreign.
    const int other = device_->swid() == 3 ? 4 : 3;
    const Case cases[] = {
        {"notification of a known feature", {0x10, 0xFF, 0x00, 0x20, 0x09, 0x00, 0x00}, IDevice::Notification,
         "notification fn=2 p0=9"},
        {"protocol check of another program", {0x10, 0xFF, 0x00, static_cast<Byte>(0x10 | other), 0x04, 0x00, 0x00},
         IDevice::OtherSoftwareResponse, nullptr},
        {"reply to another program", {0x10, 0xFF, 0x00, static_cast<Byte>(other), 0x05, 0x00, 0x00},
         IDevice::OtherSoftwareResponse, other == 3 ? "foreign fn=0 swid=3 p0=5" : "foreign fn=0 swid=4 p0=5"},
        {"reply from an unknown index", {0x10, 0xFF, 0x09, static_cast<Byte>(other), 0x05, 0x00, 0x00},
         IDevice::OtherSoftwareResponse, nullptr},
        {"1.0 notification", {0x10, 0xFF, 0x4B, 0x00, 0x00, 0x00, 0x00}, IDevice::Notification, nullptr},
    };
    for (const auto& c : cases) check(c, features);
}

// Deactivating the session stops reports from reaching subscribers but does not stop the exchange.
// The command completes while the log stays empty, and after reactivation the same command's reply
// is logged as CommandResponse.
TEST_F(ReportRoutingTest, InactiveSessionCompletesRequestsButRaisesNothing) {
    device_->onActiveChanged(false);
    // Byte 3 carries the device's own swid with function 0, so the reply answers this request
    // rather than counting as foreign.
    const Bytes request{0x10, 0xFF, 0x00, static_cast<Byte>(device_->swid()), 0x00, 0x03, 0x00};
    Bytes reply;
    ASSERT_TRUE(device_->sendSynchronousCommand(request, reply, 0, {}));
    EXPECT_EQ(reply[4], 0x02) << "index of 0x0003 on the simulated mouse";
    EXPECT_TRUE(reports_->seen().empty());
    device_->onActiveChanged(true);
    ASSERT_TRUE(device_->sendSynchronousCommand(request, reply, 0, {}));
    ASSERT_TRUE(eventually([&] { return !reports_->seen().empty(); }));
    EXPECT_EQ(reports_->seen().front().type, IDevice::CommandResponse);
}

}  // namespace
}  // namespace devio::test
