#pragma once
// A report handler that asks its own device for a reply. Immediate report
// handlers run on the thread that reads the device (the receiver's for a
// device behind one, a piece's for a device made of pieces, the Bluetooth
// stack's over GATT); a reply there would need that very thread, so the
// exchange must be refused at once, whatever the way to the device.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "devio/base/Subscriber.h"
#include "devio/base/ThreadError.h"
#include "devio/protocol/Device.h"
#include "sim/TavroFrame.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScriptedModel.h"

namespace devio::test {

// A Tavro 2.0 device that answers every request at kRequest's index with its
// own reply, marked with its count, and while chatty with another program's
// reply first: a report that arrives while the request still waits. That
// other reply may be long, so that it comes through another node than the
// short request's own reply when the host shows one node per report length.
class ChattyModel : public ScriptedModel {
public:
    // An index the table does not use.
    static inline const Bytes kRequest{0x10, 0xFF, 0x07, 0x1A, 0x01, 0x02, 0x03};

    explicit ChattyModel(bool longOtherReply = false) {
        set_hook([this, longOtherReply](const Bytes& request, sim::DeviceActions& actions) {
            if (request.size() < 3 || request[2] != kRequest[2]) return false;
            const auto n = static_cast<Byte>(++answered_);
            if (chatty_) {
                actions.reply(longOtherReply ? sim::TavroFrame::frame(sim::TavroFrame::kLongId, 0xFF, 0x00, 0x13, {n})
                                             : Bytes{0x10, 0xFF, 0x00, 0x13, n, 0x03, 0x00});
            }
            actions.reply(sim::TavroFrame::reply(request, {n}));
            return true;
        });
    }

    // Requests at kRequest's index that reached the device.
    int answered() const { return answered_.load(); }
    void set_chatty(bool chatty) { chatty_ = chatty; }

private:
    std::atomic<int> answered_{0};
    std::atomic<bool> chatty_{true};
};

// At the first report of one type, one attempt at an exchange with the same
// device (no retries: a regression costs one time-out, not ten), its outcome
// kept for the test's thread.
class NestedExchange : public Subscriber<IDevice::Report> {
public:
    NestedExchange(const std::shared_ptr<Device>& device, IDevice::ReportType at, Bytes request)
        : device_(device), at_(at), request_(std::move(request)) {}
    ~NestedExchange() override { unsubscribe_all(); }

    void onReport(const std::vector<Byte>&, unsigned, unsigned, IDevice::ReportType type) override {
        if (type != at_ || ran_.load()) return;
        const auto device = device_.lock();
        if (!device) return;
        Bytes scratch;
        ok_ = device->sendSynchronousCommandWithoutRetry(request_, scratch, {}, false);
        error_ = thread_error().err;
        thread_ = std::this_thread::get_id();
        ran_.store(true);
    }

    // Until the handler has made its exchange; false when it never did.
    bool wait() { return eventually([this] { return ran_.load(); }); }
    // Valid once wait() holds.
    bool ok() const { return ok_; }
    ErrorCode error() const { return error_; }
    std::thread::id thread() const { return thread_; }

private:
    const std::weak_ptr<Device> device_;
    const IDevice::ReportType at_;
    const Bytes request_;
    std::atomic<bool> ran_{false};
    bool ok_ = true;
    ErrorCode error_ = NoError;
    std::thread::id thread_;
};

// One exchange (one attempt) from the calling thread while an immediate
// handler asks the same device for a reply at the first report of type at:
// the handler's exchange is refused on the read thread and sends nothing; the
// exchange under way gets its own reply, without a time-out, and so does the
// next one. sent() counts the requests that reached the device.
inline void expect_nested_exchange_refused(const std::shared_ptr<Device>& device, const Bytes& request,
                                           IDevice::ReportType at, const std::function<std::size_t()>& sent) {
    Bytes reply;
    ASSERT_TRUE(device->sendSynchronousCommand(request, reply, 0, {})) << "before: " << thread_error().err;
    const auto same_exchange = [&request](const Bytes& r) {
        return r.size() >= 4 && r[2] == request[2] && (r[3] & 0xF0) == (request[3] & 0xF0);
    };
    NestedExchange nested(device, at, request);
    ASSERT_TRUE(nested.subscribe(std::static_pointer_cast<IDevice>(device), kDeliveryImmediate, "nested"));
    const std::size_t before = sent();

    reply.clear();
    EXPECT_TRUE(device->sendSynchronousCommandWithoutRetry(request, reply, {}, false))
        << "the exchange under way failed: " << thread_error().err;
    EXPECT_TRUE(same_exchange(reply));
    ASSERT_TRUE(nested.wait());
    EXPECT_NE(nested.thread(), std::this_thread::get_id());
    EXPECT_FALSE(nested.ok());
    EXPECT_EQ(nested.error(), CannotPerformBlockingWriteOnReadThread);
    EXPECT_EQ(sent(), before + 1) << "the handler's request went out";

    reply.clear();
    EXPECT_TRUE(device->sendSynchronousCommand(request, reply, 0, {})) << "after: " << thread_error().err;
    EXPECT_TRUE(same_exchange(reply));
    EXPECT_EQ(sent(), before + 2);
}

}  // namespace devio::test
