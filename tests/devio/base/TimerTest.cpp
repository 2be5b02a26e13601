/*
 * Checks Timer, a one-shot timer that fires a TimerEvent carrying its id on its own thread after a
 * period in milliseconds. TimerListener records each event under a lock and lets tests wait for a
 * count, while eventually polls conditions such as first_half_elapsed. The tests cover start,
 * stop, restart and retrigger timing, run-loop delivery, handlers that re-arm or stop their own
 * timer, and destruction while a period is pending or from the timer's own handler.
 */
#include "devio/base/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/ManualRunLoopQueue.h"
#include "devio/base/Subscriber.h"

namespace devio {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
// Upper bound for every wait, so a timer that never fires makes the test fail instead of hanging.
constexpr auto kDeadline = std::chrono::seconds(30);

// Records each event's id, time and thread; lets the test wait for them.
class TimerListener : public Subscriber<ITimer::TimerEvent> {
public:
    struct Fired {
        int id;
        Clock::time_point at;
        std::thread::id thread;
    };

    // The action is copied under the lock and called after the lock is released and waiters are
    // notified, so an action may block or call into the timer without holding mutex_.
    void onTimerEvent(int id) override {
        std::function<void()> act;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            fired_.push_back({id, Clock::now(), std::this_thread::get_id()});
            act = action;
        }
        changed_.notify_all();
        if (act) act();
    }

    // Returns false if fewer than n events were recorded within kDeadline.
    bool wait_count(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return fired_.size() >= n; });
    }

    // Returns a copy so callers can read it while the timer thread keeps recording.
    std::vector<Fired> fired() {
        std::lock_guard<std::mutex> guard(mutex_);
        return fired_;
    }

    std::function<void()> action;  // set before the timer starts

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Fired> fired_;
};

// Polls a condition that another thread makes true, up to a generous deadline.
template <class Pred>
bool eventually(Pred pred) {
    const auto end = Clock::now() + kDeadline;
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

class TimerTest : public ::testing::Test {
protected:
    // Immediate delivery, so handlers run on the timer's own thread.
    void SetUp() override { ASSERT_TRUE(listener.subscribe(timer, kDeliveryImmediate, "TimerTest")); }

    std::shared_ptr<Timer> timer = std::make_shared<Timer>(7);
    TimerListener listener;
};

TEST_F(TimerTest, StopWithoutStartReturnsTrue) {
    EXPECT_TRUE(timer->stop());
    EXPECT_TRUE(listener.fired().empty());
}

// The event comes at least 40 ms after start, carries id 7, and runs off the test thread.
TEST_F(TimerTest, FiresOnceWithItsIdOnItsOwnThreadAfterThePeriod) {
    const auto started = Clock::now();
    ASSERT_TRUE(timer->start(40));
    ASSERT_TRUE(listener.wait_count(1));
    ASSERT_TRUE(timer->stop());  // joins: no further event can follow
    const auto fired = listener.fired();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].id, 7);
    EXPECT_GE(fired[0].at - started, milliseconds(40));
    EXPECT_NE(fired[0].thread, std::this_thread::get_id());
}

TEST_F(TimerTest, TinyPeriodsFire) {
    for (int ms : {0, 1, 3}) {
        ASSERT_TRUE(timer->start(ms)) << ms;
        // Waits for one more event than seen so far, so each of the 0, 1 and 3 ms periods must
        // fire once.
        ASSERT_TRUE(listener.wait_count(listener.fired().size() + 1)) << ms;
        timer->stop();
    }
    EXPECT_EQ(listener.fired().size(), 3u);
}

// A ten-minute period is cancelled by stop well within a minute, with no event.
TEST_F(TimerTest, StopCancelsAndReturnsWithoutWaitingForThePeriod) {
    const auto started = Clock::now();
    ASSERT_TRUE(timer->start(600000));
    ASSERT_TRUE(timer->stop());
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(60));
    EXPECT_TRUE(listener.fired().empty());
}

// The handler blocks until release; stop is called from another thread, and
// done_when_stop_returned shows stop returned only after the handler finished.
TEST_F(TimerTest, StopWaitsForARunningHandler) {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool release = false;
    bool handler_done = false;
    listener.action = [&] {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        handler_done = true;
    };
    ASSERT_TRUE(timer->start(0));
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, kDeadline, [&] { return entered; }));
    }
    std::atomic<bool> stop_returned{false};
    bool done_when_stop_returned = false;
    std::thread stopper([&] {
        timer->stop();
        std::lock_guard<std::mutex> lock(m);
        done_when_stop_returned = handler_done;
        stop_returned = true;
    });
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    stopper.join();
    EXPECT_TRUE(stop_returned.load());
    EXPECT_TRUE(done_when_stop_returned);
}

