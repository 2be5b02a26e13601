// Two processes exchanging with devices of one product id share the
// exchange mutex: the second exchange waits until the first one has ended.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "devio/platform/ChildProcess.h"
#include "devio/platform/ScopedEnvironment.h"
#include "devio/platform/ScratchFolder.h"
#include "tests/devio/protocol/ProtocolStack.h"

namespace devio::test {
namespace {

const Bytes kRequest{0x10, 0xFF, 0x00, 0x0A, 0x00, 0x03, 0x00};

// The child: once told, exchanges with its own device of the same product id.
int child_exchange(const Pipe& go, const Pipe& progress) {
    char c = 0;
    if (!go.receive(c)) return 2;
    auto model = std::make_shared<ScriptedModel>();
    model->set_hook([&progress](const Bytes&, sim::DeviceActions&) {
        progress.send('w');  // our request reached the device
        return false;
    });
    DeviceTiming timing = fast_timing();
    timing.exchange_timeout = kWaitLimit;
    ProtocolStack stack(model, timing);
    auto device = stack.device();
    if (!device || device->exchange_mutex_name() != "devio_0x1") return 3;
    progress.send('s');
    Bytes reply;
    const bool ok = device->sendSynchronousCommandWithoutRetry(kRequest, reply, {}, true);
    progress.send(ok ? 'd' : 'f');
    return ok ? 0 : 1;
}

TEST(CrossProcessExchangeTest, SecondProcessWaitsForTheFirstExchange) {
    ScratchFolder scratch;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", scratch.path().c_str());
    Pipe go;
    Pipe progress;
    ChildProcess child([&] { return child_exchange(go, progress); });  // before any thread of ours exists

    auto model = std::make_shared<ScriptedModel>();
    model->set_hook([](const Bytes&, sim::DeviceActions&) { return true; });  // we answer by hand
    DeviceTiming timing = fast_timing();
    timing.exchange_timeout = kWaitLimit;
    ProtocolStack stack(model, timing);
    auto device = stack.device();
    ASSERT_TRUE(device);

    std::atomic<bool> ours{false};
    std::thread requester([&] {
        Bytes reply;
        ours.store(device->sendSynchronousCommandWithoutRetry(kRequest, reply, {}, true));
    });
    ASSERT_TRUE(eventually([&] { return stack.writes() == 1; }));  // our exchange is waiting for its reply

    go.send('g');
    char c = 0;
    ASSERT_TRUE(progress.receive(c));
    ASSERT_EQ(c, 's');
    ASSERT_TRUE(eventually([&] { return progress.hasData() || blockedOnFileLock(child.pid()); }));
    EXPECT_FALSE(progress.hasData()) << "the child wrote while our exchange was in progress";

    ASSERT_TRUE(stack.host().inject(stack.serial(), sim::TavroFrame::reply(kRequest, {0x02, 0x00, 0x03})));
    requester.join();
    EXPECT_TRUE(ours.load());

    ASSERT_TRUE(progress.receive(c));
    EXPECT_EQ(c, 'w');
    ASSERT_TRUE(progress.receive(c));
    EXPECT_EQ(c, 'd');
    EXPECT_EQ(child.wait(), 0);
}

}  // namespace
}  // namespace devio::test
