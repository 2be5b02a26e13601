// Two processes exchanging with one device share its exchange mutex: the
// second process's exchange sends nothing while the first one is under way,
// gives up after its bounded wait as an unanswered exchange would, and goes
// through once the first one has ended.
// The second process is this test program started again (a fresh process,
// so no thread of ours is carried across a fork).

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/ForkedChild.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ProtocolStack.h"

extern char** environ;

namespace devio::test {
namespace {

constexpr const char* kChildVariable = "DEVIO_TEST_EXCHANGE_CHILD";

// Both processes model one device, so their hosts share its lock scope.
sim::Scenario shared_device() {
    sim::Scenario scenario;
    scenario.lockScope = "one-device";
    return scenario;
}
const Bytes kRequest{0x10, 0xFF, 0x00, 0x0A, 0x00, 0x03, 0x00};

void send_byte(int fd, char c) { [[maybe_unused]] auto ignored = ::write(fd, &c, 1); }

bool receive_byte(int fd, char& c) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(kWaitLimit).count())) != 1) return false;
    return ::read(fd, &c, 1) == 1;
}

// The second process: each time it is told, exchanges with its own model of the device.
TEST(CrossProcessExchangeTest, ChildSide) {
    const char* fds = std::getenv(kChildVariable);
    if (fds == nullptr) GTEST_SKIP() << "only run as the helper process";
    int go = -1;
    int progress = -1;
    ASSERT_EQ(std::sscanf(fds, "%d,%d", &go, &progress), 2);
    char c = 0;
    ASSERT_TRUE(receive_byte(go, c));
    auto model = std::make_shared<ScriptedModel>();
    model->set_hook([progress](const Bytes&, sim::DeviceActions&) {
        send_byte(progress, 'w');  // our request reached the device
        return false;
    });
    DeviceTiming timing = fast_timing();
    timing.exchange_timeout = kWaitLimit;
    timing.exchange_lock_wait = std::chrono::milliseconds(100);
    ProtocolStack stack(model, timing, kBusTypeHost, shared_device());
    auto device = stack.device();
    ASSERT_TRUE(device);
    ASSERT_EQ(device->exchange_mutex_name(), "one-device devio_0x1");
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            ASSERT_TRUE(receive_byte(go, c));
        }
        send_byte(progress, 's');
        Bytes reply;
        const bool ok = device->sendSynchronousCommandWithoutRetry(kRequest, reply, {}, true);
        send_byte(progress, ok ? 'd' : thread_error().err == NoResponse ? 'f' : 'x');
    }
}

TEST(CrossProcessExchangeTest, SecondProcessSendsNothingDuringTheFirstExchange) {
    if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP();
    TempFolder scratch;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", scratch.path().c_str());
    int go[2];
    int progress[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(progress), 0);
    const std::string fds = std::to_string(go[0]) + "," + std::to_string(progress[1]);
    std::string filter = "--gtest_filter=CrossProcessExchangeTest.ChildSide";
    std::string program = "/proc/self/exe";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t child = -1;
    {
        ScopedEnvironment child_role(kChildVariable, fds.c_str());
        ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
    }

    auto model = std::make_shared<ScriptedModel>();
    model->set_hook([](const Bytes&, sim::DeviceActions&) { return true; });  // we answer by hand
    DeviceTiming timing = fast_timing();
    timing.exchange_timeout = kWaitLimit;
    ProtocolStack stack(model, timing, kBusTypeHost, shared_device());
    auto device = stack.device();
    ASSERT_TRUE(device);

    std::atomic<bool> ours{false};
    std::thread requester([&] {
        Bytes reply;
        ours.store(device->sendSynchronousCommandWithoutRetry(kRequest, reply, {}, true));
    });
    const bool waiting = eventually([&] { return stack.writes() == 1; });  // our exchange waits for its reply

    send_byte(go[1], 'g');
    char c = 0;
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(receive_byte(progress[0], c));
    EXPECT_EQ(c, 's');
    EXPECT_TRUE(receive_byte(progress[0], c));
    EXPECT_EQ(c, 'f') << "'w': the other process wrote while our exchange was in progress";

    EXPECT_TRUE(stack.host().inject(stack.serial(), sim::TavroFrame::reply(kRequest, {0x02, 0x00, 0x03})));
    requester.join();
    EXPECT_TRUE(ours.load());

    send_byte(go[1], 'g');
    for (const char expected : {'s', 'w', 'd'}) {
        EXPECT_TRUE(receive_byte(progress[0], c));
        EXPECT_EQ(c, expected) << "once ours has ended, the other exchange goes through";
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == 0 && !eventually([&] { return ::waitpid(child, &status, WNOHANG) != 0; })) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {go[0], go[1], progress[0], progress[1]}) ::close(fd);
}

}  // namespace
}  // namespace devio::test