// The second start replaces the ten-minute period, so one event arrives, at least 60 ms after the
// second start.
TEST_F(TimerTest, StartTwiceFiresOnceAfterTheSecondStart) {
    ASSERT_TRUE(timer->start(600000));
    const auto second = Clock::now();
    ASSERT_TRUE(timer->start(60));
    ASSERT_TRUE(listener.wait_count(1));
    timer->stop();
    const auto fired = listener.fired();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_GE(fired[0].at - second, milliseconds(60));
}

TEST_F(TimerTest, RetriggerInTheFirstHalfIsIgnored) {
    const auto started = Clock::now();
    ASSERT_TRUE(timer->start(600));
    // Had it restarted, the event would come only after a minute.
    EXPECT_FALSE(timer->retrigger(60000));
    ASSERT_TRUE(listener.wait_count(1));
    timer->stop();
    const auto fired = listener.fired();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_GE(fired[0].at - started, milliseconds(600));
    EXPECT_LT(fired[0].at - started, std::chrono::seconds(60));
}

TEST_F(TimerTest, RetriggerInTheSecondHalfRestartsTheFullPeriod) {
    ASSERT_TRUE(timer->start(600));
    // Polling until the first 300 ms have passed puts the retrigger in the second half, where it
    // returns true and cancels the pending event.
    ASSERT_TRUE(eventually([&] { return timer->first_half_elapsed(); }));
    const auto retriggered = Clock::now();
    EXPECT_TRUE(timer->retrigger(600));
    ASSERT_TRUE(listener.wait_count(1));
    timer->stop();
    const auto fired = listener.fired();
    ASSERT_EQ(fired.size(), 1u);  // the first period's event was cancelled
    EXPECT_GE(fired[0].at - retriggered, milliseconds(600));
}

// retrigger starts the timer when idle and again after the event has fired.
TEST_F(TimerTest, RetriggerAfterTheEventOrWhenIdleStarts) {
    EXPECT_TRUE(timer->retrigger(10));  // idle
    ASSERT_TRUE(listener.wait_count(1));
    EXPECT_TRUE(timer->retrigger(10));  // period over, handle still kept
    ASSERT_TRUE(listener.wait_count(2));
    timer->stop();
    EXPECT_EQ(listener.fired().size(), 2u);
}

// With run-loop delivery the timer thread only posts an item, awaited with wait_for_size; the
// listener runs when run_all drains the queue on the test thread.
TEST(TimerDelivery, RunLoopSubscriberIsCalledOnTheDrainingThread) {
    test::ManualRunLoopQueue queue;
    auto timer = std::make_shared<Timer>(3);
    TimerListener listener;
    std::shared_ptr<ITimer> as_interface = timer;
    ASSERT_TRUE(listener.subscribe(as_interface, kDeliveryRunLoop, "TimerDelivery"));
    ASSERT_TRUE(timer->start(5));
    ASSERT_TRUE(queue.wait_for_size(1));
    EXPECT_EQ(queue.names(), std::vector<std::string>{"Timer::TimerEvent::onTimerEvent"});
    EXPECT_TRUE(listener.fired().empty());
    EXPECT_EQ(queue.run_all(), 1);
    const auto fired = listener.fired();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].id, 3);
    EXPECT_EQ(fired[0].thread, std::this_thread::get_id());
}

// A deferred action re-arms the timer from its own handler, possibly several times in a row.
TEST(TimerDelivery, HandlerRearmsItsOwnTimer) {
    auto timer = std::make_shared<Timer>(1);
    TimerListener listener;
    std::vector<bool> results;
    // results.size() counts events: the first re-arms with start, the second with retrigger, the
    // third does nothing, so exactly three events follow.
    listener.action = [&] {
        if (results.size() == 0) results.push_back(timer->start(1));
        else if (results.size() == 1) results.push_back(timer->retrigger(1));
        else results.push_back(true);  // the third event re-arms nothing
    };
    ASSERT_TRUE(listener.subscribe(timer, kDeliveryImmediate, "x"));
    ASSERT_TRUE(timer->start(0));
    ASSERT_TRUE(listener.wait_count(3));
    timer->stop();  // joins: a fourth event would already have been recorded
    EXPECT_EQ(results, (std::vector<bool>{true, true, true}));
    const auto fired = listener.fired();
    ASSERT_EQ(fired.size(), 3u);
    // The re-armed event runs on the same thread as the handler that re-armed it.
    EXPECT_EQ(fired[1].thread, fired[0].thread);
    EXPECT_NE(fired[0].thread, std::this_thread::get_id());
}

