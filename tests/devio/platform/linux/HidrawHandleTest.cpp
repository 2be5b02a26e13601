// The hidraw handle's waiting logic over a packet socket pair standing in for
// the node: reports keep their boundaries as on hidraw, and closing the far
// end makes the near end hang up as a node does when its device leaves.
#include "devio/platform/linux/HidrawHandle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <future>

namespace devio {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class HidrawHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sending to a peer that has closed would raise SIGPIPE and end the test process. Ignoring
        // the signal turns it into an EPIPE return instead.
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        // SOCK_SEQPACKET keeps each send as one record, so one read returns one report, as hidraw
        // does. SOCK_NONBLOCK leaves all waiting to the handle's own logic.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        // fds[1] plays the device. fds[0] becomes the handle's node and is owned by the handle
        // from here on.
        device_.reset(fds[1]);
        // These uevent text and version facts are what the handle falls back on when its ioctls
        // fail, as the identity test checks.
        HidrawNodeFacts facts{"HID_ID=0003:00001209:00000001\nHID_NAME=R88 VANTA\n", 0x0127};
        handle_ = std::make_shared<HidrawHandle>(UniqueFd(fds[0]), "/sys/x/hidraw/hidraw0", facts);
    }
    void deviceSends(const Bytes& report) {
        ASSERT_EQ(::send(device_.get(), report.data(), report.size(), 0), static_cast<ssize_t>(report.size()));
    }
    Bytes deviceReceives() {
        Bytes buf(64);
        const ssize_t n = ::recv(device_.get(), buf.data(), buf.size(), 0);
        // A failed recv returns -1, so the buffer is emptied rather than resized from a negative
        // count.
        buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buf;
    }

    UniqueFd device_;
    std::shared_ptr<HidrawHandle> handle_;
};

TEST_F(HidrawHandleTest, ReadsWholeReportsAndTruncatesToTheBuffer) {
    deviceSends({0x11, 0xFF, 0x02, 0x1A, 0x01});
    deviceSends({0x10, 0xFF, 0x00, 0x1A});
    // Two reports are queued. This read takes only the first, even with room for 20 bytes, because
    // the record boundary is kept.
    auto r = handle_->read(20, 5s);
    ASSERT_EQ(r.status, HidIoStatus::Ok);
    EXPECT_EQ(r.data, (Bytes{0x11, 0xFF, 0x02, 0x1A, 0x01}));
    // With a 2-byte buffer, the second report is cut to its first two bytes and the socket drops
    // the rest of that record.
    r = handle_->read(2, 5s);
    ASSERT_EQ(r.status, HidIoStatus::Ok);
    EXPECT_EQ(r.data, (Bytes{0x10, 0xFF}));
}

TEST_F(HidrawHandleTest, ReadTimesOutWhenNothingArrives) {
    const auto r = handle_->read(20, 1ms);
    EXPECT_EQ(r.status, HidIoStatus::Timeout);
    EXPECT_TRUE(r.data.empty());
}

TEST_F(HidrawHandleTest, StopEndsABlockedReadAndStaysUntilReset) {
    // This read on another thread gets no timeout, so only stopRead can end it here.
    auto blocked = std::async(std::launch::async, [&] { return handle_->read(20); });
    handle_->stopRead();
    ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(blocked.get().status, HidIoStatus::Stopped);
    // The stop stays in force: a report that is waiting is not read until resetStop is called.
    deviceSends({0x10, 1});
    EXPECT_EQ(handle_->read(20, 5s).status, HidIoStatus::Stopped);
    handle_->resetStop();
    const auto r = handle_->read(20, 5s);
    EXPECT_EQ(r.status, HidIoStatus::Ok);
    EXPECT_EQ(r.data, (Bytes{0x10, 1}));
    // A reset without a stop and a second stop keep the signal consistent.
    handle_->resetStop();
    handle_->stopRead();
    handle_->stopRead();
    handle_->resetStop();
    // After stop, stop, reset the handle is not stopped, so a read with nothing queued times out
    // instead of returning Stopped.
    EXPECT_EQ(handle_->read(20, 1ms).status, HidIoStatus::Timeout);
}

TEST_F(HidrawHandleTest, CloseEndsABlockedReadAndLaterCalls) {
    auto blocked = std::async(std::launch::async, [&] { return handle_->read(20); });
    handle_->close();
    ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(blocked.get().status, HidIoStatus::Closed);
    EXPECT_FALSE(handle_->isOpen());
    EXPECT_EQ(handle_->read(20, 1ms).status, HidIoStatus::Closed);
    EXPECT_EQ(handle_->write({0x10}, 1ms).status, HidIoStatus::Closed);
    EXPECT_FALSE(handle_->attributes().ok());
    EXPECT_FALSE(handle_->capabilities().ok());
    handle_->close();  // idempotent
}

// The bus closes a handle when its device leaves; a device that answered
// just before must not lose the answer to that close.
TEST_F(HidrawHandleTest, ReportsQueuedAtCloseAreStillReadThenClosed) {
    deviceSends({0x11, 0xFF, 0x02, 0x5A, 0x01});
    deviceSends({0x10, 7});
    handle_->close();
    // Even after close, the reports the node had queued are read first. A 3-byte read gets the
    // first report cut to 3 bytes.
    auto r = handle_->read(3, 1ms);
    ASSERT_EQ(r.status, HidIoStatus::Ok);
    EXPECT_EQ(r.data, (Bytes{0x11, 0xFF, 0x02}));
    r = handle_->read(20, 1ms);
    ASSERT_EQ(r.status, HidIoStatus::Ok);
    EXPECT_EQ(r.data, (Bytes{0x10, 7}));
    EXPECT_EQ(handle_->read(20, 1ms).status, HidIoStatus::Closed);
}

