// The run-loop queue of the device manager, reached as producers reach it:
// through the facade installed as the process's queue.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/EventTestTypes.h"
#include "tests/support/FacadeFixture.h"

namespace devio::test {
namespace {

// Fixture over two producers; the host inherited from FacadeFixture counts wake-ups in total() and
// runs queued items through the facade.
class RunLoopQueueTest : public FacadeFixture {
protected:
    // getimpl() creates the manager up front, so pings sent by a test are queued rather than
    // dropped, as they are with no manager (see the reset test).
    RunLoopQueueTest() { facade.getimpl(); }

    // The host subscribes with immediate delivery, so total() rises the moment a wake-up is
    // raised; run-loop delivery of the wake-up is refused.
    void subscribe_host() { ASSERT_TRUE(host.subscribe(facade.getimpl(), kDeliveryImmediate, "host")); }
    std::size_t queued() { return manager()->queued_event_count(); }

    std::shared_ptr<Source> source = std::make_shared<Source>();
    std::shared_ptr<Source> other = std::make_shared<Source>();
};

// The immediate listener runs inside ping(), while the run-loop item only raises one wake-up;
// call_event_from_runloop then runs that item with its value 7 and text "x" intact.
TEST_F(RunLoopQueueTest, ImmediateSubscribersRunAtOnceRunLoopOnesWhenTheHostCalls) {
    subscribe_host();
    std::vector<Delivery> journal;
    Listener now(&journal);
    Listener later(&journal);
    ASSERT_TRUE(now.subscribe(source, kDeliveryImmediate, "now"));
    ASSERT_TRUE(later.subscribe(source, kDeliveryRunLoop, "later"));

    source->ping(7, "x");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].who, as_event(&now));
    EXPECT_EQ(host.total(), 1);

    facade.call_event_from_runloop();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1].who, as_event(&later));
    EXPECT_EQ(journal[1].value, 7);
    EXPECT_EQ(journal[1].text, "x");
}

// After the only item runs the queue is empty, so no second wake-up is raised.
TEST_F(RunLoopQueueTest, OneEventOneWakeUpAndNoMore) {
    subscribe_host();
    Listener listener;
    ASSERT_TRUE(listener.subscribe(source, kDeliveryRunLoop, "l"));

    source->ping(1);
    EXPECT_EQ(host.total(), 1);
    facade.call_event_from_runloop();

    EXPECT_EQ(listener.values, std::vector<int>{1});
    EXPECT_EQ(host.total(), 1);
    EXPECT_EQ(queued(), 0u);
}

// Trace: pings 1 and 2 raise wake-ups 1 and 2; the first call sees item 2 still waiting and raises
// wake-up 3 before item 1 runs; the second call empties the queue and raises none; the third finds
// nothing and stays at 3.
TEST_F(RunLoopQueueTest, EachCallRunsOneItemAfterAskingForTheNext) {
    subscribe_host();
    Listener listener;
    ASSERT_TRUE(listener.subscribe(source, kDeliveryRunLoop, "l"));
    std::vector<int> wakeups_seen;
    listener.action = [&](int) { wakeups_seen.push_back(host.total()); };

    source->ping(1);
    source->ping(2);
    ASSERT_EQ(host.total(), 2);

    facade.call_event_from_runloop();
    EXPECT_EQ(listener.values, std::vector<int>{1});
    EXPECT_EQ(wakeups_seen, std::vector<int>{3}) << "the extra wake-up comes before the item runs";

    facade.call_event_from_runloop();
    EXPECT_EQ(listener.values, (std::vector<int>{1, 2}));
    EXPECT_EQ(host.total(), 3);

    facade.call_event_from_runloop();
    EXPECT_EQ(listener.values, (std::vector<int>{1, 2}));
    EXPECT_EQ(host.total(), 3);
}

