// Who calls a device's immediate report subscribers while synchronous
// exchanges run: always its read thread, in arrival order, never the thread
// that waits for a reply (even when that thread reads the device itself).

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/EventLogs.h"
#include "tests/support/Eventually.h"
#include "tests/support/NestedExchange.h"
#include "tests/support/ProtocolStack.h"

namespace devio::test {
namespace {

const Bytes& kRequest = ChattyModel::kRequest;

class ReportThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack = std::make_unique<ProtocolStack>(model);
        device = stack->device();
        ASSERT_TRUE(device);
        ASSERT_TRUE(device->load_feature_root(false));
        Bytes reply;
        ASSERT_TRUE(device->sendSynchronousCommand(kRequest, reply, 0, {}));  // takes the ping it owed
        ASSERT_TRUE(handler.subscribe(std::static_pointer_cast<IDevice>(device), kDeliveryImmediate, "handler"));
        first = model->answered() + 1;
    }
    void TearDown() override {
        handler.unsubscribe_all();
        device.reset();
        stack.reset();
    }

    // The reports of the exchanges since SetUp, as the handler saw them.
    std::vector<SeenReport> ours() {
        std::vector<SeenReport> result;
        for (const auto& s : handler.seen()) {
            if (s.report.size() > 4 && s.report[4] >= first) result.push_back(s);
        }
        return result;
    }

    std::thread::id caller_thread() const { return caller; }

    const std::thread::id caller = std::this_thread::get_id();
    const std::shared_ptr<ChattyModel> model = std::make_shared<ChattyModel>();
    int first = 0;
    std::unique_ptr<ProtocolStack> stack;
    std::shared_ptr<Device> device;
    ReportLog handler;
};

TEST_F(ReportThreadTest, EveryImmediateDeliveryDuringExchangesIsOnTheReadThreadInArrivalOrder) {
    constexpr int kExchanges = 40;
    for (int i = 0; i < kExchanges; ++i) {
        Bytes reply;
        ASSERT_TRUE(device->sendSynchronousCommand(kRequest, reply, 0, {}));
        ASSERT_GE(reply.size(), 5u);
        EXPECT_EQ(reply[4], first + i) << "exchange " << i << " took another exchange's reply";
    }
    ASSERT_TRUE(eventually([&] { return ours().size() >= 2 * kExchanges; }));
    const auto seen = ours();
    ASSERT_EQ(seen.size(), 2u * kExchanges);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(seen[i].thread, caller) << "raised inside the caller's exchange";
        EXPECT_EQ(seen[i].thread, seen[0].thread) << "raised on more than one thread";
        // Another program's reply, then the exchange's own, for each exchange in turn.
        EXPECT_EQ(seen[i].report[4], first + static_cast<int>(i / 2));
        EXPECT_EQ(seen[i].type, i % 2 == 0 ? IDevice::OtherSoftwareResponse : IDevice::CommandResponse);
    }
}

// A caller that holds its own lock around a getter, and a handler that takes
// the same lock: the handler waits on the read thread, the getter completes.
// (A report that came before the reply is raised before the getter returns,
// so a handler that blocks on it holds the getter up, as it always did.)
TEST_F(ReportThreadTest, AHandlerTakingALockTheCallerHoldsAroundAGetterDoesNotStopTheGetter) {
    model->set_chatty(false);
    std::mutex shared;
    std::atomic<bool> nested{false};
    handler.hook = [&](const SeenReport& seen) {
        if (seen.thread == caller_thread()) {
            nested = true;  // taking the lock here would deadlock this very thread
            return;
        }
        std::lock_guard<std::mutex> guard(shared);
    };
    constexpr int kGetters = 5;
    for (int i = 0; i < kGetters; ++i) {
        std::lock_guard<std::mutex> guard(shared);
        Bytes reply;
        ASSERT_TRUE(device->sendSynchronousCommand(kRequest, reply, 0, {})) << "getter " << i;
        ASSERT_GE(reply.size(), 5u);
        EXPECT_EQ(reply[4], first + i);
    }
    ASSERT_TRUE(eventually([&] { return ours().size() >= kGetters; }));
    EXPECT_FALSE(nested.load()) << "a handler ran inside the caller's getter";
}

// A handler that asks the same device for a reply runs on the read thread,
// where a blocking exchange is refused; the exchange under way is unharmed.
TEST_F(ReportThreadTest, AHandlerThatStartsAnExchangeWithTheSameDeviceIsRefusedOnTheReadThread) {
    expect_nested_exchange_refused(device, kRequest, IDevice::OtherSoftwareResponse,
                                   [&] { return static_cast<std::size_t>(model->answered()); });
}

}  // namespace
}  // namespace devio::test