TEST_F(HidrawHandleTest, BlockedReaderGetsTheReportThatCameJustBeforeTheClose) {
    auto blocked = std::async(std::launch::async, [&] { return handle_->read(20); });
    // The send and the close race with the blocked read. Either way, the reader must get the
    // report and not Closed.
    deviceSends({0x10, 7});
    handle_->close();
    ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
    const auto r = blocked.get();
    ASSERT_EQ(r.status, HidIoStatus::Ok);
    EXPECT_EQ(r.data, (Bytes{0x10, 7}));
    EXPECT_EQ(handle_->read(20, 1ms).status, HidIoStatus::Closed);
}

TEST_F(HidrawHandleTest, HangUpIsGoneWithoutSpinning) {
    auto blocked = std::async(std::launch::async, [&] { return handle_->read(20); });
    // Closing the far end makes the handle's socket hang up. The blocked read must end with Gone
    // rather than waking again and again.
    device_.reset();
    ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(blocked.get().status, HidIoStatus::Gone);
    // Gone persists, so later reads return it at once.
    EXPECT_EQ(handle_->read(20).status, HidIoStatus::Gone);
}

TEST_F(HidrawHandleTest, PendingReportsAreReadBeforeTheHangUp) {
    deviceSends({0x10, 7});
    device_.reset();
    const auto r = handle_->read(20, 5s);
    EXPECT_EQ(r.status, HidIoStatus::Ok);
    EXPECT_EQ(handle_->read(20, 5s).status, HidIoStatus::Gone);
}

TEST_F(HidrawHandleTest, WriteSendsTheReportAsGiven) {
    const Bytes report = {0x10, 0xFF, 0x00, 0x1A, 0, 0, 0};
    EXPECT_EQ(handle_->write(report, 5s).status, HidIoStatus::Ok);
    EXPECT_EQ(deviceReceives(), report);
    const auto empty = handle_->write({}, 5s);
    // An empty report is refused as an Error carrying EINVAL rather than being sent.
    EXPECT_EQ(empty.status, HidIoStatus::Error);
    EXPECT_EQ(empty.error, static_cast<HostError>(EINVAL));
}

TEST_F(HidrawHandleTest, WriteTimesOutWhenTheNodeTakesNothing) {
    // Fill the far end's queue so the node is not writable.
    const Bytes report(20, 0x11);
    HidWriteResult r{HidIoStatus::Ok, 0};
    // Writes of 20 bytes with a 1 ms wait repeat until the peer's queue is full and one times out.
    // The cap of 100000 ends the loop if the queue never fills.
    for (int k = 0; k < 100000 && r.status == HidIoStatus::Ok; ++k) r = handle_->write(report, 1ms);
    EXPECT_EQ(r.status, HidIoStatus::Timeout);
    // A close ends a write that waits for room.
    auto blocked = std::async(std::launch::async, [&] { return handle_->write(report, 60s); });
    handle_->close();
    ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(blocked.get().status, HidIoStatus::Closed);
}

// A failed write: a device that left, one transfer the USB host gave up on
// (worth a retry), or something else.
TEST(HidrawWriteFailure, TellsADeviceThatLeftFromOneFailedTransfer) {
    const struct {
        int error;
        bool nodeStillThere;
        HidIoStatus expected;
    } cases[] = {
        {ENODEV, true, HidIoStatus::Gone},          {ESHUTDOWN, true, HidIoStatus::Gone},
        {EIO, false, HidIoStatus::Gone},            {EIO, true, HidIoStatus::TransferFailed},
        {EPIPE, true, HidIoStatus::TransferFailed}, {ETIMEDOUT, true, HidIoStatus::TransferFailed},
        {EPROTO, true, HidIoStatus::TransferFailed}, {EINVAL, true, HidIoStatus::Error},
        {ENOSPC, true, HidIoStatus::Error},
    };
    for (const auto& c : cases) {
        // strerrorname_np gives the errno's symbolic name, so a failing row is labelled by its
        // case.
        SCOPED_TRACE(std::string(::strerrorname_np(c.error)) + (c.nodeStillThere ? ", node there" : ", node gone"));
        // In this table, ENODEV and ESHUTDOWN mean Gone even with the node present. EIO means Gone
        // only when the node has vanished, and a failed transfer otherwise. EPIPE, ETIMEDOUT and
        // EPROTO are failed transfers. EINVAL and ENOSPC are plain errors.
        EXPECT_EQ(HidrawHandle::writeFailure(c.error, c.nodeStillThere), c.expected);
    }
}

TEST_F(HidrawHandleTest, IdentityFallsBackToTheUeventWhenTheNodeCannotSay) {
    // A socket answers no hidraw ioctl; the node's uevent facts step in.
    const auto a = handle_->attributes();
    ASSERT_TRUE(a.ok());
    // Vendor and product come from HID_ID's second and third fields, and the version from the
    // number in the facts.
    EXPECT_EQ(a.value->vendorId, 0x1209);
    EXPECT_EQ(a.value->productId, 0x0001);
    EXPECT_EQ(a.value->version, 0x0127);
    const auto name = handle_->productString();
    ASSERT_TRUE(name.ok());
    EXPECT_EQ(*name.value, u"R88 VANTA");
    const auto caps = handle_->capabilities();
    // Capabilities have no uevent fallback, so they fail at the preparsed-data step with a nonzero
    // error.
    EXPECT_EQ(caps.failedStep, HidCapsStep::PreparsedData);
    EXPECT_NE(caps.error, 0u);
}

}  // namespace
}  // namespace devio
