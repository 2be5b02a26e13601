// Connection handling and configuration ownership of the protocol device on
// the simulated R88 mouse: the cookie in feature 0x0020, pending changes,
// deactivation of an inactive session, and deferred reconnection.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "devio/features/IFeature0020ConfigChange.h"
#include "devio/protocol/Feature.h"
#include "tests/support/ManualRunLoopQueue.h"
#include "tests/support/SimulatedMouse.h"

namespace devio::test {
namespace {

// Feature id of the feature the tests configure. PendingFeature reuses the same feature's index.
constexpr int kLedFeature = 0x8070;

// Logs Connect and ConfigChange events under a mutex, because they can be raised off the test
// thread. The recorded thread ids let tests check where each event came from.
class LifecycleLog : public Subscriber<IDevice::Connect>, public Subscriber<IDevice::ConfigChange> {
public:
    // Each base is named explicitly because both bases declare unsubscribe_all.
    ~LifecycleLog() override {
        Subscriber<IDevice::Connect>::unsubscribe_all();
        Subscriber<IDevice::ConfigChange>::unsubscribe_all();
    }
    // The configuredByUs flag of each Connect is kept in arrival order, so tests compare the whole
    // sequence.
    void onConnect(std::shared_ptr<IDevice>, bool configuredByUs) override {
        std::lock_guard<std::mutex> guard(lock_);
        connects_.push_back(configuredByUs);
        threads_.push_back(std::this_thread::get_id());
    }
    void onConfigChange() override {
        std::lock_guard<std::mutex> guard(lock_);
        ++config_changes_;
        threads_.push_back(std::this_thread::get_id());
    }
    // The thread of every event so far.
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> guard(lock_);
        return threads_;
    }
    // The accessors return copies taken under the lock, so callers never read while an event
    // appends.
    std::vector<bool> connects() {
        std::lock_guard<std::mutex> guard(lock_);
        return connects_;
    }
    int config_changes() {
        std::lock_guard<std::mutex> guard(lock_);
        return config_changes_;
    }

private:
    std::mutex lock_;
    std::vector<bool> connects_;
    int config_changes_ = 0;
    std::vector<std::thread::id> threads_;
};

// A feature with a change queued while the device was away.
class PendingFeature : public Feature {
public:
    // Built with the LED feature's index, so its replayed command can be found among the writes by
    // that index.
    PendingFeature(Byte index, std::weak_ptr<IDevice> device, bool fails)
        : Feature(kLedFeature, index, std::move(device)), fails_(fails) {}
    // The function-4 command is sent first, and a send failure returns false at once. With fails_
    // set, the command has still gone out before the thread error is set and false is returned, so
    // both cases leave a replay write to find.
    bool write_pending_changes(bool) override {
        std::vector<Byte> reply;
        if (!sendFeatureCommand(4, {0x00, 0x01}, reply, false)) return false;
        if (fails_) set_thread_error(Failure);
        return !fails_;
    }

private:
    const bool fails_;
};

// With a zero retry delay, confirm_configuration announces the connection straight away. The
// deferral tests set a longer delay to see the other path.
DeviceTiming lifecycle_timing() {
    DeviceTiming timing = fast_timing();
    timing.connect_retry_delay = std::chrono::milliseconds(0);
    return timing;
}

class LifecycleTest : public ::testing::Test {
protected:
    // Each subscription uses immediate delivery, so events reach the log on the thread that raises
    // them. led_ is cast to Feature so tests can call set_configured and featureIndex on it.
    void start(DeviceTiming timing = lifecycle_timing()) {
        stack_ = mouse_.start("", timing);
        device_ = stack_->device();
        ASSERT_TRUE(device_);
        ASSERT_TRUE(log_->Subscriber<IDevice::Connect>::subscribe(std::static_pointer_cast<IDevice>(device_),
                                                                  kDeliveryImmediate, "test"));
        ASSERT_TRUE(log_->Subscriber<IDevice::ConfigChange>::subscribe(std::static_pointer_cast<IDevice>(device_),
                                                                       kDeliveryImmediate, "test"));
        cookie_ = device_->feature<IFeature0020ConfigChange>();
        ASSERT_TRUE(cookie_);
        led_ = std::dynamic_pointer_cast<Feature>(device_->feature_by_id(kLedFeature));
        ASSERT_TRUE(led_);
    }
    // Configuring the LED feature must configure the device and give it a nonzero cookie. Reading
    // the cookie back through feature 0x0020 shows it reached the device.
    void configure() {
        ASSERT_TRUE(led_->set_configured());
        ASSERT_TRUE(device_->is_configured());
        ASSERT_NE(device_->cookie(), 0);
        unsigned short held = 0;
        ASSERT_TRUE(cookie_->GetCookie(&held));
        ASSERT_EQ(held, device_->cookie()) << "our cookie is in the device";
    }
    // Writes to feature 0x0020 function 1 with these parameters.
    std::size_t cookie_writes(std::uint16_t value) {
        const Byte index = std::dynamic_pointer_cast<IFeature>(cookie_)->featureIndex();
        return stack_->writes([=](const Bytes& w) {
            return w[2] == index && (w[3] >> 4) == 1 && w[4] == (value >> 8) && w[5] == (value & 0xFF);
        });
    }
    // Scans from the newest write back and returns its index, or -1 if none matches. Indexes from
    // two calls show which write came later.
    std::ptrdiff_t last_write(const std::function<bool(const Bytes&)>& match) {
        const auto written = stack_->written();
        // The condition i-- > 0 tests before decrementing, so an empty list ends the loop without
        // wrapping the unsigned index.
        for (std::size_t i = written.size(); i-- > 0;) {
            if (match(written[i])) return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    }

    // The device's timers are handled on the run loop, which this thread runs.
    ManualRunLoopQueue run_loop_;
    SimulatedMouse mouse_;
    std::unique_ptr<ProtocolStack> stack_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<IFeature0020ConfigChange> cookie_;
    std::shared_ptr<Feature> led_;
    std::shared_ptr<LifecycleLog> log_ = std::make_shared<LifecycleLog>();
};

TEST_F(LifecycleTest, ConnectionChecksTheCookie) {
    struct Case {
        const char* name;
        std::optional<std::uint16_t> written;  // by another program while we were away
        bool configuredByUs;
        std::uint16_t remembered;  // foreign cookie remembered afterwards
    } cases[] = {
        {"cookie kept", std::nullopt, true, 0},
        {"foreign cookie", 0x4242, false, 0x4242},
        {"cookie cleared", 0x0000, false, 0},
    };
    // Each case builds a fresh mouse, log and stack, so no cookie or event carries over from the
    // previous case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mouse_ = SimulatedMouse{};
        log_ = std::make_shared<LifecycleLog>();
        start();
        configure();
        EXPECT_EQ(log_->config_changes(), 1) << "configuring raises a change";
        // Writing the cookie here stands for another program changing it while we were away. A
        // cleared cookie (0) also counts as not ours.
        if (c.written) {
            ASSERT_TRUE(cookie_->SetCookie(*c.written));
        }

        // With our cookie in place, Connect reports true and nothing changes. With any other
        // value, the device and the LED feature both drop their configuration, a second
        // ConfigChange is raised, and the foreign value is kept in old_cookie.
        device_->confirm_configuration();
        EXPECT_EQ(log_->connects(), std::vector<bool>{c.configuredByUs});
        EXPECT_EQ(device_->is_configured(), c.configuredByUs);
        EXPECT_EQ(led_->is_configured(), c.configuredByUs);
        EXPECT_EQ(log_->config_changes(), c.configuredByUs ? 1 : 2);
        EXPECT_EQ(device_->old_cookie(), c.remembered);
        // The test's own references are dropped before the stack, so the next case starts from a
        // new one.
        device_.reset();
        stack_.reset();
    }
}

TEST_F(LifecycleTest, NextCookieDiffersFromTheForeignOne) {
    start();
    configure();
    // The cookie the generator will draw next, written by another program.
    std::srand(1234);
    const int drawn = device_->random(1, 0xFFFE);
    const auto foreign = static_cast<std::uint16_t>(drawn);
    ASSERT_TRUE(cookie_->SetCookie(foreign));
    device_->confirm_configuration();
    ASSERT_EQ(log_->connects(), std::vector<bool>{false});
    ASSERT_EQ(device_->old_cookie(), foreign);

    // With the draw repeated, the expected cookie is foreign + 1. A draw equal to the remembered
    // foreign cookie is not used as is.
    std::srand(1234);
    ASSERT_TRUE(led_->set_configured());
    EXPECT_NE(device_->cookie(), foreign);
    EXPECT_EQ(device_->cookie(), foreign + 1);
    // Our new cookie follows a write of 0, which cleared the foreign cookie.
    EXPECT_EQ(cookie_writes(0), 1u) << "the foreign cookie was cleared first";
}

TEST_F(LifecycleTest, PendingChangeIsWrittenBeforeTheCookie) {
    struct Case {
        const char* name;
        bool fails;
        bool configuredByUs;
    } cases[] = {
        {"written", false, true},
        {"write fails: configuration lost", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mouse_ = SimulatedMouse{};
        log_ = std::make_shared<LifecycleLog>();
        start();
        configure();
        // The pending feature shares led_'s index, so its replay write is matched by that index
        // and function 4.
        auto pending = std::make_shared<PendingFeature>(led_->featureIndex(), device_, c.fails);
        ASSERT_TRUE(pending->set_pending());
        ASSERT_TRUE(device_->has_pending());

        // Confirming replays the queued change and clears the device's pending state. This holds
        // in both cases, even when the replay is refused.
        device_->confirm_configuration();
        EXPECT_FALSE(device_->has_pending());
        EXPECT_FALSE(pending->is_pending()) << "a refused replay leaves the feature free to queue again";
        EXPECT_EQ(log_->connects(), std::vector<bool>{c.configuredByUs});
        const Byte led = led_->featureIndex();
        const std::uint16_t ours = device_->cookie();
        const auto replay = last_write([=](const Bytes& w) { return w[2] == led && (w[3] >> 4) == 4; });
        const auto cookie = last_write([&](const Bytes& w) {
            return w[2] == std::dynamic_pointer_cast<IFeature>(cookie_)->featureIndex() && (w[3] >> 4) == 1 &&
                   w[4] == (ours >> 8) && w[5] == (ours & 0xFF);
        });
        ASSERT_GE(replay, 0);
        EXPECT_LT(replay, cookie) << "the change is replayed, then the cookie is written";
        // Both cases expect our cookie to be written twice and the replay to come before the
        // second write.
        EXPECT_EQ(cookie_writes(ours), 2u) << "at configuration and after the replay";
        device_.reset();
        stack_.reset();
    }
}

TEST_F(LifecycleTest, InactiveSessionDeactivatesAConfiguredDevice) {
    struct Case {
        const char* name;
        bool configured;
        bool reconnect;  // a connection while inactive rather than the change itself
    } cases[] = {
        {"going inactive", true, false},
        {"connection while inactive", true, true},
        {"unconfigured device is left alone", false, true},
    };
    // In every case, nothing is announced while the session is inactive. Only a configured device
    // has its configuration dropped and its cookie cleared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mouse_ = SimulatedMouse{};
        log_ = std::make_shared<LifecycleLog>();
        start();
        if (c.configured) configure();
        if (c.configured && !c.reconnect) configure();
        // For a configured device, going inactive leads to deconfiguration and a cookie write of
        // 0. Both show up only while the run loop is pumped.
        device_->onActiveChanged(false);
        if (c.reconnect) {
            if (c.configured) configure();
            device_->confirm_configuration();
        }
        if (c.configured) {
            // run_until pumps the run loop on this thread until the condition holds, so every
            // logged event must carry this thread's id.
            EXPECT_TRUE(run_loop_.run_until([&] { return !device_->is_configured(); }));
            EXPECT_TRUE(run_loop_.run_until([&] { return cookie_writes(0) >= 1; })) << "our cookie was cleared";
            EXPECT_FALSE(led_->is_configured());
            for (const auto& thread : log_->threads()) {
                EXPECT_EQ(thread, std::this_thread::get_id()) << "an event raised off the run loop";
            }
        } else {
            // An unconfigured device has no cookie of ours, so no clearing write is sent.
            EXPECT_EQ(cookie_writes(0), 0u);
        }
        EXPECT_TRUE(log_->connects().empty()) << "nothing is announced while inactive";
        device_.reset();
        stack_.reset();
    }
}

TEST_F(LifecycleTest, ReconnectSoonAfterAReportIsDeferred) {
    DeviceTiming timing = lifecycle_timing();
    timing.connect_retry_delay = std::chrono::minutes(10);
    // A ten-minute retry delay keeps the deferred retry from running before this half ends.
    start(timing);
    ASSERT_TRUE(device_->connected());
    ASSERT_TRUE(cookie_->GetCookie(nullptr));  // a report arrives now
    // Because a report has just arrived, the connection is not announced. A retry is scheduled
    // instead.
    device_->confirm_configuration();
    EXPECT_TRUE(log_->connects().empty());
    EXPECT_TRUE(device_->connect_retry_pending());
    device_.reset();
    stack_.reset();

    // The same steps with a 20 ms delay: the retry runs, and Connect is announced once the run
    // loop is pumped.
    timing.connect_retry_delay = std::chrono::milliseconds(20);
    mouse_ = SimulatedMouse{};
    log_ = std::make_shared<LifecycleLog>();
    start(timing);
    ASSERT_TRUE(cookie_->GetCookie(nullptr));
    device_->confirm_configuration();
    EXPECT_TRUE(run_loop_.run_until([&] { return log_->connects().size() == 1; }));
    EXPECT_FALSE(device_->connect_retry_pending());
    EXPECT_EQ(log_->threads(), std::vector<std::thread::id>{std::this_thread::get_id()})
        << "the deferred connection is announced on the run loop, not on the timer's thread";
}

// Each retry that finds a fresh report defers again, from the run loop; the
// connection is announced once the reports stop.
TEST_F(LifecycleTest, ReconnectDeferredSeveralTimesInARowStillComes) {
    DeviceTiming timing = lifecycle_timing();
    timing.connect_retry_delay = std::chrono::milliseconds(30);
    start(timing);
    ASSERT_TRUE(cookie_->GetCookie(nullptr));
    device_->confirm_configuration();
    // Five retry delays of 30 ms, 150 ms in all. A fresh report comes each pass, so every retry in
    // this window is deferred again.
    const auto pumpUntil = std::chrono::steady_clock::now() + 5 * timing.connect_retry_delay;
    while (std::chrono::steady_clock::now() < pumpUntil) {
        ASSERT_TRUE(cookie_->GetCookie(nullptr));
        run_loop_.run_all();
    }
    // Once the reports stop, the next retry announces exactly one connection and leaves no retry
    // pending.
    EXPECT_TRUE(run_loop_.run_until([&] { return log_->connects().size() == 1; }));
    EXPECT_FALSE(device_->connect_retry_pending());
}

TEST_F(LifecycleTest, ShutdownClearsTheCookieAndRefusesNewConfiguration) {
    start();
    configure();
    // Shutdown drops the configuration and writes our cookie back to 0 once.
    EXPECT_TRUE(device_->shutdown());
    EXPECT_FALSE(device_->is_configured());
    EXPECT_EQ(cookie_writes(0), 1u);
    // A second feature's set_configured still returns true after shutdown, but the device stays
    // unconfigured and sends nothing.
    auto other = std::dynamic_pointer_cast<Feature>(device_->feature_by_id(0x8100));
    ASSERT_TRUE(other);
    // Called without a predicate, writes() counts every write, so any later send would change the
    // count.
    const std::size_t before = stack_->writes();
    EXPECT_TRUE(other->set_configured());
    EXPECT_FALSE(device_->is_configured());
    EXPECT_EQ(stack_->writes(), before) << "nothing is sent after shutdown";
}

}  // namespace
}  // namespace devio::test