// Both producers feed one queue, so items run in the order they were pinged, not grouped by
// source.
TEST_F(RunLoopQueueTest, ItemsRunInQueueOrderWhateverTheirProducer) {
    subscribe_host();
    Listener listener;
    ASSERT_TRUE(listener.subscribe(source, kDeliveryRunLoop, "l"));
    Listener second;
    ASSERT_TRUE(second.subscribe(other, kDeliveryRunLoop, "l2"));
    std::vector<int> order;
    listener.action = [&](int v) { order.push_back(v); };
    second.action = [&](int v) { order.push_back(v); };

    source->ping(1);
    other->ping(2);
    source->ping(3);
    other->ping(4);
    pump();

    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

// Three items wait with no host; subscribing raises exactly three wake-ups, one per item, and
// three calls drain them.
TEST_F(RunLoopQueueTest, HostSubscribingLateIsWokenOncePerWaitingItem) {
    Listener listener;
    ASSERT_TRUE(listener.subscribe(source, kDeliveryRunLoop, "l"));
    source->ping(1);
    source->ping(2);
    source->ping(3);
    EXPECT_EQ(queued(), 3u);

    subscribe_host();
    EXPECT_EQ(host.total(), 3);

    for (int call = 0; call < 3; ++call) facade.call_event_from_runloop();
    EXPECT_EQ(listener.values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queued(), 0u);
}

TEST_F(RunLoopQueueTest, HostSubscribingToAnEmptyQueueIsNotWoken) {
    subscribe_host();
    EXPECT_EQ(host.total(), 0);
}

// Run-loop delivery of the wake-up would itself need a run-loop wake-up, so subscribe returns
// false; items still queue, here one.
TEST_F(RunLoopQueueTest, RunLoopDeliveryOfTheWakeUpItselfIsRefused) {
    RunLoopHost looping;
    EXPECT_FALSE(looping.subscribe(facade.getimpl(), kDeliveryRunLoop, "looping"));
    Listener listener;
    ASSERT_TRUE(listener.subscribe(source, kDeliveryRunLoop, "l"));
    source->ping(1);
    EXPECT_EQ(queued(), 1u);
}

// Trace: ping 1 queues 2 items (leaving, staying), ping 2 queues 1, ping 3 queues 2, giving 5;
// unsubscribing leaving from source drops its items for 1 and 3, leaving 3, and its item from
// other still runs.
TEST_F(RunLoopQueueTest, UnsubscribingDiscardsOnlyThatSubscribersItemsOfThatProducer) {
    subscribe_host();
    Listener leaving;
    Listener staying;
    ASSERT_TRUE(leaving.subscribe(source, kDeliveryRunLoop, "leaving"));
    ASSERT_TRUE(leaving.subscribe(other, kDeliveryRunLoop, "leaving"));
    ASSERT_TRUE(staying.subscribe(source, kDeliveryRunLoop, "staying"));
    source->ping(1);
    other->ping(2);
    source->ping(3);
    ASSERT_EQ(queued(), 5u);

    leaving.unsubscribe(source);
    EXPECT_EQ(queued(), 3u);
    pump();

    EXPECT_EQ(leaving.values, std::vector<int>{2});
    EXPECT_EQ(staying.values, (std::vector<int>{1, 3}));
}

// Destroying the listener removes its pending item at once, so pump() runs nothing for it.
TEST_F(RunLoopQueueTest, DestroyedSubscriberLeavesNothingToRun) {
    subscribe_host();
    auto listener = std::make_unique<Listener>();
    ASSERT_TRUE(listener->subscribe(source, kDeliveryRunLoop, "l"));
    source->ping(1);
    listener.reset();

    EXPECT_EQ(queued(), 0u);
    pump();
}

// reset() drops items 1 and 2; ping 3 arrives with no manager and is lost; the new manager from
// getimpl() starts empty.
TEST_F(RunLoopQueueTest, ResetDiscardsPendingItemsForGood) {
    subscribe_host();
    Listener listener;
    ASSERT_TRUE(listener.subscribe(source, kDeliveryRunLoop, "l"));
    source->ping(1);
    source->ping(2);

    facade.reset();
    pump();
    source->ping(3);  // no manager: dropped
    facade.getimpl();
    pump();

    EXPECT_TRUE(listener.values.empty());
}

// Four threads each ping their own source 200 times; the test answers one wake-up at a time,
// failing if none is pending while items remain, and each listener must see 0..199 in order.
TEST_F(RunLoopQueueTest, ProducersOnManyThreadsReachTheHostInOrder) {
    subscribe_host();
    constexpr int kThreads = 4;
    constexpr int kEvents = 200;
    std::vector<std::shared_ptr<Source>> sources;
    std::vector<std::unique_ptr<Listener>> listeners;
    for (int i = 0; i < kThreads; ++i) {
        sources.push_back(std::make_shared<Source>());
        listeners.push_back(std::make_unique<Listener>());
        ASSERT_TRUE(listeners.back()->subscribe(sources.back(), kDeliveryRunLoop, "l"));
    }

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int v = 0; v < kEvents; ++v) sources[i]->ping(v);
        });
    }
    int delivered = 0;
    while (delivered < kThreads * kEvents) {
        ASSERT_TRUE(host.answer_one(facade)) << "wake-up lost after " << delivered << " items";
        delivered = 0;
        for (const auto& l : listeners) delivered += static_cast<int>(l->values.size());
    }
    for (auto& t : threads) t.join();

    std::vector<int> expected(kEvents);
    for (int v = 0; v < kEvents; ++v) expected[v] = v;
    for (const auto& l : listeners) EXPECT_EQ(l->values, expected);
}

TEST_F(RunLoopQueueTest, HostSubscribingWhileProducersRunMissesNoItem) {
    Listener listener;
    ASSERT_TRUE(listener.subscribe(source, kDeliveryRunLoop, "l"));
    constexpr int kEvents = 300;
    std::atomic<bool> go{false};
    // The producer spins until go is set, so its pings race with subscribe_host; every item must
    // still get a wake-up and run in order.
    std::thread producer([&] {
        while (!go.load()) std::this_thread::yield();
        for (int v = 0; v < kEvents; ++v) source->ping(v);
    });

    go.store(true);
    subscribe_host();
    while (static_cast<int>(listener.values.size()) < kEvents) {
        ASSERT_TRUE(host.answer_one(facade)) << "stuck after " << listener.values.size() << " items";
    }
    producer.join();

    std::vector<int> expected(kEvents);
    for (int v = 0; v < kEvents; ++v) expected[v] = v;
    EXPECT_EQ(listener.values, expected);
}

}  // namespace
}  // namespace devio::test