TEST(TimerDelivery, StopInTheHandlerCancelsItsRearm) {
    auto timer = std::make_shared<Timer>(1);
    TimerListener listener;
    std::vector<bool> results;
    // start(0) then stop inside the handler both return true, and the stop cancels that start, so
    // only one event is recorded.
    listener.action = [&] { results = {timer->start(0), timer->stop()}; };
    ASSERT_TRUE(listener.subscribe(timer, kDeliveryImmediate, "x"));
    ASSERT_TRUE(timer->start(0));
    ASSERT_TRUE(listener.wait_count(1));
    timer->stop();
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    EXPECT_EQ(listener.fired().size(), 1u);
}

// A re-armed period is a normal one: stop and destruction end it at once.
TEST(TimerDelivery, RearmedTimerStopsAndDiesWithoutWaitingForItsPeriod) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        auto timer = std::make_shared<Timer>(1);
        TimerListener listener;
        // The handler re-arms for ten minutes; polling until the first half is no longer elapsed
        // confirms the new period has begun.
        listener.action = [&] { timer->start(600000); };
        ASSERT_TRUE(listener.subscribe(timer, kDeliveryImmediate, "x"));
        ASSERT_TRUE(timer->start(0));
        ASSERT_TRUE(listener.wait_count(1));
        ASSERT_TRUE(eventually([&] { return !timer->first_half_elapsed(); }));
        // The listener leaves the timer before the last reference is dropped; either way the
        // period ends at once and only the first event is recorded.
        if (destroy) {
            listener.unsubscribe_all();
            timer.reset();
        } else {
            EXPECT_TRUE(timer->stop());
        }
        EXPECT_EQ(listener.fired().size(), 1u);
    }
}

// The timer goes out of scope with a ten-minute period pending; its destructor returns and the
// listener gets no event.
TEST(TimerLifetime, DestroyedWhileRunningRaisesNothing) {
    TimerListener listener;
    {
        auto timer = std::make_shared<Timer>(1);
        ASSERT_TRUE(listener.subscribe(timer, kDeliveryImmediate, "x"));
        ASSERT_TRUE(timer->start(600000));
    }
    EXPECT_TRUE(listener.fired().empty());
}

// Reports its own destruction and the thread it happened on.
class ObservedTimer : public Timer {
public:
    // Fires with id 2; the references let the test see when and on which thread destruction
    // happened.
    ObservedTimer(std::mutex& m, std::condition_variable& cv, std::thread::id& where, bool& gone)
        : Timer(2), m_(m), cv_(cv), where_(where), gone_(gone) {}
    // Records the destroying thread and sets gone under the test's mutex, then wakes the waiting
    // test.
    ~ObservedTimer() override {
        std::lock_guard<std::mutex> guard(m_);
        where_ = std::this_thread::get_id();
        gone_ = true;
        cv_.notify_all();
    }

private:
    std::mutex& m_;
    std::condition_variable& cv_;
    std::thread::id& where_;
    bool& gone_;
};

TEST(TimerLifetime, LastReferenceDroppedByItsOwnHandler) {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id where;
    bool gone = false;
    TimerListener listener;
    std::shared_ptr<ObservedTimer> held = std::make_shared<ObservedTimer>(m, cv, where, gone);
    ASSERT_TRUE(listener.subscribe(held, kDeliveryImmediate, "x"));
    // Only the handler touches held from here on.
    listener.action = [&] { held.reset(); };
    // The handler drops the last reference, so the wait ends only when the timer is destroyed,
    // which happens on a thread other than the test's.
    ASSERT_TRUE(held->start(0));
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, kDeadline, [&] { return gone; }));
    EXPECT_NE(where, std::this_thread::get_id());
}

}  // namespace
}  // namespace devio
